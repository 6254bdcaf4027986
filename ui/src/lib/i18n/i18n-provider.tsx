import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { I18nContext, type I18n } from './i18n-context';
import { normalizeLocale, readStoredLocale, storeLocale, textIn, type Locale } from './lookup';

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setCurrent] = useState<Locale>(readStoredLocale);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const setLocale = useCallback((value: string) => {
    const next = normalizeLocale(value);
    setCurrent(next);
    storeLocale(next);
  }, []);

  const value = useMemo<I18n>(
    () => ({ locale, setLocale, t: (key, values) => textIn(locale, key, values) }),
    [locale, setLocale],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}
