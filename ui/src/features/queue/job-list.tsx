import { History } from 'lucide-react';
import { CutModeBadge, JobStatusBadge } from '../../components/ui/status-badges';
import type { PrintJob } from '../../lib/backend/types';
import { useI18n } from '../../lib/i18n/use-i18n';

const localTime = (iso: string) => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
};

export function JobList({ jobs }: { jobs: PrintJob[] }) {
  const { t } = useI18n();
  return (
    <section aria-labelledby="jobs-title" className="flex flex-col gap-3">
      <h2 id="jobs-title" className="flex items-center gap-2 text-lg font-semibold">
        <History className="h-5 w-5 text-[#C6FB23]" aria-hidden="true" />
        {t('queue.title')}
      </h2>
      {jobs.length === 0 ? (
        <p className="text-sm text-[#71717A]">{t('queue.emptyAll')}</p>
      ) : (
        <table className="w-full text-left text-sm">
          <thead className="text-xs text-[#71717A] uppercase">
            <tr>
              <th className="py-2 pr-3 font-medium">{t('queue.columns.jobId')}</th>
              <th className="py-2 pr-3 font-medium">{t('queue.columns.file')}</th>
              <th className="py-2 pr-3 text-center font-medium">{t('queue.columns.copies')}</th>
              <th className="py-2 pr-3 font-medium">{t('queue.columns.assignedPrinter')}</th>
              <th className="py-2 pr-3 font-medium">{t('queue.columns.cutMode')}</th>
              <th className="py-2 pr-3 font-medium">{t('queue.columns.status')}</th>
              <th className="py-2 font-medium">{t('queue.columns.created')}</th>
            </tr>
          </thead>
          <tbody>
            {jobs.map((job) => (
              <tr key={job.id} className="border-t border-[#282830]">
                <td className="py-2 pr-3 font-mono text-xs text-[#A0A0AB] select-text">{job.id}</td>
                <td className="py-2 pr-3">
                  <div className="select-text">{job.filename}</div>
                  <div className="font-mono text-xs text-[#71717A] select-text">{job.client_ip}</div>
                </td>
                <td className="py-2 pr-3 text-center">{job.copies}</td>
                <td className="py-2 pr-3">{job.assigned_printer || t('queue.autoRouted')}</td>
                <td className="py-2 pr-3">
                  <CutModeBadge mode={job.cut_mode} />
                </td>
                <td className="py-2 pr-3">
                  <JobStatusBadge status={job.status} />
                </td>
                <td className="py-2 text-xs text-[#A0A0AB]">{localTime(job.created_at)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
