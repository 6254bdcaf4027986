import { useCallback, useEffect, useState } from 'react';
import { PrinterList } from '../features/printers/printer-list';
import { JobList } from '../features/queue/job-list';
import { LanguageSelect } from '../features/settings/language-select';
import { backend } from '../lib/backend/backend';
import type { Unlisten } from '../lib/backend/schema';
import type { AppSettings, ConfiguredPrinter, PrintJob } from '../lib/backend/types';
import { cn } from '../lib/cn';
import { normalizeLocale } from '../lib/i18n/lookup';
import { useI18n } from '../lib/i18n/use-i18n';
import { LoadingScreen } from './loading-screen';

interface Outcome {
  text: string;
  failed: boolean;
}

const errorText = (error: unknown) => (typeof error === 'string' ? error : String(error));

/**
 * The foundation's page: the pool and the jobs as the backend reports them, kept current by its
 * events, with the language choice and a test print. The full screens replace it.
 */
export function App() {
  const { t, setLocale } = useI18n();
  const [loading, setLoading] = useState(true);
  const [hostName, setHostName] = useState('BOOTH-PC');
  const [printers, setPrinters] = useState<ConfiguredPrinter[]>([]);
  const [jobs, setJobs] = useState<PrintJob[]>([]);
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);

  useEffect(() => {
    let active = true;
    Promise.all([backend.listPrinters(), backend.getQueue(), backend.getSettings(), backend.getComputerName()])
      .then(([loadedPrinters, loadedJobs, loadedSettings, computerName]) => {
        if (!active) return;
        const language = normalizeLocale(loadedSettings.language);
        setLocale(language);
        setPrinters(loadedPrinters);
        setJobs(loadedJobs);
        setSettings({ ...loadedSettings, language });
        if (computerName) setHostName(computerName);
      })
      .catch((error: unknown) => console.error('Failed to load initial assistant state:', error))
      .finally(() => {
        if (active) setLoading(false);
      });

    const unlistens: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => (active ? unlistens.push(unlisten) : unlisten());
    void (async () => {
      keep(await backend.onPrinterStatusUpdated(setPrinters));
      keep(await backend.onQueueUpdated(setJobs));
    })();
    return () => {
      active = false;
      unlistens.forEach((unlisten) => unlisten());
    };
  }, [setLocale]);

  const onTestPrint = useCallback((printerId: string) => {
    backend.testPrint(printerId).then(
      (sentence) => setOutcome({ text: sentence, failed: false }),
      (error: unknown) => {
        console.error('Failed to execute test print:', error);
        setOutcome({ text: errorText(error), failed: true });
      },
    );
  }, []);

  const onLanguage = useCallback(
    (language: string) => {
      if (!settings) return;
      const next = { ...settings, language: normalizeLocale(language) };
      backend.saveSettings(next).then(
        () => {
          setSettings(next);
          setLocale(next.language);
        },
        (error: unknown) => {
          console.error('Failed to save settings:', error);
          setOutcome({ text: errorText(error), failed: true });
        },
      );
    },
    [settings, setLocale],
  );

  if (loading) return <LoadingScreen />;

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex h-14 shrink-0 items-center gap-3 border-b border-[#282830] bg-[#18181C] px-4">
        <img src="/app-icon.png" alt="" className="h-7 w-7" />
        <span className="font-semibold">TavrinPrint Assistant</span>
        <span className="text-sm text-[#A0A0AB]">
          {t('app.host')} <b className="text-white">{hostName}</b>
        </span>
        <div className="ml-auto">
          {settings ? <LanguageSelect value={settings.language} onChange={onLanguage} /> : null}
        </div>
      </header>
      <main className="flex min-h-0 flex-1 flex-col gap-6 overflow-y-auto p-6">
        {outcome ? (
          <p
            role="status"
            className={cn(
              'rounded-lg border px-4 py-2 text-sm select-text',
              outcome.failed
                ? 'border-[#FF2E93]/40 bg-[#FF2E93]/10 text-[#FF2E93]'
                : 'border-[#C6FB23]/30 bg-[#C6FB23]/10 text-[#C6FB23]',
            )}
          >
            {outcome.text}
          </p>
        ) : null}
        <PrinterList printers={printers} onTestPrint={onTestPrint} />
        <JobList jobs={jobs} />
      </main>
    </div>
  );
}
