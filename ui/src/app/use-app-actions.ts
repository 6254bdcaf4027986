import { useCallback, useMemo, type Dispatch, type SetStateAction } from 'react';
import { backend } from '../lib/backend/backend';
import type { AppSettings, ConfiguredPrinter } from '../lib/backend/types';
import { normalizeLocale, translate } from '../lib/i18n/lookup';
import { useI18n } from '../lib/i18n/use-i18n';
import type { AppState } from './app-state';
import type { ToastType } from './use-toasts';

type AddToast = (title: string, description?: string, type?: ToastType) => string;

/** The backend's error exactly as it came: the bridge rejects with the text itself. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Every operator action that calls the backend. Each runs its calls in order, changes the state
 * only after all of them succeeded, and reports the outcome in a toast; a failure shows the
 * backend's text and never reaches the caller.
 */
export function useAppActions(setState: Dispatch<SetStateAction<AppState>>, addToast: AddToast) {
  const { t, setLocale } = useI18n();

  const attempt = useCallback(
    async <T>(work: () => Promise<T>, consoleText: string, failTitleKey: string): Promise<{ value: T } | null> => {
      try {
        return { value: await work() };
      } catch (error) {
        console.error(consoleText, error);
        addToast(t(failTitleKey), errorText(error), 'error');
        return null;
      }
    },
    [addToast, t],
  );

  const rereadPrinters = useCallback(async () => {
    const printers = await backend.listPrinters();
    setState((s) => ({ ...s, printers }));
  }, [setState]);

  const rereadJobs = useCallback(async () => {
    const jobs = await backend.getQueue();
    setState((s) => ({ ...s, jobs }));
  }, [setState]);

  /** A job or printer command followed by the re-read of its list. */
  const commandThenReread = useCallback(
    async (
      command: () => Promise<unknown>,
      reread: () => Promise<void>,
      consoleText: string,
      failTitleKey: string,
      success: [titleKey: string, description: string, type: ToastType],
    ) => {
      const done = await attempt(
        async () => {
          await command();
          await reread();
        },
        consoleText,
        failTitleKey,
      );
      if (done) addToast(t(success[0]), success[1], success[2]);
    },
    [attempt, addToast, t],
  );

  const dialogThenReread = useCallback(
    async (dialog: () => Promise<ConfiguredPrinter | null>, consoleText: string, failTitleKey: string, titleKey: string, descKey: string) => {
      const done = await attempt(
        async () => {
          const printer = await dialog();
          if (printer) await rereadPrinters();
          return printer;
        },
        consoleText,
        failTitleKey,
      );
      // A cancelled dialog answers null: nothing was read and nothing is said.
      if (!done?.value) return;
      addToast(t(titleKey), t(descKey, { alias: done.value.alias, systemName: done.value.system_name }), 'success');
    },
    [attempt, addToast, rereadPrinters, t],
  );

  const onAddPrinterClick = useCallback(
    () =>
      dialogThenReread(
        () => backend.addPrinterViaDialog(),
        'Failed to add printer via Windows dialog:',
        'app.toasts.addPrinterFailedTitle',
        'app.toasts.printerAddedTitle',
        'app.toasts.printerAddedDesc',
      ),
    [dialogThenReread],
  );

  const onConfigurePrinter = useCallback(
    (printerId: string) =>
      dialogThenReread(
        () => backend.configurePrinterViaDialog(printerId),
        'Failed to configure printer via Windows dialog:',
        'app.toasts.configurePrinterFailedTitle',
        'app.toasts.printerConfiguredTitle',
        'app.toasts.printerConfiguredDesc',
      ),
    [dialogThenReread],
  );

  const onTestPrint = useCallback(
    async (printerId: string) => {
      const done = await attempt(() => backend.testPrint(printerId), 'Failed to execute test print:', 'app.toasts.testPrintFailedTitle');
      // The command answers a sentence in the UI's language, shown as it came.
      if (done) addToast(t('app.toasts.testPrintTitle'), String(done.value ?? ''), 'success');
    },
    [attempt, addToast, t],
  );

  const onSavePrinter = useCallback(
    (printer: ConfiguredPrinter) =>
      commandThenReread(() => backend.savePrinterConfig(printer), rereadPrinters, 'Failed to save printer:', 'app.toasts.saveFailedTitle', [
        'app.toasts.printerSavedTitle',
        t('app.toasts.printerSavedDesc', { alias: printer.alias }),
        'success',
      ]),
    [commandThenReread, rereadPrinters, t],
  );

  const onDeletePrinter = useCallback(
    (id: string) =>
      commandThenReread(() => backend.deletePrinterConfig(id), rereadPrinters, 'Failed to delete printer:', 'app.toasts.deleteFailedTitle', [
        'app.toasts.printerRemovedTitle',
        t('app.toasts.printerRemovedDesc'),
        'info',
      ]),
    [commandThenReread, rereadPrinters, t],
  );

  const onRetryJob = useCallback(
    (jobId: string) =>
      commandThenReread(() => backend.retryJob(jobId), rereadJobs, 'Failed to retry job:', 'app.toasts.retryFailedTitle', [
        'app.toasts.jobRetriedTitle',
        t('app.toasts.jobRetriedDesc', { jobId }),
        'info',
      ]),
    [commandThenReread, rereadJobs, t],
  );

  const onCancelJob = useCallback(
    (jobId: string) =>
      commandThenReread(() => backend.cancelJob(jobId), rereadJobs, 'Failed to cancel job:', 'app.toasts.cancelFailedTitle', [
        'app.toasts.jobCancelledTitle',
        t('app.toasts.jobCancelledDesc', { jobId }),
        'warning',
      ]),
    [commandThenReread, rereadJobs, t],
  );

  const onClearCompleted = useCallback(
    () =>
      commandThenReread(() => backend.clearCompletedJobs(), rereadJobs, 'Failed to clear history:', 'app.toasts.clearFailedTitle', [
        'app.toasts.historyClearedTitle',
        t('app.toasts.historyClearedDesc'),
        'info',
      ]),
    [commandThenReread, rereadJobs, t],
  );

  const onClearFailed = useCallback(
    () =>
      commandThenReread(() => backend.clearFailedJobs(), rereadJobs, 'Failed to clear failed jobs:', 'app.toasts.clearFailedTitle', [
        'app.toasts.failedClearedTitle',
        t('app.toasts.failedClearedDesc'),
        'info',
      ]),
    [commandThenReread, rereadJobs, t],
  );

  /** Answers whether the save succeeded, so that the form can stay marked changed after a failure. */
  const onSaveSettings = useCallback(
    async (form: AppSettings): Promise<boolean> => {
      const language = normalizeLocale(form.language);
      const sent = { ...form, language };
      const done = await attempt(() => backend.saveSettings(sent), 'Failed to save settings:', 'app.toasts.settingsErrorTitle');
      if (!done) return false;
      setState((s) => ({ ...s, settings: sent }));
      setLocale(language);
      addToast(translate(language, 'app.toasts.settingsSavedTitle'), translate(language, 'app.toasts.settingsSavedDesc'), 'success');
      return true;
    },
    [attempt, addToast, setLocale, setState],
  );

  return useMemo(
    () => ({
      onAddPrinterClick,
      onConfigurePrinter,
      onTestPrint,
      onSavePrinter,
      onDeletePrinter,
      onRetryJob,
      onCancelJob,
      onClearCompleted,
      onClearFailed,
      onSaveSettings,
    }),
    [onAddPrinterClick, onConfigurePrinter, onTestPrint, onSavePrinter, onDeletePrinter, onRetryJob, onCancelJob, onClearCompleted, onClearFailed, onSaveSettings],
  );
}

export type AppActions = ReturnType<typeof useAppActions>;
