import type { ActivityEntry, AppSettings, ConfiguredPrinter, PrintJob, ServerStatus, SystemPrinter, UpdateCheckResult } from '../lib/backend/types';
import { normalizeLocale, translate } from '../lib/i18n/lookup';

export type TabId = 'overview' | 'printers' | 'queue' | 'settings';

export const MAX_ACTIVITY_ENTRIES = 200;

/** What more than one part of the window shows; the root holds it and the events keep it current. */
export interface AppState {
  hostName: string;
  serverStatus: ServerStatus | null;
  printers: ConfiguredPrinter[];
  systemPrinters: SystemPrinter[];
  jobs: PrintJob[];
  settings: AppSettings | null;
  totalPrints: number;
  connectedClients: number;
  lastPrintedPhoto: string | null;
  activityLogs: ActivityEntry[];
  appVersion: string;
  updateAvailable: boolean;
  forceUpdate: boolean;
  updateVersion: string;
  downloading: boolean;
  downloadProgress: number;
  updateFinished: boolean;
}

export const initialAppState: AppState = {
  hostName: 'BOOTH-PC',
  serverStatus: null,
  printers: [],
  systemPrinters: [],
  jobs: [],
  settings: null,
  totalPrints: 0,
  connectedClients: 0,
  lastPrintedPhoto: null,
  activityLogs: [],
  appVersion: '0.1.0',
  updateAvailable: false,
  forceUpdate: false,
  updateVersion: '',
  downloading: false,
  downloadProgress: 0,
  updateFinished: false,
};

/** The ten answers of the start-up batch, in the order they are asked for. */
export type StartupAnswers = [
  ServerStatus,
  ConfiguredPrinter[],
  SystemPrinter[],
  PrintJob[],
  AppSettings,
  string,
  number,
  number,
  string | null,
  ActivityEntry[],
];

/** The state after a start-up batch of which every request answered. */
export function applyStartup(state: AppState, answers: StartupAnswers, now: Date): AppState {
  const [serverStatus, printers, systemPrinters, jobs, settings, computerName, clients, total, photo, logs] = answers;
  const language = normalizeLocale(settings.language);
  const activityLogs =
    logs.length > 0
      ? logs
      : [{ id: 'init-1', timestamp: now.toISOString(), message: translate(language, 'app.initLog'), level: 'info' }];
  return {
    ...state,
    serverStatus,
    printers,
    systemPrinters,
    jobs,
    settings: { ...settings, language },
    hostName: computerName ? computerName : state.hostName,
    connectedClients: clients,
    totalPrints: total,
    lastPrintedPhoto: photo ? photo : state.lastPrintedPhoto,
    activityLogs,
  };
}

export function applyServerStatus(state: AppState, status: ServerStatus): AppState {
  return {
    ...state,
    serverStatus: status,
    hostName: status.computer_name ? status.computer_name : state.hostName,
    connectedClients: typeof status.connected_clients === 'number' ? status.connected_clients : state.connectedClients,
    totalPrints: typeof status.total_prints === 'number' ? status.total_prints : state.totalPrints,
    lastPrintedPhoto: status.last_printed_thumbnail ? status.last_printed_thumbnail : state.lastPrintedPhoto,
  };
}

/** Appends one entry and keeps the newest 200. */
export function appendActivity(logs: ActivityEntry[], entry: ActivityEntry): ActivityEntry[] {
  const next = [...logs, entry];
  return next.length > MAX_ACTIVITY_ENTRIES ? next.slice(next.length - MAX_ACTIVITY_ENTRIES) : next;
}

/** Only an offered or forced update changes anything. */
export function applyUpdateAvailable(state: AppState, result: UpdateCheckResult): AppState {
  if (!result.available && !result.force_update) return state;
  return {
    ...state,
    updateAvailable: Boolean(result.available),
    updateVersion: result.version ?? '',
    forceUpdate: Boolean(result.force_update),
  };
}
