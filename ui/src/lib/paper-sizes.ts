// The paper sizes the UI offers, and the names that booth stations and older settings use for them.

export interface PaperSizeOption {
  value: string;
  /** The English label, for when no text lookup is at hand. */
  label: string;
}

export const PAPER_SIZE_OPTIONS: readonly PaperSizeOption[] = [
  { value: 'Auto', label: 'Auto (Accept All Sizes)' },
  { value: '2x6', label: '2x6 inch (Single Strip)' },
  { value: '2x8', label: '2x8 inch (Tall Strip)' },
  { value: '4x6', label: '4R (4x6 / Double Strip)' },
  { value: '3r', label: '3R (3.5x5 inch)' },
  { value: '5x7', label: '5R (5x7 inch)' },
  { value: '6x8', label: '6R (6x8 inch)' },
  { value: '8x10', label: '8R (8x10 inch)' },
  { value: 'a4', label: 'A4 (ISO Paper)' },
  { value: 'square', label: 'Square (1:1)' },
  { value: 'polaroid-mini', label: 'Instax (Mini)' },
  { value: 'polaroid-square', label: 'Instax (Square)' },
  { value: 'polaroid-classic', label: 'Polaroid (Classic)' },
  { value: '16:9', label: 'Story / Screen (9:16 / 16:9)' },
];

const aliasesByValue: Record<string, readonly string[]> = {
  Auto: ['', 'auto', 'all', 'any', 'accept-all', 'accept-all-sizes'],
  '2x6': ['2x6', 'strip-2x6'],
  '2x8': ['2x8', 'strip-2x8'],
  '4x6': ['4x6', '6x4', '4r', '4r-double-strip', '4r-landscape', '4r-portrait'],
  '3r': ['3r', '3.5x5', '3r-portrait', '3r-landscape'],
  '5x7': ['5x7', '7x5', '5r', '5r-portrait', '5r-landscape'],
  '6x8': ['6x8', '8x6', '6r', '6r-portrait', '6r-landscape'],
  '8x10': ['8x10', '10x8', '8r', '8r-portrait', '8r-landscape'],
  a4: ['a4', 'a4-portrait', 'a4-landscape'],
  square: ['square', 'square-1-1', '1:1'],
  'polaroid-mini': ['polaroid-mini', 'instax-mini'],
  'polaroid-square': ['polaroid-square', 'instax-square'],
  'polaroid-classic': ['polaroid-classic', 'polaroid'],
  '16:9': ['16:9', '9:16', 'story-9-16', 'screen-16-9'],
};

/** Normalised text -> paper-size value. */
export const PAPER_SIZE_ALIASES: ReadonlyMap<string, string> = new Map(
  Object.entries(aliasesByValue).flatMap(([value, keys]) => keys.map((key) => [key, value] as const)),
);

export function normalizePaperSize(text?: string | null): string {
  const key = (text ?? '').trim().toLowerCase().replace(/[\s_]+/g, '-');
  return PAPER_SIZE_ALIASES.get(key) ?? 'Auto';
}

/** The label in the current language; the English label when no lookup is given or it has none. */
export function paperSizeLabel(value: string | null | undefined, lookup?: (key: string) => string): string {
  const normalized = normalizePaperSize(value);
  const key = `paperSizes.${normalized}`;
  const text = lookup?.(key);
  if (text !== undefined && text !== key) return text;
  return PAPER_SIZE_OPTIONS.find((option) => option.value === normalized)?.label ?? normalized;
}
