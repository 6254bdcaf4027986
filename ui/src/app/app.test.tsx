import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { mockBackend } from '../lib/backend/backend';
import type { PrintJob } from '../lib/backend/types';
import { I18nProvider } from '../lib/i18n/i18n-provider';
import { App } from './app';

const renderApp = () =>
  render(
    <I18nProvider>
      <App />
    </I18nProvider>,
  );

describe('the foundation page on the mock', () => {
  it('shows the loading text, then the pool and the jobs', async () => {
    renderApp();
    expect(screen.getByText('Loading TavrinPrint Assistant...')).toBeInTheDocument();
    expect(await screen.findByRole('heading', { name: 'Printers (1)' })).toBeInTheDocument();
    const printer = screen.getByRole('listitem', { name: 'Default Printer' });
    expect(within(printer).getByText('Ready')).toBeInTheDocument();
    expect(within(printer).getByText(/Auto \(Accept All Sizes\)/)).toBeInTheDocument();
    expect(screen.getByText('strip-photo-001.jpg')).toBeInTheDocument();
    expect(screen.getByText('PHOTOBOOTH-PC')).toBeInTheDocument();
  });

  it('renders hostile text from an event as text', async () => {
    renderApp();
    await screen.findByText('strip-photo-001.jpg');
    const hostile = '<img src=x onerror="window.__owned=1">';
    const sample = mockBackend.queue[0] as PrintJob;
    act(() =>
      mockBackend.emit('queue-updated', [{ ...sample, id: 'job-x', filename: hostile, client_ip: '"><script>1</script>', status: 'held' as never }]),
    );
    expect(screen.getByText(hostile)).toBeInTheDocument();
    expect(screen.getByText('"><script>1</script>')).toBeInTheDocument();
    expect(screen.getByText('held')).toBeInTheDocument();
    expect(document.querySelector('img[src="x"]')).toBeNull();
  });

  it('switches the language through the settings and keeps it stored', async () => {
    renderApp();
    await screen.findByText('strip-photo-001.jpg');
    await userEvent.selectOptions(screen.getByLabelText('Interface Language'), 'id');
    expect(await screen.findByRole('heading', { name: 'Riwayat Cetak' })).toBeInTheDocument();
    expect(screen.getAllByText('Selesai').length).toBeGreaterThan(0);
    expect(window.localStorage.getItem('tavrinprint_locale')).toBe('id');
    expect(mockBackend.settings.language).toBe('id');
    mockBackend.settings.language = 'en';
  });

  it('shows the sentence of a test print, and the error text of a failed one with a console entry', async () => {
    renderApp();
    await screen.findByText('strip-photo-001.jpg');
    await userEvent.click(screen.getByRole('button', { name: 'Test Print' }));
    expect(await screen.findByRole('status')).toHaveTextContent("Test print successfully spooled to printer 'Default Printer'");

    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const dispatch = mockBackend.dispatch;
    mockBackend.dispatch = () => {
      throw '<b>Printer on fire</b>';
    };
    await userEvent.click(screen.getByRole('button', { name: 'Test Print' }));
    mockBackend.dispatch = dispatch;
    expect(await screen.findByText('<b>Printer on fire</b>')).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith('Failed to execute test print:', '<b>Printer on fire</b>');
  });
});
