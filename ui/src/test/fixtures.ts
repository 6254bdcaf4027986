import type { ActivityEntry, AppSettings, ConfiguredPrinter, PrintJob, ServerStatus } from '../lib/backend/types';

export function job(id: string, patch: Partial<PrintJob> = {}): PrintJob {
  return {
    id,
    client_ip: '192.168.1.20',
    filename: `${id}.jpg`,
    copies: 1,
    assigned_printer: 'Booth A',
    cut_mode: 'none',
    status: 'completed',
    created_at: '2026-03-01T10:15:30Z',
    updated_at: '2026-03-01T10:16:00Z',
    completed_at: '2026-03-01T10:16:00Z',
    retry_count: 0,
    ...patch,
  };
}

export function printer(id: string, patch: Partial<ConfiguredPrinter> = {}): ConfiguredPrinter {
  return {
    id,
    system_name: `SYS-${id}`,
    alias: `Printer ${id}`,
    is_online: true,
    is_ready: true,
    status: 'ready',
    paper_status: 'OK',
    ribbon_status: 'OK',
    paper_size: 'Auto',
    cut_mode: 'none',
    active_jobs: 0,
    enabled: true,
    is_default: false,
    ...patch,
  };
}

export function settings(patch: Partial<AppSettings> = {}): AppSettings {
  return {
    port: 50000,
    auto_start_server: false,
    enable_mdns: false,
    mdns_service_name: 'Booth Seven',
    default_routing_strategy: 'round_robin',
    auto_cut_mode: '2-strip',
    default_copies: 2,
    poll_interval_secs: 9,
    dark_mode: false,
    language: 'en',
    ...patch,
  };
}

export function serverStatus(patch: Partial<ServerStatus> = {}): ServerStatus {
  return {
    is_running: true,
    port: 47821,
    https_port: 47822,
    https_active: false,
    ip: '192.168.1.100',
    server_name: 'TavrinPrint Assistant',
    version: '0.1.0',
    mdns_active: true,
    active_printers: 1,
    queue_length: 0,
    computer_name: 'BOOTH-7',
    connected_clients: 2,
    total_prints: 40,
    last_printed_thumbnail: null,
    ...patch,
  };
}

export function activity(id: string, patch: Partial<ActivityEntry> = {}): ActivityEntry {
  return { id, timestamp: '2026-03-01T10:15:30Z', message: `message ${id}`, level: 'info', ...patch };
}
