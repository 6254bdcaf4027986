import { AlertCircle, AlertTriangle, CheckCircle2, Info, X, type LucideIcon } from 'lucide-react';
import { cn } from '../lib/cn';
import { useI18n } from '../lib/i18n/use-i18n';
import type { Toast } from './use-toasts';

interface ToastLook {
  icon: LucideIcon;
  border: string;
  iconColour: string;
}

const looks: Record<string, ToastLook> = {
  success: { icon: CheckCircle2, border: 'border-[#C6FB23]/40', iconColour: 'text-[#C6FB23] bg-[#C6FB23]/10' },
  error: { icon: AlertCircle, border: 'border-[#FF2E93]/50', iconColour: 'text-[#FF2E93] bg-[#FF2E93]/10' },
  warning: { icon: AlertTriangle, border: 'border-[#f59e0b]/40', iconColour: 'text-[#fbbf24] bg-[#f59e0b]/10' },
  info: { icon: Info, border: 'border-[#06b6d4]/40', iconColour: 'text-[#22d3ee] bg-[#06b6d4]/10' },
};

/** Any type the stack does not know looks like `info`. */
export const toastLook = (type: string): ToastLook => (Object.hasOwn(looks, type) ? looks[type] : undefined) ?? (looks.info as ToastLook);

export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: string) => void }) {
  const { t } = useI18n();
  if (toasts.length === 0) return null;
  return (
    <ol
      className="pointer-events-none fixed right-5 bottom-5 z-[60] flex w-[calc(100vw-2.5rem)] max-w-sm flex-col gap-2"
    >
      {toasts.map((toast) => {
        const look = toastLook(toast.type);
        const Icon = look.icon;
        return (
          <li
            key={toast.id}
            role={toast.type === 'error' ? 'alert' : 'status'}
            data-type={toast.type}
            className={cn(
              'pointer-events-auto flex items-start gap-3 rounded-xl border bg-[#18181C] p-3.5 shadow-2xl shadow-black/60 backdrop-blur-md',
              look.border,
            )}
          >
            <span className={cn('flex h-8 w-8 shrink-0 items-center justify-center rounded-lg', look.iconColour)}>
              <Icon className="h-4 w-4" aria-hidden="true" />
            </span>
            <div className="min-w-0 flex-1">
              <p className="text-xs font-bold text-white">{toast.title}</p>
              {toast.description ? (
                <p className="mt-0.5 line-clamp-2 text-[11px] break-words text-[#A0A0AB]">{toast.description}</p>
              ) : null}
            </div>
            <button
              type="button"
              onClick={() => onDismiss(toast.id)}
              title={t('common.dismissNotification')}
              aria-label={t('common.dismissNotification')}
              className="rounded-md p-1 text-[#71717A] transition-colors hover:bg-[#23232B] hover:text-white"
            >
              <X className="h-3.5 w-3.5" />
            </button>
          </li>
        );
      })}
    </ol>
  );
}
