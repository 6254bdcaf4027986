import { en } from './texts-en';
import { id } from './texts-id';

export type Locale = 'en' | 'id';
export interface TextTable {
  [name: string]: string | TextTable;
}
export type PlaceholderValues = Record<string, string | number>;

export const LOCALE_STORAGE_KEY = 'tavrinprint_locale';

const tables: Record<Locale, TextTable> = { en, id };

/** The same rule the program applies to its stored `language` setting. */
export function normalizeLocale(value?: string | null): Locale {
  const v = (value ?? '').trim().toLowerCase();
  return v === 'id' || v === 'in' || v === 'indonesian' ? 'id' : 'en';
}

/** The text under a dotted key; nothing when the key is missing or names a section. */
export function lookupText(table: TextTable, key: string): string | undefined {
  let node: string | TextTable = table;
  for (const part of key.split('.')) {
    if (typeof node === 'string' || !Object.hasOwn(node, part)) return undefined;
    node = node[part] as string | TextTable;
  }
  return typeof node === 'string' ? node : undefined;
}

const placeholder = /\{\{([A-Za-z0-9_]+)\}\}/g;

/** Fills "{{name}}" placeholders in one pass; names without a value stay as written. */
export function fillPlaceholders(text: string, values?: PlaceholderValues): string {
  if (!values) return text;
  return text.replace(placeholder, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

/** The text in `locale`, else in English, else the key itself, with its placeholders filled. */
export function textIn(locale: Locale, key: string, values?: PlaceholderValues): string {
  const text = lookupText(tables[locale], key) ?? lookupText(tables.en, key) ?? key;
  return fillPlaceholders(text, values);
}

/** For a text that must be in a language that is not (yet) the current one. */
export function translate(language: string | null | undefined, key: string, values?: PlaceholderValues): string {
  return textIn(normalizeLocale(language), key, values);
}

export function readStoredLocale(): Locale {
  try {
    return normalizeLocale(window.localStorage.getItem(LOCALE_STORAGE_KEY));
  } catch {
    return 'en';
  }
}

export function storeLocale(locale: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // The language still switches for this run.
  }
}
