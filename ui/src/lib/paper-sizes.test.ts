import { describe, expect, it } from 'vitest';
import { textIn } from './i18n/lookup';
import { PAPER_SIZE_ALIASES, PAPER_SIZE_OPTIONS, normalizePaperSize, paperSizeLabel } from './paper-sizes';

describe('paper sizes', () => {
  it('offer fourteen values, each reached by 51 alias keys in all, every value its own key', () => {
    expect(PAPER_SIZE_OPTIONS.map((o) => o.value)).toEqual([
      'Auto', '2x6', '2x8', '4x6', '3r', '5x7', '6x8', '8x10', 'a4', 'square',
      'polaroid-mini', 'polaroid-square', 'polaroid-classic', '16:9',
    ]);
    expect(PAPER_SIZE_ALIASES.size).toBe(51);
    for (const { value, label } of PAPER_SIZE_OPTIONS) {
      expect(normalizePaperSize(value)).toBe(value);
      expect(textIn('en', `paperSizes.${value}`)).toBe(label);
    }
  });

  it.each([
    [undefined, 'Auto'], [null, 'Auto'], ['', 'Auto'], ['   ', 'Auto'],
    [' 4R ', '4x6'], ['Instax_Mini', 'polaroid-mini'], ['instax mini', 'polaroid-mini'],
    ['A4 Landscape', 'a4'], ['9:16', '16:9'], ['3.5x5', '3r'], ['letter', 'Auto'], ['4 x 6', 'Auto'],
    ['4R\t__ Portrait', '4x6'], ['POLAROID', 'polaroid-classic'], ['toString', 'Auto'],
  ])('normalizePaperSize(%j) is %j', (text, expected) => {
    expect(normalizePaperSize(text)).toBe(expected);
  });

  it('labels a size in the current language, in English without a lookup or an entry', () => {
    expect(paperSizeLabel('4r', (key) => textIn('id', key))).toBe('4R (4x6 / Strip Ganda)');
    expect(paperSizeLabel('square')).toBe('Square (1:1)');
    expect(paperSizeLabel('square', (key) => key)).toBe('Square (1:1)');
    expect(paperSizeLabel('A3')).toBe('Auto (Accept All Sizes)');
  });
});
