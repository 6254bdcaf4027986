import { describe, expect, it } from 'vitest';
import { fillPlaceholders, lookupText, normalizeLocale, textIn, translate, type TextTable } from './lookup';
import { en } from './texts-en';
import { id } from './texts-id';

function leaves(table: TextTable, prefix = ''): Array<[string, string]> {
  return Object.entries(table).flatMap(([name, node]) =>
    typeof node === 'string' ? [[prefix + name, node] as [string, string]] : leaves(node, `${prefix}${name}.`),
  );
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('the two text tables', () => {
  const enLeaves = leaves(en);
  const idLeaves = leaves(id);

  it('hold the same 229 keys in the same order, in 11 sections', () => {
    expect(enLeaves).toHaveLength(229);
    expect(idLeaves.map(([key]) => key)).toEqual(enLeaves.map(([key]) => key));
    expect(Object.keys(en)).toEqual([
      'app', 'overview', 'printers', 'queue', 'settings', 'connectModal',
      'editPrinterModal', 'badges', 'common', 'paperSizes', 'updater',
    ]);
    const perSection = Object.fromEntries(Object.entries(en).map(([name, node]) => [name, leaves(node).length]));
    expect(perSection).toEqual({
      app: 43, overview: 17, printers: 29, queue: 26, settings: 30, connectModal: 8,
      editPrinterModal: 17, badges: 16, common: 2, paperSizes: 14, updater: 27,
    });
  });

  it('carry the same placeholders in both languages, 22 texts in all, from the known names', () => {
    const idText = new Map(idLeaves);
    const known = ['count', 'name', 'alias', 'systemName', 'jobId', 'total', 'online', 'queue', 'prints', 'version', 'progress'];
    let withPlaceholders = 0;
    for (const [key, text] of enLeaves) {
      expect(placeholders(idText.get(key) ?? ''), key).toEqual(placeholders(text));
      for (const name of placeholders(text)) expect(known, key).toContain(name);
      if (placeholders(text).length > 0) withPlaceholders += 1;
    }
    expect(withPlaceholders).toBe(22);
  });

  it('differ between the languages except in the nine shared texts', () => {
    const idText = new Map(idLeaves);
    const same = enLeaves.filter(([key, text]) => idText.get(key) === text).map(([key]) => key);
    expect(same.sort()).toEqual(
      [
        'app.host', 'queue.columns.file', 'queue.columns.status', 'settings.english', 'settings.indonesian',
        'connectModal.websiteTitle', 'badges.printer.offline', 'badges.printer.error', 'paperSizes.polaroid-mini',
      ].sort(),
    );
  });

  it('hold no markup', () => {
    for (const [key, text] of [...enLeaves, ...idLeaves]) expect(text, key).not.toMatch(/[<>]/);
  });
});

describe('normalizeLocale', () => {
  it.each([
    [' ID ', 'id'], ['IN', 'id'], ['Indonesian', 'id'], ['id', 'id'],
    ['id-ID', 'en'], ['fr', 'en'], ['', 'en'], ['   ', 'en'], [undefined, 'en'], [null, 'en'],
  ])('%j gives %s', (value, expected) => {
    expect(normalizeLocale(value)).toBe(expected);
  });
});

describe('text lookup', () => {
  it.each([
    ['app.nav.printers', undefined, 'en', 'Printers ({{count}})'],
    ['app.nav.printers', { count: 3 }, 'en', 'Printers (3)'],
    ['app.nav.printers', { count: 3 }, 'id', 'Printer (3)'],
    ['app.nav.printers', { count: 0 }, 'en', 'Printers (0)'],
    ['app.toasts.printerAddedDesc', { alias: 'Booth A' }, 'en', 'Booth A ({{systemName}}) added via Windows Print Dialog'],
    ['app.nav', undefined, 'en', 'app.nav'],
    ['no.such.key', undefined, 'id', 'no.such.key'],
    ['', undefined, 'en', ''],
    ['app.nav.printers.more', undefined, 'en', 'app.nav.printers.more'],
    ['constructor', undefined, 'en', 'constructor'],
    ['app.toString', undefined, 'en', 'app.toString'],
    ['paperSizes.16:9', undefined, 'id', 'Story / Layar (9:16 / 16:9)'],
  ] as const)('t(%j, %j) in %s gives %j', (key, values, locale, expected) => {
    expect(textIn(locale, key, values)).toBe(expected);
  });

  it('falls back to English for a key only the English table holds', () => {
    expect(lookupText({ a: { b: 'only' } }, 'a.b')).toBe('only');
    expect(lookupText({ a: { b: 'only' } }, 'a')).toBeUndefined();
  });

  it('translate words a text in a named language', () => {
    expect(translate(' IN ', 'app.toasts.settingsSavedTitle')).toBe('Pengaturan Disimpan');
    expect(translate(undefined, 'app.toasts.settingsSavedTitle')).toBe('Settings Saved');
  });
});

describe('fillPlaceholders', () => {
  it.each([
    ['{{a}} and {{b}}', { a: 1 }, '1 and {{b}}'],
    ['{{ a }} {{a-b}} {{}}', { a: 'x', 'a-b': 'y' }, '{{ a }} {{a-b}} {{}}'],
    ['{{a}}', { a: '{{b}}', b: 'no' }, '{{b}}'],
    ['{{a}}{{a}}', { a: 0 }, '00'],
    ['{{x_1}}', { x_1: 'ok' }, 'ok'],
    ['{{toString}}', {}, '{{toString}}'],
  ])('%j with %j gives %j', (text, values, expected) => {
    expect(fillPlaceholders(text, values)).toBe(expected);
  });

  it('leaves the text alone without values', () => {
    expect(fillPlaceholders('{{count}}')).toBe('{{count}}');
  });
});
