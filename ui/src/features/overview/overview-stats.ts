import type { ConfiguredPrinter, PrintJob } from '../../lib/backend/types';

export const LATEST_JOB_COUNT = 5;

/** Printers that take a job now: enabled and ready (busy or printing ones do not count). */
export const readyPrinterCount = (printers: ConfiguredPrinter[]) =>
  printers.filter((p) => p.enabled && p.status === 'ready').length;

/** The backend's count, or while it reports none, the completed jobs in the list. */
export const shownTotalPrints = (totalPrints: number, queue: PrintJob[]) =>
  totalPrints !== 0 ? totalPrints : queue.filter((j) => j.status === 'completed').length;

export type LogTone = 'error' | 'warn' | 'info';

export const logTone = (level: string): LogTone => (level === 'error' ? 'error' : level === 'warn' ? 'warn' : 'info');
