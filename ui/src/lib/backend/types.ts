// The records that the desktop program's commands answer and its events carry, as JSON.

export type JobStatus = 'pending' | 'spooling' | 'completed' | 'failed' | 'cancelled';
export type PrinterState =
  | 'ready'
  | 'busy'
  | 'printing'
  | 'paper_out'
  | 'ribbon_out'
  | 'cover_open'
  | 'offline'
  | 'error';
export type CutMode = 'none' | '2-strip' | '4x6';
export type RoutingStrategy = 'targeted' | 'round_robin' | 'least_busy' | 'failover' | 'broadcast';

export interface PrintJob {
  id: string;
  client_ip: string;
  filename: string;
  copies: number;
  target_printer?: string | null;
  assigned_printer?: string | null;
  cut_mode: CutMode;
  status: JobStatus;
  created_at: string;
  updated_at: string;
  completed_at?: string | null;
  error_message?: string | null;
  retry_count: number;
}

export interface ConfiguredPrinter {
  id: string;
  system_name: string;
  alias: string;
  is_online: boolean;
  is_ready: boolean;
  status: PrinterState;
  paper_status: string;
  ribbon_status: string;
  paper_size: string;
  cut_mode: CutMode;
  active_jobs: number;
  enabled: boolean;
  is_default: boolean;
  total_printed_count?: number | null;
  last_seen?: string | null;
  ticket_path?: string | null;
}

export interface SystemPrinter {
  system_name: string;
  is_default: boolean;
  is_online: boolean;
  driver_name?: string | null;
  port_name?: string | null;
}

export interface ActivityEntry {
  id: string;
  timestamp: string;
  message: string;
  level: string;
}

export interface AppSettings {
  port: number;
  auto_start_server: boolean;
  enable_mdns: boolean;
  mdns_service_name: string;
  default_routing_strategy: RoutingStrategy;
  auto_cut_mode: CutMode;
  default_copies: number;
  poll_interval_secs: number;
  dark_mode: boolean;
  language: string;
}

export interface ServerStatus {
  is_running: boolean;
  port: number;
  https_port: number | null;
  https_active: boolean;
  ip: string;
  server_name: string;
  version: string;
  mdns_active: boolean;
  active_printers: number;
  queue_length: number;
  computer_name: string;
  connected_clients: number;
  total_prints: number;
  last_printed_thumbnail?: string | null;
  uptime_seconds?: number | null;
}

export interface PrintDialogResult {
  printer_name: string;
  copies: number;
  paper_size?: string;
  orientation?: string;
  devmode_base64?: string;
}

export interface UpdateCheckResult {
  available: boolean;
  version?: string;
  force_update: boolean;
}

export interface UpdateProgress {
  downloaded: number;
  progress?: number;
  total: number | null;
}

export interface UpdateFinished {
  success: boolean;
  error?: string;
}
