import { useI18n } from '../../lib/i18n/use-i18n';
import { Badge, type BadgeVariant } from './badge';

type Look = readonly [key: string, variant: BadgeVariant];

const printerLooks: Record<string, Look> = {
  ready: ['badges.printer.ready', 'lime'],
  printing: ['badges.printer.printing', 'blue'],
  busy: ['badges.printer.busy', 'amber'],
  paper_out: ['badges.printer.paper_out', 'pink'],
  ribbon_out: ['badges.printer.ribbon_out', 'pink'],
  cover_open: ['badges.printer.cover_open', 'pink'],
};

export function printerStatusLook(status: string, isOnline: boolean): Look {
  if (!isOnline || status === 'offline') return ['badges.printer.offline', 'gray'];
  return (Object.hasOwn(printerLooks, status) ? printerLooks[status] : undefined) ?? ['badges.printer.error', 'pink'];
}

export function PrinterStatusBadge({ status, isOnline }: { status: string; isOnline: boolean }) {
  const { t } = useI18n();
  const [key, variant] = printerStatusLook(status, isOnline);
  return (
    <Badge variant={variant} size="sm">
      {t(key)}
    </Badge>
  );
}

const jobLooks: Record<string, Look> = {
  completed: ['badges.job.completed', 'lime'],
  spooling: ['badges.job.spooling', 'blue'],
  pending: ['badges.job.pending', 'amber'],
  failed: ['badges.job.failed', 'pink'],
  cancelled: ['badges.job.cancelled', 'gray'],
};

/** A status the UI does not know shows itself, as text. */
export function JobStatusBadge({ status }: { status: string }) {
  const { t } = useI18n();
  const look = Object.hasOwn(jobLooks, status) ? jobLooks[status] : undefined;
  return (
    <Badge variant={look ? look[1] : 'gray'} size="sm">
      {look ? t(look[0]) : status}
    </Badge>
  );
}

export function cutModeLook(mode: string | null | undefined): Look {
  if (mode === '2-strip' || mode === '2x6') return ['badges.cut.twoStrip', 'pink'];
  if (mode === '4x6') return ['badges.cut.fourBySix', 'blue'];
  return ['badges.cut.standard', 'gray'];
}

export function CutModeBadge({ mode }: { mode?: string | null }) {
  const { t } = useI18n();
  const [key, variant] = cutModeLook(mode);
  return (
    <Badge variant={variant} size="sm">
      {t(key)}
    </Badge>
  );
}
