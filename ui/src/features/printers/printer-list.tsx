import { Printer } from 'lucide-react';
import { Badge } from '../../components/ui/badge';
import { CutModeBadge, PrinterStatusBadge } from '../../components/ui/status-badges';
import type { ConfiguredPrinter } from '../../lib/backend/types';
import { useI18n } from '../../lib/i18n/use-i18n';
import { paperSizeLabel } from '../../lib/paper-sizes';

export function PrinterList({
  printers,
  onTestPrint,
}: {
  printers: ConfiguredPrinter[];
  onTestPrint: (printerId: string) => void;
}) {
  const { t } = useI18n();
  return (
    <section aria-labelledby="printers-title" className="flex flex-col gap-3">
      <h2 id="printers-title" className="flex items-center gap-2 text-lg font-semibold">
        <Printer className="h-5 w-5 text-[#C6FB23]" aria-hidden="true" />
        {t('app.nav.printers', { count: printers.length })}
      </h2>
      {printers.length === 0 ? (
        <p className="text-sm text-[#71717A]">{t('printers.emptyTitle')}</p>
      ) : (
        <ul className="grid gap-3 lg:grid-cols-2">
          {printers.map((printer) => (
            <li
              key={printer.id}
              aria-label={printer.alias}
              className="flex flex-col gap-2 rounded-xl border border-[#282830] bg-[#121215] p-4"
            >
              <div className="flex items-center gap-2">
                <span className="font-semibold">{printer.alias}</span>
                {printer.is_default ? <Badge variant="lime" size="sm">{t('printers.defaultBadge')}</Badge> : null}
                <span className="ml-auto">
                  <PrinterStatusBadge status={printer.status} isOnline={printer.is_online} />
                </span>
              </div>
              <span className="font-mono text-xs text-[#A0A0AB]">{printer.system_name}</span>
              <div className="flex items-center gap-2 text-sm text-[#D4D4D8]">
                <span>
                  {t('printers.acceptedPaperSize')}: {paperSizeLabel(printer.paper_size, t)}
                </span>
                <CutModeBadge mode={printer.cut_mode} />
              </div>
              <button
                type="button"
                title={t('printers.testPrintTitle')}
                onClick={() => onTestPrint(printer.id)}
                className="self-start rounded-lg bg-[#C6FB23] px-3 py-1.5 text-sm font-semibold text-[#0C0C0E] transition-colors duration-150 hover:bg-[#B8EE1C]"
              >
                {t('printers.testPrint')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
