import { X } from 'lucide-react';
import { useEffect, useId, type MouseEvent, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { useI18n } from '../../lib/i18n/use-i18n';

export type ModalWidth = 'sm' | 'md' | 'lg' | 'xl';

const widthClasses: Record<ModalWidth, string> = {
  sm: 'max-w-sm',
  md: 'max-w-md',
  lg: 'max-w-lg',
  xl: 'max-w-xl',
};

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  subtitle?: string;
  children?: ReactNode;
  footer?: ReactNode;
  maxWidth?: ModalWidth;
  /** Leaves the title bar (3.5rem) uncovered and usable. */
  belowHeader?: boolean;
}

/**
 * The dialog shell. It closes on the backdrop, its close button and Escape without asking the
 * dialog: a dialog that must not close while busy can only disable its own buttons.
 */
export function Modal({
  isOpen,
  onClose,
  title,
  subtitle,
  children,
  footer,
  maxWidth = 'md',
  belowHeader = false,
}: ModalProps) {
  const { t } = useI18n();
  const titleId = useId();

  useEffect(() => {
    if (!isOpen) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [isOpen, onClose]);

  if (!isOpen) return null;

  const onBackdrop = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return (
    <div
      data-testid="modal-backdrop"
      onClick={onBackdrop}
      className={cn(
        'fixed inset-x-0 bottom-0 z-50 flex items-center justify-center bg-black/75 p-4 backdrop-blur-sm',
        belowHeader ? 'top-14' : 'top-0',
      )}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={cn(
          'flex w-full flex-col overflow-hidden rounded-2xl border border-[#282830] bg-[#18181C] shadow-2xl',
          widthClasses[maxWidth],
        )}
      >
        <div className="flex items-start justify-between gap-4 border-b border-[#282830] px-6 py-4">
          <div className="min-w-0">
            <h2 id={titleId} className="text-lg font-semibold text-white">
              {title}
            </h2>
            {subtitle ? <p className="mt-0.5 text-sm text-[#A0A0AB]">{subtitle}</p> : null}
          </div>
          <button
            type="button"
            onClick={onClose}
            title={t('common.closeDialog')}
            aria-label={t('common.closeDialog')}
            className="rounded-lg p-1.5 text-[#71717A] transition-colors duration-150 hover:bg-[#23232B] hover:text-white"
          >
            <X className="h-4 w-4" />
          </button>
        </div>
        <div
          className={cn(
            'overflow-y-auto px-6 py-5',
            belowHeader ? 'max-h-[min(75vh,calc(100vh-11rem))]' : 'max-h-[75vh]',
          )}
        >
          {children}
        </div>
        {footer ? (
          <div className="flex items-center justify-end gap-2 border-t border-[#282830] bg-[#121215] px-6 py-4">
            {footer}
          </div>
        ) : null}
      </div>
    </div>
  );
}
