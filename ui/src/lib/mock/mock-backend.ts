import { LOCALE_STORAGE_KEY } from '../i18n/lookup';
import type { EventName, Events, Unlisten } from '../backend/schema';
import type {
  ActivityEntry,
  AppSettings,
  ConfiguredPrinter,
  PrintJob,
  ServerStatus,
  SystemPrinter,
} from '../backend/types';
import {
  SAMPLE_COMPUTER_NAME,
  SAMPLE_SYSTEM_PRINTERS,
  sampleActivity,
  samplePrinters,
  sampleQueue,
  sampleSettings,
} from './sample-data';

const MAX_ACTIVITY_ENTRIES = 200;
const TEST_PRINT_SPOOL_DELAY_MS = 1000;
const RETRY_SPOOL_DELAY_MS = 800;
const COMPLETE_DELAY_MS = 1500;
const PREFERENCES_SAVED_DELAY_MS = 800;

type Args = Record<string, unknown>;
type Listener = (payload: never) => void;

const nowIso = () => new Date().toISOString();
const copy = <T>(value: T): T => structuredClone(value);

function readStoredLanguage(): string {
  try {
    return window.localStorage.getItem(LOCALE_STORAGE_KEY) ?? 'en';
  } catch {
    return 'en';
  }
}

/** Ids and names as text, taking the snake_case key when the camelCase one is absent. */
function textArg(args: Args, camel: string, snake: string): string {
  const value = args[camel] ?? args[snake];
  return value === undefined || value === null ? '' : String(value);
}

/**
 * The backend of a page opened in an ordinary browser: sample data in memory, the life of a
 * test print and a retried job acted out on timers, and the program's events raised under their
 * real names. Reloading the page starts again from the sample data.
 */
export class MockBackend {
  serverRunning = true;
  serverStartTime: number;
  printers: ConfiguredPrinter[];
  readonly systemPrinters: readonly SystemPrinter[] = SAMPLE_SYSTEM_PRINTERS;
  queue: PrintJob[];
  settings: AppSettings;
  activityLogs: ActivityEntry[];
  readonly lastPrintedPhoto: string | null = null;
  readonly connectedClients = 0;
  readonly totalPrints = 1;
  readonly computerName = SAMPLE_COMPUTER_NAME;
  private readonly eventListeners = new Map<string, Set<Listener>>();

  constructor() {
    const now = Date.now();
    this.serverStartTime = now - 3_600_000;
    this.printers = samplePrinters(now);
    this.queue = sampleQueue(now);
    this.settings = sampleSettings(readStoredLanguage());
    this.activityLogs = sampleActivity(now);
  }

  addListener<E extends EventName>(event: E, callback: (payload: Events[E]) => void): Unlisten {
    let set = this.eventListeners.get(event);
    if (!set) {
      set = new Set();
      this.eventListeners.set(event, set);
    }
    set.add(callback as Listener);
    return () => {
      this.eventListeners.get(event)?.delete(callback as Listener);
    };
  }

  emit<E extends EventName>(event: E, payload: Events[E]): void {
    for (const callback of [...(this.eventListeners.get(event) ?? [])]) {
      try {
        (callback as (payload: Events[E]) => void)(payload);
      } catch (error) {
        console.error(`[MockBackend] Error in event listener for ${event}:`, error);
      }
    }
  }

  logActivity(message: string, level = 'info'): void {
    const entry: ActivityEntry = {
      id: `log-${Date.now()}-${Math.random().toString(36).substring(2, 7)}`,
      timestamp: nowIso(),
      message,
      level,
    };
    if (this.activityLogs.length >= MAX_ACTIVITY_ENTRIES) this.activityLogs.shift();
    this.activityLogs.push(entry);
    this.emit('activity-log', copy(entry));
  }

  buildStatus(): ServerStatus {
    const status: ServerStatus = {
      is_running: this.serverRunning,
      port: this.settings.port,
      https_port: this.settings.port + 1,
      https_active: this.serverRunning,
      ip: '192.168.1.100',
      server_name: this.settings.mdns_service_name,
      version: '0.1.0-dev',
      mdns_active: this.serverRunning && this.settings.enable_mdns,
      active_printers: this.printers.filter((p) => p.enabled && p.is_online).length,
      queue_length: this.queue.filter((j) => j.status === 'pending' || j.status === 'spooling').length,
      computer_name: this.computerName,
      connected_clients: this.connectedClients,
      total_prints: this.totalPrints,
      last_printed_thumbnail: this.lastPrintedPhoto,
    };
    if (this.serverRunning) status.uptime_seconds = Math.floor((Date.now() - this.serverStartTime) / 1000);
    return status;
  }

  /** Answers one command, or throws the error text itself for a name it does not know. */
  dispatch(cmd: string, args: Args = {}): unknown {
    switch (cmd) {
      case 'get_server_status':
        return this.buildStatus();
      case 'toggle_server': {
        this.serverRunning = Boolean(args.start);
        if (this.serverRunning) this.serverStartTime = Date.now();
        const status = this.buildStatus();
        this.emit('server-status-changed', copy(status));
        return status;
      }
      case 'list_printers':
        return copy(this.printers);
      case 'list_system_printers':
        return copy(this.systemPrinters);
      case 'get_queue':
        return copy(this.queue);
      case 'get_activity_logs':
        return copy(this.activityLogs);
      case 'get_settings':
        return copy(this.settings);
      case 'get_connected_clients_count':
        return this.connectedClients;
      case 'get_computer_name':
        return this.computerName;
      case 'get_last_printed_photo':
        return this.lastPrintedPhoto;
      case 'get_total_prints':
        return this.totalPrints;
      case 'save_printer_config':
        this.savePrinter(args.printer as ConfiguredPrinter);
        return null;
      case 'delete_printer_config': {
        const id = textArg(args, 'id', 'id');
        this.printers = this.printers.filter((p) => p.id !== id);
        this.emitPrinters(true);
        return null;
      }
      case 'test_print':
        return this.testPrint(textArg(args, 'printerId', 'printer_id'));
      case 'retry_job':
        this.retryJob(textArg(args, 'jobId', 'job_id'));
        return null;
      case 'cancel_job':
        this.cancelJob(textArg(args, 'jobId', 'job_id'));
        return null;
      case 'clear_completed_jobs':
        this.queue = this.queue.filter((j) => j.status !== 'completed' && j.status !== 'cancelled');
        this.emit('queue-updated', copy(this.queue));
        return null;
      case 'clear_failed_jobs':
        this.queue = this.queue.filter((j) => j.status !== 'failed');
        this.emit('queue-updated', copy(this.queue));
        return null;
      case 'save_settings':
        this.saveSettings(args.settings as AppSettings);
        return null;
      case 'show_printer_properties':
        this.openPreferences(textArg(args, 'printerName', 'printer_name'));
        return true;
      case 'open_printer_properties':
        this.openPreferences(textArg(args, 'printerName', 'printer_name'));
        return null;
      case 'show_print_dialog':
      case 'open_print_dialog':
        return this.printDialog();
      case 'add_printer_via_dialog':
        return this.addPrinterViaDialog();
      case 'configure_printer_via_dialog':
        return this.configurePrinter(textArg(args, 'printerId', 'printer_id'));
      case 'check_update':
        return { available: false, version: '', force_update: false };
      case 'download_and_install_update':
      case 'restart_app':
        return null;
      default:
        throw `Unknown mock command: ${cmd}`;
    }
  }

  private emitPrinters(withStatusEvent: boolean): void {
    if (withStatusEvent) this.emit('printer-status-updated', copy(this.printers));
    this.emit('printers-updated', copy(this.printers));
  }

  private emitJob(job: PrintJob): void {
    this.emit('print-job-updated', copy(job));
    this.emit('queue-updated', copy(this.queue));
  }

  private findJob(id: string): PrintJob | undefined {
    return this.queue.find((j) => j.id === id);
  }

  private savePrinter(printer: ConfiguredPrinter): void {
    if (typeof printer !== 'object' || printer === null) return;
    const saved = copy(printer);
    const index = this.printers.findIndex((p) => p.id === saved.id);
    if (index >= 0) this.printers[index] = saved;
    else this.printers.push(saved);
    this.emitPrinters(true);
  }

  private saveSettings(settings: AppSettings): void {
    if (typeof settings !== 'object' || settings === null) return;
    this.settings = copy(settings);
    try {
      window.localStorage.setItem(LOCALE_STORAGE_KEY, this.settings.language || 'en');
    } catch {
      // Nothing else of the mock is stored either.
    }
    this.emit('server-status-changed', this.buildStatus());
  }

  private testPrint(printerId: string): string {
    const printer = this.printers.find((p) => p.id === printerId || p.system_name === printerId);
    const alias = printer ? printer.alias : printerId;
    const now = nowIso();
    const job: PrintJob = {
      id: `job-test-${1000 + Math.floor(Math.random() * 9000)}`,
      client_ip: '127.0.0.1 (UI Test)',
      filename: 'calibration-test-grid.png',
      copies: 1,
      target_printer: alias,
      assigned_printer: alias,
      cut_mode: printer ? printer.cut_mode : this.settings.auto_cut_mode,
      status: 'pending',
      created_at: now,
      updated_at: now,
      retry_count: 0,
    };
    this.queue.unshift(job);
    this.emit('print-job-received', copy(job));
    this.emit('queue-updated', copy(this.queue));
    this.runJob(job.id, TEST_PRINT_SPOOL_DELAY_MS, () => {
      const counted = printer && this.printers.find((p) => p.id === printer.id);
      if (!counted) return;
      counted.total_printed_count = (counted.total_printed_count ?? 0) + 1;
      this.emit('printer-status-updated', copy(this.printers));
    });
    return `Test print successfully spooled to printer '${alias}'`;
  }

  private retryJob(jobId: string): void {
    const job = this.findJob(jobId);
    if (!job) return;
    job.status = 'pending';
    job.error_message = null;
    job.completed_at = null;
    job.retry_count += 1;
    job.updated_at = nowIso();
    this.emitJob(job);
    this.runJob(job.id, RETRY_SPOOL_DELAY_MS, () => {});
  }

  /** pending -> spooling -> completed, each step only while the job is where the step expects. */
  private runJob(jobId: string, spoolDelayMs: number, onCompleted: () => void): void {
    setTimeout(() => {
      const job = this.findJob(jobId);
      if (job?.status !== 'pending') return;
      job.status = 'spooling';
      job.updated_at = nowIso();
      this.emitJob(job);
      setTimeout(() => {
        const spooled = this.findJob(jobId);
        if (spooled?.status !== 'spooling') return;
        spooled.status = 'completed';
        spooled.updated_at = nowIso();
        spooled.completed_at = spooled.updated_at;
        onCompleted();
        this.emitJob(spooled);
      }, COMPLETE_DELAY_MS);
    }, spoolDelayMs);
  }

  private cancelJob(jobId: string): void {
    const job = this.findJob(jobId);
    if (!job || job.status === 'completed') return;
    job.status = 'cancelled';
    job.updated_at = nowIso();
    this.emitJob(job);
  }

  private openPreferences(printerName: string): void {
    this.logActivity(`Opening driver preferences for '${printerName}'...`);
    setTimeout(() => this.logActivity('Printer settings saved'), PREFERENCES_SAVED_DELAY_MS);
  }

  private printDialog() {
    const name = this.systemPrinters[0]?.system_name ?? '';
    this.logActivity('Opening Windows Print Dialog...');
    this.logActivity(`Selected printer from dialog: '${name}'`);
    return { printer_name: name, copies: 1, paper_size: 'Auto', orientation: 'portrait' };
  }

  private addPrinterViaDialog(): ConfiguredPrinter {
    const used = new Set(this.printers.map((p) => p.system_name));
    const picked =
      this.systemPrinters.find((s) => !used.has(s.system_name)) ??
      (this.systemPrinters[this.printers.length % this.systemPrinters.length] as SystemPrinter);
    const n = this.printers.length + 1;
    const alias = n === 1 ? 'Default Printer' : n === 2 ? 'Second Printer' : `Printer ${n}`;
    const printer: ConfiguredPrinter = {
      id: `p-slot-${Date.now()}`,
      system_name: picked.system_name,
      alias,
      is_online: picked.is_online,
      is_ready: picked.is_online,
      status: picked.is_online ? 'ready' : 'offline',
      paper_status: 'OK',
      ribbon_status: 'OK',
      paper_size: 'Auto',
      cut_mode: 'none',
      active_jobs: 0,
      enabled: true,
      is_default: this.printers.length === 0,
      total_printed_count: 0,
      last_seen: nowIso(),
      ticket_path: null,
    };
    this.printers.push(printer);
    this.emitPrinters(false);
    return copy(printer);
  }

  private configurePrinter(printerId: string): ConfiguredPrinter | null {
    const printer = this.printers.find((p) => p.id === printerId);
    if (!printer) return null;
    printer.last_seen = nowIso();
    this.emitPrinters(false);
    return copy(printer);
  }
}
