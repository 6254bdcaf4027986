import type { MockBackend } from '../mock/mock-backend';
import { shellBridge } from './bridge';
import type { CommandArgs, CommandName, CommandResult, EventName, Events, ShellCommand, Unlisten } from './schema';
import type {
  ActivityEntry,
  AppSettings,
  ConfiguredPrinter,
  PrintJob,
  ServerStatus,
  UpdateCheckResult,
  UpdateFinished,
  UpdateProgress,
} from './types';

type Callback<T> = (payload: T) => void;

const noop: Unlisten = () => {};

/** A shell's unsubscribe may be called again by careless callers: pass it on once only. */
function once(unlisten: () => void): Unlisten {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    unlisten();
  };
}

/**
 * The UI's one road to the desktop program: every command and event, typed. Inside the desktop
 * shell it goes through the bridge; in an ordinary browser it goes to the mock backend. The
 * choice is made afresh at every call.
 */
export function createBackendApi(mock: MockBackend) {
  async function invoke<C extends CommandName>(cmd: C, args?: CommandArgs<C>): Promise<CommandResult<C>> {
    const namedArgs: Record<string, unknown> = { ...(args ?? {}) };
    const bridge = shellBridge();
    if (!bridge) return mock.dispatch(cmd, namedArgs) as CommandResult<C>;
    try {
      return (await bridge.invoke(cmd, namedArgs)) as CommandResult<C>;
    } catch (error) {
      console.error(`Command ${cmd} failed:`, error);
      throw error;
    }
  }

  async function listen<E extends EventName>(event: E, callback: Callback<Events[E]>): Promise<Unlisten> {
    const bridge = shellBridge();
    if (!bridge) return mock.addListener(event, callback);
    try {
      const unlisten = await bridge.listen(event, (payload) => callback(payload as Events[E]));
      return typeof unlisten === 'function' ? once(unlisten) : noop;
    } catch (error) {
      console.error(`Could not subscribe to ${event}:`, error);
      return noop;
    }
  }

  /** Subscribes to the events one after another; the answer ends all of them. */
  async function listenAll(subscriptions: Array<() => Promise<Unlisten>>): Promise<Unlisten> {
    const unlistens: Unlisten[] = [];
    for (const subscribe of subscriptions) unlistens.push(await subscribe());
    return () => unlistens.forEach((unlisten) => unlisten());
  }

  /** A shell service of the window `main`; outside the shell there is none, and nothing is sent. */
  async function shellCall(cmd: ShellCommand): Promise<unknown> {
    const bridge = shellBridge();
    if (!bridge) return undefined;
    return bridge.invoke(cmd, { label: 'main' });
  }

  const api = {
    /** The shell's application version, or nothing outside the shell. */
    getAppVersion: async (): Promise<string | undefined> => {
      const version = await shellCall('plugin:app|version');
      return typeof version === 'string' ? version : undefined;
    },
    minimizeWindow: () => shellCall('plugin:window|minimize').then(() => {}),
    toggleMaximizeWindow: () => shellCall('plugin:window|toggle_maximize').then(() => {}),
    /** Asks the shell twice before giving up; a plain browser closes its own window. */
    closeWindow: async (): Promise<void> => {
      if (!shellBridge()) {
        window.close();
        return;
      }
      try {
        await shellCall('plugin:window|close');
      } catch {
        await shellCall('plugin:window|close');
      }
    },
    getServerStatus: () => invoke('get_server_status'),
    toggleServer: (start: boolean) => invoke('toggle_server', { start }),
    listPrinters: () => invoke('list_printers'),
    listSystemPrinters: () => invoke('list_system_printers'),
    savePrinterConfig: (printer: ConfiguredPrinter) => invoke('save_printer_config', { printer }),
    deletePrinterConfig: (id: string) => invoke('delete_printer_config', { id }),
    testPrint: (printerId: string) => invoke('test_print', { printerId }),
    getQueue: () => invoke('get_queue'),
    retryJob: (jobId: string) => invoke('retry_job', { jobId }),
    cancelJob: (jobId: string) => invoke('cancel_job', { jobId }),
    clearCompletedJobs: () => invoke('clear_completed_jobs'),
    clearFailedJobs: () => invoke('clear_failed_jobs'),
    getSettings: () => invoke('get_settings'),
    saveSettings: (settings: AppSettings) => invoke('save_settings', { settings }),
    openPrinterProperties: (printerName: string) => invoke('open_printer_properties', { printerName }),
    showPrinterProperties: (printerName: string) => invoke('show_printer_properties', { printerName }),
    openPrintDialog: () => invoke('show_print_dialog'),
    showPrintDialog: () => invoke('show_print_dialog'),
    addPrinterViaDialog: () => invoke('add_printer_via_dialog'),
    configurePrinterViaDialog: (printerId: string) => invoke('configure_printer_via_dialog', { printerId }),
    getConnectedClientsCount: () => invoke('get_connected_clients_count'),
    getComputerName: () => invoke('get_computer_name'),
    getLastPrintedPhoto: () => invoke('get_last_printed_photo'),
    getActivityLogs: () => invoke('get_activity_logs'),
    getTotalPrints: () => invoke('get_total_prints'),
    checkUpdate: () => invoke('check_update'),
    downloadAndInstallUpdate: () => invoke('download_and_install_update'),
    restartApp: () => invoke('restart_app'),

    onServerStatusChanged: (cb: Callback<ServerStatus>) => listen('server-status-changed', cb),
    onPrinterStatusUpdated: (cb: Callback<ConfiguredPrinter[]>) =>
      listenAll([() => listen('printer-status-updated', cb), () => listen('printers-updated', cb)]),
    onPrintJobReceived: (cb: Callback<PrintJob>) => listen('print-job-received', cb),
    onPrintJobUpdated: (cb: Callback<PrintJob>) => listen('print-job-updated', cb),
    /** Always a whole list: a job event is answered by reading the queue afresh. */
    onQueueUpdated: (cb: Callback<PrintJob[]>) => {
      const reread = () => {
        api.getQueue().then(cb, () => {
          // The shell's failure is already in the console; the mock's needs no entry.
        });
      };
      return listenAll([
        () => listen('queue-updated', cb),
        () => listen('print-job-received', reread),
        () => listen('print-job-updated', reread),
      ]);
    },
    onActivityLog: (cb: Callback<ActivityEntry>) => listen('activity-log', cb),
    onLastPrintUpdated: (cb: Callback<string>) => listen('last-print-updated', cb),
    onConnectedClientsChanged: (cb: Callback<number>) => listen('connected-clients-changed', cb),
    onTotalPrintsUpdated: (cb: Callback<number>) => listen('total-prints-updated', cb),
    onUpdateAvailable: (cb: Callback<UpdateCheckResult>) => listen('update-available', cb),
    onUpdateProgress: (cb: Callback<UpdateProgress>) => listen('update-progress', cb),
    onUpdateFinished: (cb: Callback<UpdateFinished>) => listen('update-finished', cb),
  };
  return api;
}

export type BackendApi = ReturnType<typeof createBackendApi>;
