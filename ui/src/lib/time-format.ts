/** Local times in the system locale's format; a text that is not a time is shown as it came. */

const parse = (iso: string | null | undefined): Date | null => {
  if (!iso) return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
};

/** Hours, minutes and seconds, two digits each. */
export function clockTime(iso: string | null | undefined): string {
  const date = parse(iso);
  if (!date) return iso ?? '';
  return date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

/** The locale's default time format, time of day only. */
export function localTime(iso: string | null | undefined): string {
  const date = parse(iso);
  if (!date) return iso ?? '';
  return date.toLocaleTimeString();
}
