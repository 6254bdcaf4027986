import type {
  ActivityEntry,
  AppSettings,
  ConfiguredPrinter,
  PrintDialogResult,
  PrintJob,
  ServerStatus,
  SystemPrinter,
  UpdateCheckResult,
  UpdateFinished,
  UpdateProgress,
} from './types';

type NoArgs = Record<string, never>;

/** Every command of the desktop program: its named arguments (camelCase keys) and its answer. */
export interface Commands {
  get_queue: { args: NoArgs; result: PrintJob[] };
  retry_job: { args: { jobId: string }; result: null };
  cancel_job: { args: { jobId: string }; result: null };
  clear_completed_jobs: { args: NoArgs; result: null };
  clear_failed_jobs: { args: NoArgs; result: null };
  get_settings: { args: NoArgs; result: AppSettings };
  save_settings: { args: { settings: AppSettings }; result: null };
  get_server_status: { args: NoArgs; result: ServerStatus };
  toggle_server: { args: { start: boolean }; result: ServerStatus };
  get_total_prints: { args: NoArgs; result: number };
  get_connected_clients_count: { args: NoArgs; result: number };
  get_computer_name: { args: NoArgs; result: string };
  get_activity_logs: { args: NoArgs; result: ActivityEntry[] };
  get_last_printed_photo: { args: NoArgs; result: string | null };
  list_printers: { args: NoArgs; result: ConfiguredPrinter[] };
  list_system_printers: { args: NoArgs; result: SystemPrinter[] };
  save_printer_config: { args: { printer: ConfiguredPrinter }; result: null };
  delete_printer_config: { args: { id: string }; result: null };
  test_print: { args: { printerId: string }; result: string };
  add_printer_via_dialog: { args: NoArgs; result: ConfiguredPrinter | null };
  configure_printer_via_dialog: { args: { printerId: string }; result: ConfiguredPrinter | null };
  show_printer_properties: { args: { printerName: string }; result: boolean };
  open_printer_properties: { args: { printerName: string }; result: null };
  show_print_dialog: { args: NoArgs; result: PrintDialogResult | null };
  check_update: { args: NoArgs; result: UpdateCheckResult };
  download_and_install_update: { args: NoArgs; result: null };
  restart_app: { args: NoArgs; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];

/** Every UI event with its payload; "printers-updated" is raised by the mock backend only. */
export interface Events {
  'server-status-changed': ServerStatus;
  'printer-status-updated': ConfiguredPrinter[];
  'printers-updated': ConfiguredPrinter[];
  'queue-updated': PrintJob[];
  'print-job-received': PrintJob;
  'print-job-updated': PrintJob;
  'activity-log': ActivityEntry;
  'last-print-updated': string;
  'connected-clients-changed': number;
  'total-prints-updated': number;
  'update-available': UpdateCheckResult;
  'update-progress': UpdateProgress;
  'update-finished': UpdateFinished;
}

export type EventName = keyof Events;
export type Unlisten = () => void;

/** The shell's own services that the UI uses (granted to the window `main`). */
export type ShellCommand =
  | 'plugin:app|version'
  | 'plugin:window|minimize'
  | 'plugin:window|toggle_maximize'
  | 'plugin:window|close';
