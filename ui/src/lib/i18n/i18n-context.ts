import { createContext } from 'react';
import { textIn, type Locale, type PlaceholderValues } from './lookup';

export interface I18n {
  locale: Locale;
  setLocale: (value: string) => void;
  t: (key: string, values?: PlaceholderValues) => string;
}

/** What a component outside any provider gets: English, and a language that cannot change. */
export const I18nContext = createContext<I18n>({
  locale: 'en',
  setLocale: () => {},
  t: (key, values) => textIn('en', key, values),
});
