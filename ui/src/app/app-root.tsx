import { useCallback, useEffect, useRef, useState } from 'react';
import { OverviewTab } from '../features/overview/overview-tab';
import { PrinterList } from '../features/printers/printer-list';
import { QueueTab } from '../features/queue/queue-tab';
import { SettingsTab } from '../features/settings/settings-tab';
import { backend } from '../lib/backend/backend';
import { runningInShell } from '../lib/backend/bridge';
import type { Unlisten } from '../lib/backend/schema';
import { normalizeLocale } from '../lib/i18n/lookup';
import { useI18n } from '../lib/i18n/use-i18n';
import { AppHeader } from './app-header';
import { appendActivity, applyServerStatus, applyStartup, applyUpdateAvailable, initialAppState, type AppState, type TabId } from './app-state';
import { LoadingScreen } from './loading-screen';
import { ToastStack } from './toast-stack';
import { useAppActions } from './use-app-actions';
import { useToasts } from './use-toasts';

/** The ten requests of the start-up batch, asked together. */
const loadStartup = () =>
  Promise.all([
    backend.getServerStatus(),
    backend.listPrinters(),
    backend.listSystemPrinters(),
    backend.getQueue(),
    backend.getSettings(),
    backend.getComputerName(),
    backend.getConnectedClientsCount(),
    backend.getTotalPrints(),
    backend.getLastPrintedPhoto(),
    backend.getActivityLogs(),
  ] as const);

/**
 * The top of the UI: loads the state once, all or nothing, then follows the events alone (nothing
 * is polled), runs every operator action and draws the frame around the active tab's screen.
 */
export function AppRoot() {
  const { t, setLocale } = useI18n();
  const [state, setState] = useState<AppState>(initialAppState);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState<TabId>('overview');
  const { toasts, addToast, removeToast } = useToasts();
  const actions = useAppActions(setState, addToast);

  // An event's toast is worded in the language current when the event arrives.
  const tRef = useRef(t);
  useEffect(() => {
    tRef.current = t;
  }, [t]);

  useEffect(() => {
    let active = true;

    loadStartup()
      .then((answers) => {
        if (!active) return;
        setLocale(normalizeLocale(answers[4].language));
        setState((s) => applyStartup(s, [...answers], new Date()));
      })
      .catch((error: unknown) => console.error('Failed to load initial assistant state:', error))
      .finally(() => {
        if (active) setLoading(false);
      });

    const unlistens: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => {
      if (active) unlistens.push(unlisten);
      else unlisten();
      return active;
    };
    const update = (change: (s: AppState) => AppState) => setState(change);

    void (async () => {
      const chain: Array<() => Promise<Unlisten>> = [
        () => backend.onServerStatusChanged((status) => update((s) => applyServerStatus(s, status))),
        () => backend.onPrinterStatusUpdated((printers) => update((s) => ({ ...s, printers }))),
        () => backend.onQueueUpdated((jobs) => update((s) => ({ ...s, jobs }))),
        () => backend.onActivityLog((entry) => update((s) => ({ ...s, activityLogs: appendActivity(s.activityLogs, entry) }))),
        () => backend.onLastPrintUpdated((photo) => update((s) => ({ ...s, lastPrintedPhoto: photo }))),
        () => backend.onConnectedClientsChanged((count) => update((s) => ({ ...s, connectedClients: count }))),
        () => backend.onTotalPrintsUpdated((total) => update((s) => ({ ...s, totalPrints: total }))),
        () => backend.onUpdateAvailable((result) => update((s) => applyUpdateAvailable(s, result))),
        () =>
          backend.onUpdateProgress((progress) =>
            update((s) => ({ ...s, downloading: true, downloadProgress: progress.progress ?? 0 })),
          ),
        () =>
          backend.onUpdateFinished((finished) => {
            update((s) => ({ ...s, downloading: false, updateFinished: finished.success ? true : s.updateFinished }));
            if (!finished.success) {
              addToast(tRef.current('updater.toastDownloadErrorTitle'), finished.error || 'Unknown error', 'error');
            }
          }),
      ];
      for (const subscribe of chain) {
        if (!keep(await subscribe())) return;
      }
      if (!runningInShell()) return;
      try {
        const version = await backend.getAppVersion();
        if (active && version) update((s) => ({ ...s, appVersion: version }));
      } catch {
        // The version badge keeps its default.
      }
      backend.checkUpdate().catch((error: unknown) => console.warn('Auto update check skipped:', error));
    })();

    return () => {
      active = false;
      unlistens.forEach((unlisten) => unlisten());
    };
  }, [setLocale, addToast]);

  const onMinimize = useCallback(() => {
    backend.minimizeWindow().catch((error: unknown) => console.error('Error minimizing window:', error));
  }, []);
  const onToggleMaximize = useCallback(() => {
    backend.toggleMaximizeWindow().catch((error: unknown) => console.error('Error toggling maximize window:', error));
  }, []);
  const onClose = useCallback(() => {
    backend.closeWindow().catch((error: unknown) => console.error('Error closing window:', error));
  }, []);

  if (loading) {
    return (
      <>
        <LoadingScreen />
        <ToastStack toasts={toasts} onDismiss={removeToast} />
      </>
    );
  }

  return (
    <div className="flex h-full min-h-0 w-full flex-1 flex-col overflow-hidden border border-[#282830]/80 bg-[#0C0C0E] text-white select-none">
      <AppHeader
        appVersion={state.appVersion}
        hostName={state.hostName}
        printerCount={state.printers.length}
        activeTab={tab}
        updateAvailable={state.updateAvailable}
        forceUpdate={state.forceUpdate}
        updateFinished={state.updateFinished}
        downloading={state.downloading}
        downloadProgress={state.downloadProgress}
        updateVersion={state.updateVersion}
        onTab={setTab}
        onMinimize={onMinimize}
        onToggleMaximize={onToggleMaximize}
        onClose={onClose}
      />
      <main role="tabpanel" className="min-h-0 flex-1 overflow-y-auto p-5">
        <div className="mx-auto w-full max-w-[1280px]">
          {tab === 'overview' ? (
            <OverviewTab
              printers={state.printers}
              queue={state.jobs}
              activityLogs={state.activityLogs}
              lastPrintedPhoto={state.lastPrintedPhoto}
              totalPrints={state.totalPrints}
              connectedClients={state.connectedClients}
              onNavigateTab={setTab}
            />
          ) : tab === 'printers' ? (
            <PrinterList printers={state.printers} onTestPrint={(id) => void actions.onTestPrint(id)} />
          ) : tab === 'queue' ? (
            <QueueTab
              queue={state.jobs}
              onRetryJob={actions.onRetryJob}
              onCancelJob={actions.onCancelJob}
              onClearCompleted={actions.onClearCompleted}
              onClearFailed={actions.onClearFailed}
            />
          ) : (
            <SettingsTab settings={state.settings} onSaveSettings={actions.onSaveSettings} />
          )}
        </div>
      </main>
      <ToastStack toasts={toasts} onDismiss={removeToast} />
    </div>
  );
}
