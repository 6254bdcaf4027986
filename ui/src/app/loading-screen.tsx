import { LoaderCircle } from 'lucide-react';
import { useI18n } from '../lib/i18n/use-i18n';

export function LoadingScreen() {
  const { t } = useI18n();
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 bg-[#0C0C0E]">
      <LoaderCircle className="h-8 w-8 animate-spin text-[#C6FB23]" aria-hidden="true" />
      <p className="text-xs font-semibold tracking-wide text-[#A0A0AB] uppercase">{t('app.loading')}</p>
    </div>
  );
}
