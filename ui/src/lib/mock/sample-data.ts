import type { ActivityEntry, AppSettings, ConfiguredPrinter, PrintJob, SystemPrinter } from '../backend/types';

const iso = (ms: number) => new Date(ms).toISOString();

export const SAMPLE_COMPUTER_NAME = 'PHOTOBOOTH-PC';

export function samplePrinters(now: number): ConfiguredPrinter[] {
  return [
    {
      id: 'p-dnp-ds620',
      system_name: 'DNP DS620',
      alias: 'Default Printer',
      is_online: true,
      is_ready: true,
      status: 'ready',
      paper_status: 'OK (320 prints remaining)',
      ribbon_status: 'OK (85%)',
      paper_size: 'Auto',
      cut_mode: 'none',
      active_jobs: 0,
      enabled: true,
      is_default: true,
      total_printed_count: 142,
      last_seen: iso(now),
      ticket_path: null,
    },
  ];
}

export const SAMPLE_SYSTEM_PRINTERS: readonly SystemPrinter[] = [
  { system_name: 'DNP DS620', is_default: true, is_online: true, driver_name: 'DNP DS620 Driver v2.1', port_name: 'USB001' },
  { system_name: 'Citizen CX-02', is_default: false, is_online: true, driver_name: 'Citizen CX-02 Driver', port_name: 'USB002' },
  { system_name: 'HiTi P525L', is_default: false, is_online: false, driver_name: 'HiTi Photo Printer Driver', port_name: 'USB003' },
  {
    system_name: 'Microsoft Print to PDF',
    is_default: false,
    is_online: true,
    driver_name: 'Microsoft Print To PDF',
    port_name: 'PORTPROMPT:',
  },
];

/** Newest first, like the program's own job lists. */
export function sampleQueue(now: number): PrintJob[] {
  const job = (id: string, ip: string, filename: string, copies: number, printer: string, cut: PrintJob['cut_mode'], ageS: number): PrintJob => ({
    id,
    client_ip: ip,
    filename,
    copies,
    target_printer: null,
    assigned_printer: printer,
    cut_mode: cut,
    status: 'completed',
    created_at: iso(now - ageS * 1000),
    updated_at: iso(now - (ageS - 30) * 1000),
    completed_at: iso(now - (ageS - 30) * 1000),
    retry_count: 0,
  });
  return [
    job('job-mock-1002', '192.168.1.22', 'postcard-photo-002.jpg', 1, 'Secondary Citizen', '4x6', 60),
    job('job-mock-1001', '192.168.1.15', 'strip-photo-001.jpg', 2, 'Main Booth DNP', '2-strip', 120),
  ];
}

export function sampleSettings(language: string): AppSettings {
  return {
    port: 47821,
    auto_start_server: true,
    enable_mdns: true,
    mdns_service_name: 'TavrinPrint Assistant',
    default_routing_strategy: 'least_busy',
    auto_cut_mode: 'none',
    default_copies: 1,
    poll_interval_secs: 3,
    dark_mode: true,
    language,
  };
}

export function sampleActivity(now: number): ActivityEntry[] {
  return [{ id: 'log-init-1', timestamp: iso(now), message: 'Ready to print', level: 'info' }];
}
