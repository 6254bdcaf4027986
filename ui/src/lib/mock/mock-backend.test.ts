import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EventName } from '../backend/schema';
import type { ConfiguredPrinter, PrintJob, ServerStatus } from '../backend/types';
import { MockBackend } from './mock-backend';

type Seen = Array<[EventName, unknown]>;

function record(mock: MockBackend, events: EventName[]): Seen {
  const seen: Seen = [];
  for (const event of events) mock.addListener(event, (payload) => seen.push([event, payload]));
  return seen;
}

const job = (mock: MockBackend, id: string) => mock.queue.find((j) => j.id === id) as PrintJob;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('MockBackend', () => {
  it('starts from the sample data, an hour into the server', () => {
    window.localStorage.setItem('tavrinprint_locale', 'in');
    const mock = new MockBackend();
    const status = mock.dispatch('get_server_status') as ServerStatus;
    expect(status).toMatchObject({
      is_running: true, port: 47821, https_port: 47822, https_active: true, ip: '192.168.1.100',
      server_name: 'TavrinPrint Assistant', version: '0.1.0-dev', mdns_active: true, active_printers: 1,
      queue_length: 0, connected_clients: 0, total_prints: 1, uptime_seconds: 3600,
    });
    expect((mock.dispatch('get_queue') as PrintJob[]).map((j) => j.id)).toEqual(['job-mock-1002', 'job-mock-1001']);
    expect(mock.dispatch('get_settings')).toMatchObject({ language: 'in', auto_cut_mode: 'none' });
    expect(mock.dispatch('list_system_printers')).toHaveLength(4);
    expect(mock.dispatch('get_activity_logs')).toEqual([
      { id: 'log-init-1', timestamp: '2026-03-01T10:00:00.000Z', message: 'Ready to print', level: 'info' },
    ]);
    expect(mock.dispatch('get_last_printed_photo')).toBeNull();
  });

  it('acts out a test print: pending, spooling after 1 s, completed 1.5 s later, counted on its printer', () => {
    const mock = new MockBackend();
    const seen = record(mock, ['print-job-received', 'print-job-updated', 'queue-updated', 'printer-status-updated']);
    expect(mock.dispatch('test_print', { printerId: 'DNP DS620' })).toBe(
      "Test print successfully spooled to printer 'Default Printer'",
    );
    const test = mock.queue[0] as PrintJob;
    expect(test).toMatchObject({
      client_ip: '127.0.0.1 (UI Test)', filename: 'calibration-test-grid.png', copies: 1,
      target_printer: 'Default Printer', assigned_printer: 'Default Printer', cut_mode: 'none', status: 'pending',
    });
    expect(test.id).toMatch(/^job-test-[1-9]\d{3}$/);
    expect(seen.map(([event]) => event)).toEqual(['print-job-received', 'queue-updated']);

    vi.advanceTimersByTime(999);
    expect(test.status).toBe('pending');
    vi.advanceTimersByTime(1);
    expect(test.status).toBe('spooling');
    vi.advanceTimersByTime(1500);
    expect(test.status).toBe('completed');
    expect(test.completed_at).toBe('2026-03-01T10:00:02.500Z');
    expect(mock.printers[0]?.total_printed_count).toBe(143);
    expect(seen.map(([event]) => event)).toEqual([
      'print-job-received', 'queue-updated',
      'print-job-updated', 'queue-updated',
      'printer-status-updated', 'print-job-updated', 'queue-updated',
    ]);
    expect(mock.dispatch('get_total_prints')).toBe(1);
    expect(mock.activityLogs).toHaveLength(1);
  });

  it('leaves a test print cancelled in its first second cancelled, and its printer uncounted', () => {
    const mock = new MockBackend();
    mock.dispatch('test_print', { printer_id: 'p-dnp-ds620' });
    const id = (mock.queue[0] as PrintJob).id;
    vi.advanceTimersByTime(500);
    mock.dispatch('cancel_job', { jobId: id });
    vi.advanceTimersByTime(5000);
    expect(job(mock, id).status).toBe('cancelled');
    expect(mock.printers[0]?.total_printed_count).toBe(142);
  });

  it('prints a test for a name no printer has under that name, with the default cut mode', () => {
    const mock = new MockBackend();
    mock.settings.auto_cut_mode = '4x6';
    expect(mock.dispatch('test_print', { printerId: 'Ghost' })).toBe("Test print successfully spooled to printer 'Ghost'");
    vi.advanceTimersByTime(2500);
    expect(mock.queue[0]).toMatchObject({ target_printer: 'Ghost', assigned_printer: 'Ghost', cut_mode: '4x6', status: 'completed' });
    expect(mock.printers[0]?.total_printed_count).toBe(142);
  });

  it('runs a retried completed job through again with its retry count raised', () => {
    const mock = new MockBackend();
    mock.dispatch('retry_job', { job_id: 'job-mock-1001' });
    expect(job(mock, 'job-mock-1001')).toMatchObject({ status: 'pending', retry_count: 1, completed_at: null, error_message: null });
    vi.advanceTimersByTime(800);
    expect(job(mock, 'job-mock-1001').status).toBe('spooling');
    vi.advanceTimersByTime(1500);
    expect(job(mock, 'job-mock-1001').status).toBe('completed');
    mock.dispatch('retry_job', { jobId: 'nope' });
  });

  it('cancels only jobs that are not completed, and clears finished and failed jobs with one queue event each', () => {
    const mock = new MockBackend();
    const seen = record(mock, ['print-job-updated', 'queue-updated']);
    mock.dispatch('cancel_job', { jobId: 'job-mock-1001' });
    expect(seen).toHaveLength(0);
    mock.queue.push({ ...job(mock, 'job-mock-1001'), id: 'job-failed', status: 'failed' });
    mock.dispatch('clear_completed_jobs');
    expect(mock.queue.map((j) => j.id)).toEqual(['job-failed']);
    mock.dispatch('clear_failed_jobs');
    expect(mock.queue).toEqual([]);
    expect(seen.map(([event]) => event)).toEqual(['queue-updated', 'queue-updated']);
  });

  it('adds printers through the dialog, taking unused system printers, then the one at the pool size modulo four', () => {
    const mock = new MockBackend();
    const seen = record(mock, ['printers-updated', 'printer-status-updated']);
    const added: ConfiguredPrinter[] = [];
    for (let i = 0; i < 4; i += 1) {
      vi.advanceTimersByTime(1);
      added.push(mock.dispatch('add_printer_via_dialog') as ConfiguredPrinter);
    }
    expect(added.map((p) => [p.system_name, p.alias])).toEqual([
      ['Citizen CX-02', 'Second Printer'],
      ['HiTi P525L', 'Printer 3'],
      ['Microsoft Print to PDF', 'Printer 4'],
      ['DNP DS620', 'Printer 5'],
    ]);
    expect(added[1]).toMatchObject({ is_online: false, is_ready: false, status: 'offline', is_default: false });
    expect(new Set(added.map((p) => p.id)).size).toBe(4);
    expect(seen.every(([event]) => event === 'printers-updated')).toBe(true);

    mock.printers = [];
    expect(mock.dispatch('add_printer_via_dialog')).toMatchObject({ alias: 'Default Printer', is_default: true, system_name: 'DNP DS620' });
  });

  it('saves and deletes printers by id and raises both printer events', () => {
    const mock = new MockBackend();
    const seen = record(mock, ['printer-status-updated', 'printers-updated']);
    const edited = { ...(mock.printers[0] as ConfiguredPrinter), alias: 'Booth A' };
    mock.dispatch('save_printer_config', { printer: edited });
    mock.dispatch('save_printer_config', { printer: { ...edited, id: 'p-2' } });
    expect(mock.printers.map((p) => [p.id, p.alias])).toEqual([['p-dnp-ds620', 'Booth A'], ['p-2', 'Booth A']]);
    mock.dispatch('delete_printer_config', { id: 'p-dnp-ds620' });
    expect(mock.printers.map((p) => [p.id, p.is_default])).toEqual([['p-2', true]]);
    expect(seen.map(([event]) => event)).toEqual([
      'printer-status-updated', 'printers-updated', 'printer-status-updated', 'printers-updated',
      'printer-status-updated', 'printers-updated',
    ]);
    expect(mock.dispatch('configure_printer_via_dialog', { printerId: 'nope' })).toBeNull();
  });

  it('keeps at most 200 activity entries, dropping the oldest', () => {
    const mock = new MockBackend();
    for (let i = 1; i <= 200; i += 1) mock.logActivity(`entry ${i}`);
    expect(mock.activityLogs).toHaveLength(200);
    expect(mock.activityLogs[0]?.message).toBe('entry 1');
    expect(mock.activityLogs[199]?.id).toMatch(/^log-\d+-[0-9a-z]{0,5}$/);
  });

  it('logs the driver preferences and the print dialog as activity', () => {
    const mock = new MockBackend();
    expect(mock.dispatch('show_printer_properties', { printer_name: 'DNP DS620' })).toBe(true);
    expect(mock.dispatch('show_print_dialog')).toEqual({ printer_name: 'DNP DS620', copies: 1, paper_size: 'Auto', orientation: 'portrait' });
    vi.advanceTimersByTime(800);
    expect(mock.activityLogs.slice(1).map((e) => e.message)).toEqual([
      "Opening driver preferences for 'DNP DS620'...",
      'Opening Windows Print Dialog...',
      "Selected printer from dialog: 'DNP DS620'",
      'Printer settings saved',
    ]);
  });

  it('stops the server without uptime, and stores the saved language or "en"', () => {
    const mock = new MockBackend();
    const seen = record(mock, ['server-status-changed']);
    const stopped = mock.dispatch('toggle_server', { start: false }) as ServerStatus;
    expect(stopped).toMatchObject({ is_running: false, https_active: false, mdns_active: false });
    expect('uptime_seconds' in stopped).toBe(false);
    mock.dispatch('save_settings', { settings: { ...mock.settings, language: 'id' } });
    expect(window.localStorage.getItem('tavrinprint_locale')).toBe('id');
    mock.dispatch('save_settings', { settings: { ...mock.settings, language: '' } });
    expect(window.localStorage.getItem('tavrinprint_locale')).toBe('en');
    expect(seen).toHaveLength(3);
    expect(mock.dispatch('check_update')).toEqual({ available: false, version: '', force_update: false });
  });

  it('keeps calling listeners when one of them throws, and reports it in the console', () => {
    const mock = new MockBackend();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    mock.addListener('queue-updated', () => {
      throw new Error('boom');
    });
    mock.addListener('queue-updated', after);
    mock.dispatch('clear_failed_jobs');
    expect(after).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]?.[0]).toBe('[MockBackend] Error in event listener for queue-updated:');
  });
});
