import { Activity, FileText, History, Printer, Tablet, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { JobStatusBadge } from '../../components/ui/status-badges';
import type { ActivityEntry, ConfiguredPrinter, PrintJob } from '../../lib/backend/types';
import { cn } from '../../lib/cn';
import { useI18n } from '../../lib/i18n/use-i18n';
import { clockTime, localTime } from '../../lib/time-format';
import { LATEST_JOB_COUNT, logTone, readyPrinterCount, shownTotalPrints, type LogTone } from './overview-stats';

export interface OverviewTabProps {
  printers: ConfiguredPrinter[];
  queue: PrintJob[];
  onNavigateTab: (tab: 'printers' | 'queue') => void;
  activityLogs?: ActivityEntry[];
  lastPrintedPhoto?: string | null;
  totalPrints?: number;
  connectedClients?: number;
}

const toneClasses: Record<LogTone, { line: string; tag: string }> = {
  error: { line: 'text-rose-400', tag: 'text-rose-300 bg-rose-950' },
  warn: { line: 'text-amber-400', tag: 'text-amber-300 bg-amber-950' },
  info: { line: 'text-[#D4D4D8]', tag: 'text-[#A0A0AB] bg-[#23232B]' },
};

function CardLabel({ icon: Icon, children }: { icon: LucideIcon; children: ReactNode }) {
  return (
    <span className="flex items-center gap-2 text-xs font-semibold tracking-wide text-[#A0A0AB] uppercase">
      <Icon className="h-4 w-4" aria-hidden="true" />
      {children}
    </span>
  );
}

const cardClass = 'flex flex-col gap-3 rounded-2xl border border-[#282830] bg-[#121215] p-5 text-left';

export function OverviewTab({
  printers,
  queue,
  onNavigateTab,
  activityLogs = [],
  lastPrintedPhoto = null,
  totalPrints = 0,
  connectedClients = 0,
}: OverviewTabProps) {
  const { t } = useI18n();
  const latest = queue.slice(0, LATEST_JOB_COUNT);

  return (
    <div className="flex flex-col gap-5">
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-3">
        <button
          type="button"
          title={t('overview.openPrintersTitle')}
          onClick={() => onNavigateTab('printers')}
          className={cn(cardClass, 'transition-colors duration-150 hover:border-[#3f3f4e]')}
        >
          <CardLabel icon={Printer}>{t('overview.printerFleet')}</CardLabel>
          <span className="flex items-baseline gap-2">
            <span data-testid="ready-printers" className="text-4xl font-extrabold text-white">
              {readyPrinterCount(printers)}
            </span>
            <span className="text-sm text-[#71717A]">{t('overview.activeCount', { total: printers.length })}</span>
          </span>
        </button>
        <section className={cardClass}>
          <CardLabel icon={Tablet}>{t('overview.connectedDevice')}</CardLabel>
          <span data-testid="connected-clients" className="text-4xl font-extrabold text-white">
            {connectedClients}
          </span>
        </section>
        <section className={cardClass}>
          <CardLabel icon={Activity}>{t('overview.totalPrints')}</CardLabel>
          <span data-testid="total-prints" className="text-4xl font-extrabold text-white">
            {shownTotalPrints(totalPrints, queue)}
          </span>
        </section>
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <section aria-labelledby="overview-history" className={cardClass}>
          <div className="flex items-center justify-between gap-3">
            <h2 id="overview-history" className="flex items-center gap-2 text-sm font-bold text-white">
              <History className="h-4 w-4 text-[#38bdf8]" aria-hidden="true" />
              {t('overview.printHistory')}
            </h2>
            <button
              type="button"
              onClick={() => onNavigateTab('queue')}
              className="text-xs font-semibold text-[#C6FB23] hover:underline"
            >
              {t('overview.viewFullHistory')}
            </button>
          </div>

          <div className="flex items-center gap-4 rounded-xl border border-[#282830] bg-[#0C0C0E] p-3">
            <div className="flex h-16 w-16 shrink-0 items-center justify-center overflow-hidden rounded-lg border border-[#282830] bg-[#18181C]">
              {lastPrintedPhoto ? (
                <img src={lastPrintedPhoto} alt={t('overview.lastPrintedAlt')} className="h-full w-full object-cover" />
              ) : (
                <span className="flex flex-col items-center gap-0.5 px-1 text-center text-[8px] leading-tight text-[#71717A]">
                  <FileText className="h-4 w-4" aria-hidden="true" />
                  {t('overview.noPrint')}
                </span>
              )}
            </div>
            <div className="flex min-w-0 flex-col gap-0.5">
              <span className="font-mono text-[10px] text-[#71717A] uppercase">{t('overview.latestSpoolSnapshot')}</span>
              <span className="text-sm font-semibold text-white">
                {lastPrintedPhoto ? t('overview.photoSpooled') : t('overview.readyForSession')}
              </span>
              <span className="text-xs text-[#71717A]">{t('overview.calibration')}</span>
            </div>
          </div>

          {latest.length === 0 ? (
            <p className="py-4 text-center text-sm text-[#71717A]">{t('overview.emptyHistory')}</p>
          ) : (
            <ul aria-label={t('overview.printHistory')} className="flex flex-col gap-2">
              {latest.map((job) => {
                const failed = job.status === 'failed';
                return (
                  <li
                    key={job.id}
                    data-failed={failed || undefined}
                    className={cn(
                      'flex items-center justify-between gap-3 rounded-lg border bg-[#18181C] px-3 py-2',
                      failed ? 'border-[#FF2E93]/50' : 'border-[#282830]',
                    )}
                  >
                    <div className="flex min-w-0 flex-col">
                      <span className="flex min-w-0 items-baseline gap-1.5">
                        <span className="truncate text-sm font-semibold text-white">{job.filename}</span>
                        <span className="shrink-0 font-mono text-[10px] text-[#71717A]">({job.copies}x)</span>
                      </span>
                      <span className="truncate text-xs text-[#71717A]">{job.assigned_printer || t('overview.autoPrinter')}</span>
                    </div>
                    <div className="flex shrink-0 items-center gap-2">
                      {failed ? <JobStatusBadge status={job.status} /> : null}
                      <span className="font-mono text-[11px] text-[#A0A0AB]">{clockTime(job.completed_at || job.created_at)}</span>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        <section aria-labelledby="overview-logs" className={cardClass}>
          <h2 id="overview-logs" className="flex items-center gap-2 text-sm font-bold text-white">
            <Activity className="h-4 w-4 text-[#FF2E93]" aria-hidden="true" />
            {t('overview.logs')}
          </h2>
          <div
            role="log"
            aria-labelledby="overview-logs"
            className="max-h-[300px] min-h-[220px] overflow-y-auto rounded-xl border border-[#282830] bg-[#0C0C0E] p-3 font-mono text-[11px]"
          >
            {activityLogs.length === 0 ? (
              <p className="text-[#71717A]">{t('overview.emptyLogs')}</p>
            ) : (
              activityLogs.map((entry) => {
                const tone = toneClasses[logTone(entry.level)];
                return (
                  <p key={entry.id} data-level={logTone(entry.level)} className={cn('py-0.5 break-all', tone.line)}>
                    <span className="text-[#71717A]">{localTime(entry.timestamp)}</span>{' '}
                    <span className={cn('rounded px-1 text-[9px] uppercase', tone.tag)}>{entry.level || 'info'}</span>{' '}
                    <span>{entry.message}</span>
                  </p>
                );
              })
            )}
          </div>
        </section>
      </div>
    </div>
  );
}
