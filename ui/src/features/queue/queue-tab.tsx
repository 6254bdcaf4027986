import { AlertCircle, Clock, History, LoaderCircle, Printer, RotateCcw, Search, Trash2, XCircle } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { CutModeBadge, JobStatusBadge } from '../../components/ui/status-badges';
import type { PrintJob } from '../../lib/backend/types';
import { cn } from '../../lib/cn';
import { useI18n } from '../../lib/i18n/use-i18n';
import { localTime } from '../../lib/time-format';
import { QUEUE_FILTERS, canCancel, canRetry, hasFinishedJobs, queueCounts, shownJobs, type QueueFilter } from './queue-filter';

export interface QueueTabProps {
  queue: PrintJob[];
  onRetryJob: (jobId: string) => Promise<void>;
  onCancelJob: (jobId: string) => Promise<void>;
  onClearCompleted: () => Promise<void>;
  onClearFailed: () => Promise<void>;
}

const selectedPill: Record<QueueFilter, string> = {
  all: 'bg-[#23232B] text-white border-[#3f3f4e]',
  active: 'bg-[#C6FB23]/10 text-[#C6FB23] border-[#C6FB23]/40',
  completed: 'bg-sky-400/10 text-sky-400 border-sky-400/40',
  failed: 'bg-[#FF2E93]/10 text-[#FF2E93] border-[#FF2E93]/40',
};

function Spinner() {
  return <LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />;
}

function RowAction({
  busy,
  onClick,
  title,
  icon,
  className,
  children,
}: {
  busy: boolean;
  onClick: () => void;
  title: string;
  icon: ReactNode;
  className: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      disabled={busy}
      onClick={onClick}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-lg border px-2.5 py-1 text-xs font-semibold transition-colors duration-150 disabled:opacity-50',
        className,
      )}
    >
      {busy ? <Spinner /> : icon}
      {children}
    </button>
  );
}

export function QueueTab({ queue, onRetryJob, onCancelJob, onClearCompleted, onClearFailed }: QueueTabProps) {
  const { t } = useI18n();
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<QueueFilter>('all');
  const [busyJobId, setBusyJobId] = useState<string | null>(null);
  const [clearingHistory, setClearingHistory] = useState(false);
  const [clearingFailed, setClearingFailed] = useState(false);

  const counts = useMemo(() => queueCounts(queue), [queue]);
  const jobs = useMemo(() => shownJobs(queue, filter, search), [queue, filter, search]);

  // One mark for retries and cancels: a second action moves it, the end of either clears it.
  const runOnJob = async (jobId: string, action: (id: string) => Promise<void>) => {
    setBusyJobId(jobId);
    try {
      await action(jobId);
    } finally {
      setBusyJobId(null);
    }
  };

  const runClear = async (setFlag: (busy: boolean) => void, action: () => Promise<void>) => {
    setFlag(true);
    try {
      await action();
    } finally {
      setFlag(false);
    }
  };

  return (
    <div className="flex flex-col gap-5">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-xl border border-[#282830] bg-[#121215]">
            <History className="h-5 w-5 text-[#38bdf8]" aria-hidden="true" />
          </span>
          <div>
            <h1 className="text-lg font-bold text-white">{t('queue.title')}</h1>
            <p className="text-xs text-[#71717A]">{t('queue.subtitle')}</p>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <button
            type="button"
            title={t('queue.clearFailedTitle')}
            disabled={clearingFailed || counts.failed === 0}
            onClick={() => void runClear(setClearingFailed, onClearFailed)}
            className="flex items-center gap-1.5 rounded-lg border border-[#FF2E93]/40 bg-[#FF2E93]/10 px-3 py-1.5 text-xs font-semibold text-[#FF2E93] transition-colors hover:bg-[#FF2E93]/20 disabled:opacity-40 disabled:hover:bg-[#FF2E93]/10"
          >
            {clearingFailed ? <Spinner /> : <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />}
            {t('queue.clearFailed', { count: counts.failed })}
          </button>
          <button
            type="button"
            title={t('queue.clearHistoryTitle')}
            disabled={clearingHistory || !hasFinishedJobs(queue)}
            onClick={() => void runClear(setClearingHistory, onClearCompleted)}
            className="flex items-center gap-1.5 rounded-lg border border-[#282830] bg-[#23232B] px-3 py-1.5 text-xs font-semibold text-[#D4D4D8] transition-colors hover:text-white disabled:opacity-40"
          >
            {clearingHistory ? <Spinner /> : <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />}
            {t('queue.clearHistory')}
          </button>
        </div>
      </div>

      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex flex-wrap items-center gap-1.5">
          {QUEUE_FILTERS.map((name) => (
            <button
              key={name}
              type="button"
              aria-pressed={filter === name}
              onClick={() => setFilter(name)}
              className={cn(
                'rounded-full border px-3 py-1 text-xs font-semibold transition-colors duration-150',
                filter === name ? selectedPill[name] : 'border-transparent text-[#71717A] hover:text-[#D4D4D8]',
              )}
            >
              {t(`queue.filters.${name}`, { count: counts[name] })}
            </button>
          ))}
        </div>
        <label className="flex min-w-[240px] items-center gap-2 rounded-lg border border-[#282830] bg-[#121215] px-3 py-1.5">
          <Search className="h-3.5 w-3.5 text-[#71717A]" aria-hidden="true" />
          <input
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder={t('queue.searchPlaceholder')}
            aria-label={t('queue.searchPlaceholder')}
            className="w-full bg-transparent text-xs text-white placeholder:text-[#71717A] focus:outline-none"
          />
        </label>
      </div>

      {jobs.length === 0 ? (
        <div className="flex flex-col items-center gap-3 rounded-2xl border border-[#282830] bg-[#121215] py-14 text-center">
          <History className="h-8 w-8 text-[#3f3f4e]" aria-hidden="true" />
          <p className="text-sm text-[#71717A]">{queue.length === 0 ? t('queue.emptyAll') : t('queue.emptyFiltered')}</p>
        </div>
      ) : (
        <div className="overflow-x-auto rounded-2xl border border-[#282830] bg-[#121215]">
          <table className="w-full min-w-[880px] text-left text-xs">
            <thead className="border-b border-[#282830] text-[10px] tracking-wider text-[#71717A] uppercase">
              <tr>
                <th className="px-4 py-3 font-semibold">{t('queue.columns.jobId')}</th>
                <th className="px-4 py-3 font-semibold">{t('queue.columns.file')}</th>
                <th className="px-4 py-3 text-center font-semibold">{t('queue.columns.copies')}</th>
                <th className="px-4 py-3 font-semibold">{t('queue.columns.assignedPrinter')}</th>
                <th className="px-4 py-3 font-semibold">{t('queue.columns.cutMode')}</th>
                <th className="px-4 py-3 font-semibold">{t('queue.columns.status')}</th>
                <th className="px-4 py-3 font-semibold">{t('queue.columns.created')}</th>
                <th className="px-4 py-3 text-right font-semibold">{t('queue.columns.actions')}</th>
              </tr>
            </thead>
            <tbody>
              {jobs.map((job) => {
                const busy = busyJobId === job.id;
                return (
                  <tr key={job.id} className="border-b border-[#282830]/60 last:border-0">
                    <td className="px-4 py-3 font-mono font-bold whitespace-nowrap text-white">
                      {job.id}
                      {job.retry_count > 0 ? <span className="ml-1 text-amber-400">(R{job.retry_count})</span> : null}
                    </td>
                    <td className="px-4 py-3">
                      <span className="block max-w-[200px] truncate font-bold text-white" title={job.filename}>
                        {job.filename}
                      </span>
                      {job.error_message ? (
                        <span className="mt-0.5 flex max-w-[260px] items-start gap-1 text-[#FF2E93]" title={job.error_message}>
                          <AlertCircle className="mt-px h-3 w-3 shrink-0" aria-hidden="true" />
                          <span className="line-clamp-2 break-words">{job.error_message}</span>
                        </span>
                      ) : null}
                    </td>
                    <td className="px-4 py-3 text-center">
                      <span className="rounded-md border border-[#282830] bg-[#23232B] px-1.5 py-0.5 font-mono">{job.copies}x</span>
                    </td>
                    <td className="px-4 py-3">
                      <span className="flex items-center gap-1.5 text-[#D4D4D8]">
                        <Printer className="h-3.5 w-3.5 shrink-0 text-[#71717A]" aria-hidden="true" />
                        {job.assigned_printer || t('queue.autoRouted')}
                      </span>
                    </td>
                    <td className="px-4 py-3">
                      <CutModeBadge mode={job.cut_mode} />
                    </td>
                    <td className="px-4 py-3">
                      <JobStatusBadge status={job.status} />
                    </td>
                    <td className="px-4 py-3 whitespace-nowrap text-[#A0A0AB]">
                      <span className="flex items-center gap-1.5">
                        <Clock className="h-3.5 w-3.5" aria-hidden="true" />
                        {localTime(job.created_at)}
                      </span>
                    </td>
                    <td className="px-4 py-3 text-right">
                      {canRetry(job) ? (
                        <RowAction
                          busy={busy}
                          title={t('queue.retryTitle')}
                          onClick={() => void runOnJob(job.id, onRetryJob)}
                          icon={<RotateCcw className="h-3.5 w-3.5" aria-hidden="true" />}
                          className="border-[#C6FB23]/30 text-[#C6FB23] hover:bg-[#C6FB23]/10"
                        >
                          {t('queue.retry')}
                        </RowAction>
                      ) : canCancel(job) ? (
                        <RowAction
                          busy={busy}
                          title={t('queue.cancelTitle')}
                          onClick={() => void runOnJob(job.id, onCancelJob)}
                          icon={<XCircle className="h-3.5 w-3.5" aria-hidden="true" />}
                          className="border-[#FF2E93]/30 text-[#FF2E93] hover:bg-[#FF2E93]/10"
                        >
                          {t('queue.cancel')}
                        </RowAction>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
