import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from './i18n-provider';
import { useI18n } from './use-i18n';

let setLocaleFromTest: (value: string) => void = () => {};

function Probe() {
  const { locale, setLocale, t } = useI18n();
  setLocaleFromTest = setLocale;
  return (
    <p data-locale={locale} data-testid="probe">
      {t('app.nav.history')}
    </p>
  );
}

afterEach(() => {
  document.documentElement.lang = 'en';
});

describe('I18nProvider', () => {
  it('starts in the stored language, normalised, and stores the next switch normalised', () => {
    window.localStorage.setItem('tavrinprint_locale', 'in');
    render(<I18nProvider><Probe /></I18nProvider>);
    expect(screen.getByTestId('probe')).toHaveTextContent('Riwayat');
    expect(document.documentElement.lang).toBe('id');

    act(() => setLocaleFromTest('Indonesian'));
    expect(window.localStorage.getItem('tavrinprint_locale')).toBe('id');

    act(() => setLocaleFromTest('fr'));
    expect(screen.getByTestId('probe')).toHaveTextContent('History');
    expect(document.documentElement.lang).toBe('en');
    expect(window.localStorage.getItem('tavrinprint_locale')).toBe('en');
  });

  it('starts in English when nothing is stored or storage cannot be read, and still switches when it cannot be written', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    render(<I18nProvider><Probe /></I18nProvider>);
    expect(screen.getByTestId('probe')).toHaveAttribute('data-locale', 'en');
    act(() => setLocaleFromTest('id'));
    expect(screen.getByTestId('probe')).toHaveTextContent('Riwayat');
  });

  it('gives English and a language that cannot change to a component outside any provider', () => {
    window.localStorage.setItem('tavrinprint_locale', 'id');
    render(<Probe />);
    act(() => setLocaleFromTest('id'));
    expect(screen.getByTestId('probe')).toHaveTextContent('History');
  });
});
