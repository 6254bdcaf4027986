import type { PrintJob } from '../../lib/backend/types';

export type QueueFilter = 'all' | 'active' | 'completed' | 'failed';

export const QUEUE_FILTERS: readonly QueueFilter[] = ['all', 'active', 'completed', 'failed'];

const isActive = (job: PrintJob) => job.status === 'pending' || job.status === 'spooling';

const matchesFilter: Record<QueueFilter, (job: PrintJob) => boolean> = {
  all: () => true,
  active: isActive,
  completed: (job) => job.status === 'completed',
  failed: (job) => job.status === 'failed',
};

/** Counts over the whole list; cancelled jobs count under "all" only. */
export function queueCounts(jobs: PrintJob[]): Record<QueueFilter, number> {
  return {
    all: jobs.length,
    active: jobs.filter(matchesFilter.active).length,
    completed: jobs.filter(matchesFilter.completed).length,
    failed: jobs.filter(matchesFilter.failed).length,
  };
}

/**
 * The jobs shown, in list order. A search of blanks only shows every job; otherwise the text as
 * typed (blanks included) is looked for in the id, file name, client address and printer.
 */
export function shownJobs(jobs: PrintJob[], filter: QueueFilter, search: string): PrintJob[] {
  const needle = search.trim() === '' ? null : search.toLowerCase();
  return jobs.filter((job) => {
    if (!matchesFilter[filter](job)) return false;
    if (needle === null) return true;
    const fields = [job.id, job.filename, job.client_ip, job.assigned_printer ?? ''];
    return fields.some((field) => String(field ?? '').toLowerCase().includes(needle));
  });
}

export const canRetry = (job: PrintJob) => job.status === 'failed' || job.status === 'cancelled';
export const canCancel = (job: PrintJob) => isActive(job);
export const hasFinishedJobs = (jobs: PrintJob[]) => jobs.some((j) => j.status === 'completed' || j.status === 'cancelled');
