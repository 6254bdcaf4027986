import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../lib/i18n/i18n-provider';
import { installFakeBridge, type Answer } from '../test/fake-bridge';
import { activity, job, printer, serverStatus, settings } from '../test/fixtures';
import { AppRoot } from './app-root';

const STARTUP = [
  'get_server_status',
  'list_printers',
  'list_system_printers',
  'get_queue',
  'get_settings',
  'get_computer_name',
  'get_connected_clients_count',
  'get_total_prints',
  'get_last_printed_photo',
  'get_activity_logs',
];

function shell(overrides: Record<string, Answer> = {}) {
  return installFakeBridge({
    get_server_status: () => serverStatus(),
    list_printers: () => [printer('a'), printer('b', { status: 'busy' })],
    list_system_printers: () => [],
    get_queue: () => [job('job-1'), job('job-2', { status: 'failed', error_message: 'Paper jam' })],
    get_settings: () => settings(),
    get_computer_name: () => 'BOOTH-7',
    get_connected_clients_count: () => 3,
    get_total_prints: () => 41,
    get_last_printed_photo: () => null,
    get_activity_logs: () => [activity('log-1', { message: 'Ready to print' })],
    'plugin:app|version': () => '2.4.0',
    check_update: () => ({ available: false, force_update: false }),
    retry_job: () => null,
    save_settings: () => null,
    'plugin:window|minimize': () => null,
    'plugin:window|toggle_maximize': () => null,
    'plugin:window|close': () => null,
    ...overrides,
  });
}

const renderRoot = () =>
  render(
    <I18nProvider>
      <AppRoot />
    </I18nProvider>,
  );

async function started() {
  const view = renderRoot();
  await screen.findByRole('tablist');
  return view;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the application root', () => {
  it('loads the ten values together, then asks the shell for its version and checks for an update', async () => {
    const fake = shell();
    renderRoot();
    expect(screen.getByText('Loading TavrinPrint Assistant...')).toBeInTheDocument();
    await screen.findByRole('tab', { name: 'Printers (2)' });
    expect(fake.names().slice(0, 10).sort()).toEqual([...STARTUP].sort());
    await waitFor(() => expect(fake.names()).toContain('check_update'));
    expect(fake.names().indexOf('plugin:app|version')).toBeLessThan(fake.names().indexOf('check_update'));
    expect(screen.getByText('v2.4.0')).toBeInTheDocument();
    expect(screen.getByText('BOOTH-7')).toBeInTheDocument();
    expect(screen.getByTestId('connected-clients')).toHaveTextContent('3');
    expect(screen.getByTestId('total-prints')).toHaveTextContent('41');
    expect(screen.getByRole('tab', { name: 'Dashboard' })).toHaveAttribute('aria-selected', 'true');
    // Nothing is polled: no command is asked again later.
    expect(fake.names().filter((name) => name === 'get_queue')).toHaveLength(1);
  });

  it('takes nothing of the batch when one request fails, and keeps the stored language', async () => {
    window.localStorage.setItem('tavrinprint_locale', 'id');
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell({ get_total_prints: () => Promise.reject('database is locked'), get_settings: () => settings({ language: 'en' }) });
    await started();
    expect(consoleError).toHaveBeenCalledWith('Failed to load initial assistant state:', 'database is locked');
    expect(screen.getByRole('tab', { name: 'Printer (0)' })).toBeInTheDocument();
    expect(screen.getByText('BOOTH-PC')).toBeInTheDocument();
    expect(screen.getByText('Belum ada tugas cetak')).toBeInTheDocument();
    expect(screen.getByTestId('connected-clients')).toHaveTextContent('0');
  });

  it.each([['in'], ['  InDonesian ']])('applies the stored language %j and words the first log entry in it', async (language) => {
    shell({ get_settings: () => settings({ language }), get_activity_logs: () => [] });
    await started();
    expect(document.documentElement.lang).toBe('id');
    expect(window.localStorage.getItem('tavrinprint_locale')).toBe('id');
    const log = screen.getByRole('log');
    expect(within(log).getByText('TavrinPrint Assistant siap digunakan. Siap mencetak.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('tab', { name: 'Pengaturan' }));
    expect(screen.getByRole('combobox')).toHaveValue('id');
  });

  it('follows the events: lists replaced whole, log entries appended, empty host names ignored', async () => {
    const fake = shell();
    await started();
    act(() => fake.deliver('printer-status-updated', [printer('c')]));
    expect(screen.getByRole('tab', { name: 'Printers (1)' })).toBeInTheDocument();
    act(() => fake.deliver('queue-updated', [job('job-9', { filename: 'booth-<b>9</b>.jpg', status: 'held' as never })]));
    expect(screen.getByText('booth-<b>9</b>.jpg')).toBeInTheDocument();
    expect(screen.queryByText('job-1.jpg')).toBeNull();
    expect(document.querySelector('main b')).toBeNull();
    act(() => fake.deliver('activity-log', activity('log-2', { message: 'Client connected', level: 'warn' })));
    expect(within(screen.getByRole('log')).getByText('Client connected')).toBeInTheDocument();
    act(() => fake.deliver('server-status-changed', serverStatus({ computer_name: '', connected_clients: 7 })));
    expect(screen.getByText('BOOTH-7')).toBeInTheDocument();
    expect(screen.getByTestId('connected-clients')).toHaveTextContent('7');
    act(() => fake.deliver('total-prints-updated', 99));
    expect(screen.getByTestId('total-prints')).toHaveTextContent('99');

    fake.answers.get_queue = () => [job('job-10', { filename: 'reread.jpg' })];
    act(() => fake.deliver('print-job-received', job('job-10')));
    expect(await screen.findByText('reread.jpg')).toBeInTheDocument();
  });

  it("shows a failed action's text as it came, and a success toast after the re-read", async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = shell({ retry_job: () => Promise.reject('Job job-2 is <not> retryable') });
    await started();
    await userEvent.click(screen.getByRole('tab', { name: 'History' }));
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    const failure = await screen.findByRole('alert');
    expect(failure).toHaveTextContent('Retry Failed');
    expect(failure).toHaveTextContent('Job job-2 is <not> retryable');
    expect(consoleError).toHaveBeenCalledWith('Failed to retry job:', 'Job job-2 is <not> retryable');

    fake.answers.retry_job = () => null;
    fake.answers.get_queue = () => [job('job-1'), job('job-2', { status: 'pending', retry_count: 1 })];
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Print job #job-2 re-queued')).toBeInTheDocument();
    expect(screen.getByText('(R1)')).toBeInTheDocument();
    expect(fake.names().filter((name) => name === 'get_queue')).toHaveLength(2);
  });

  it('reports a command that succeeded but whose re-read failed as failed, with the re-read\'s text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = shell({ clear_failed_jobs: () => null });
    await started();
    await userEvent.click(screen.getByRole('tab', { name: 'History' }));
    fake.answers.get_queue = () => Promise.reject('store closed');
    await userEvent.click(screen.getByRole('button', { name: 'Clear Failed (1)' }));
    const failure = await screen.findByRole('alert');
    expect(failure).toHaveTextContent('Clear Failed');
    expect(failure).toHaveTextContent('store closed');
    expect(screen.getByText('job-2.jpg')).toBeInTheDocument();
  });

  it('saves the settings in the new language, and words the toast in it', async () => {
    const fake = shell();
    await started();
    await userEvent.click(screen.getByRole('tab', { name: 'Settings' }));
    await userEvent.selectOptions(screen.getByRole('combobox'), 'id');
    expect(screen.getByRole('tab', { name: 'Settings' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(await screen.findByText('Pengaturan Disimpan')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Pengaturan' })).toBeInTheDocument();
    const saved = fake.calls.find(([cmd]) => cmd === 'save_settings')?.[1];
    expect(saved).toEqual({ settings: settings({ language: 'id' }) });
  });

  it('keeps the form marked changed and the language as it was after a failed save', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell({ save_settings: () => Promise.reject('settings file is read-only') });
    await started();
    await userEvent.click(screen.getByRole('tab', { name: 'Settings' }));
    await userEvent.selectOptions(screen.getByRole('combobox'), 'id');
    await userEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    const failure = await screen.findByRole('alert');
    expect(failure).toHaveTextContent('Settings Error');
    expect(failure).toHaveTextContent('settings file is read-only');
    expect(screen.getByRole('button', { name: 'Save Changes' })).toBeEnabled();
    expect(screen.getByRole('combobox')).toHaveValue('id');
    expect(document.documentElement.lang).toBe('en');
  });

  it('shows an offered update, its progress, and a failed download with its text or "Unknown error"', async () => {
    const fake = shell();
    await started();
    act(() => fake.deliver('update-available', { available: false, force_update: false, version: '9.9.9' }));
    expect(screen.queryByTitle(/Download and install update/)).toBeNull();
    act(() => fake.deliver('update-available', { available: true, force_update: false, version: '2.5.0' }));
    expect(screen.getByTitle('Download and install update v2.5.0')).toBeInTheDocument();
    act(() => fake.deliver('update-progress', { downloaded: 10, total: null }));
    expect(screen.getByText('Downloading 0%')).toBeInTheDocument();
    act(() => fake.deliver('update-progress', { downloaded: 10, total: 100, progress: 42 }));
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '42');
    act(() => fake.deliver('update-finished', { success: false, error: '' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Update FailedUnknown error');
    expect(screen.getByTitle('Download and install update v2.5.0')).toBeInTheDocument();
    act(() => fake.deliver('update-available', { available: false, force_update: true, version: '3.0.0' }));
    expect(screen.queryByTitle(/Download and install update/)).toBeNull();
  });

  it('asks the shell to minimise, maximise and close the window, closing a second time when the first fails', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    let closes = 0;
    const fake = shell({
      'plugin:window|close': () => (++closes === 1 ? Promise.reject('no web-view window') : null),
      'plugin:window|minimize': () => Promise.reject('not allowed'),
    });
    await started();
    await userEvent.click(screen.getByRole('button', { name: 'Maximize / Restore' }));
    await userEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    await userEvent.click(screen.getByRole('button', { name: 'Close TavrinPrint Assistant' }));
    await waitFor(() => expect(closes).toBe(2));
    expect(fake.calls.filter(([cmd]) => cmd.startsWith('plugin:window|'))).toEqual([
      ['plugin:window|toggle_maximize', { label: 'main' }],
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
    ]);
    expect(consoleError).toHaveBeenCalledWith('Error minimizing window:', 'not allowed');
    expect(consoleError).not.toHaveBeenCalledWith('Error closing window:', expect.anything());
  });

  it('ends every subscription when it goes away', async () => {
    const fake = shell();
    const view = await started();
    await waitFor(() => expect(fake.names()).toContain('check_update'));
    expect(fake.listening()).toBeGreaterThan(10);
    view.unmount();
    expect(fake.listening()).toBe(0);
  });

  it('outside the shell: version 0.1.0, no update check, window buttons that do nothing but close the browser window', async () => {
    const close = vi.spyOn(window, 'close').mockImplementation(() => {});
    await started();
    expect(screen.getByText('v0.1.0')).toBeInTheDocument();
    expect(screen.getByText('PHOTOBOOTH-PC')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    expect(close).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Close TavrinPrint Assistant' }));
    await waitFor(() => expect(close).toHaveBeenCalledOnce());
  });

  it("reports a test print with the command's sentence, and a failed one with its text and a console entry", async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = shell({ test_print: () => "Test print successfully spooled to printer 'Printer a'" });
    await started();
    await userEvent.click(screen.getByRole('tab', { name: 'Printers (2)' }));
    await userEvent.click(screen.getAllByRole('button', { name: 'Test Print' })[0] as HTMLElement);
    expect(await screen.findByRole('status')).toHaveTextContent("Test Print SentTest print successfully spooled to printer 'Printer a'");
    expect(fake.calls.find(([cmd]) => cmd === 'test_print')?.[1]).toEqual({ printerId: 'a' });

    fake.answers.test_print = () => Promise.reject('<b>Printer on fire</b>');
    await userEvent.click(screen.getAllByRole('button', { name: 'Test Print' })[0] as HTMLElement);
    expect(await screen.findByRole('alert')).toHaveTextContent('<b>Printer on fire</b>');
    expect(consoleError).toHaveBeenCalledWith('Failed to execute test print:', '<b>Printer on fire</b>');
  });

  it('marks the title bar as the drag region, but not its tabs and buttons', async () => {
    shell();
    await started();
    const header = screen.getByRole('banner');
    expect(header).toHaveAttribute('data-tavrin-drag-region');
    expect(screen.getByText('BOOTH-7').closest('[data-tavrin-drag-region]')).not.toBe(header);
    expect(screen.getByRole('tablist').closest('[data-tavrin-no-drag]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Minimize' }).closest('[data-tavrin-no-drag]')).not.toBeNull();
  });

  it('keeps the Connect, Add and About buttons inert until their dialogs exist', async () => {
    shell();
    await started();
    for (const name of ['Connect', 'Add', 'About Application']) {
      expect(screen.getByRole('button', { name })).toBeDisabled();
    }
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
