import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../lib/i18n/i18n-provider';
import { installFakeBridge } from '../test/fake-bridge';
import { printer } from '../test/fixtures';
import { initialAppState, type AppState } from './app-state';
import { useAppActions, type AppActions } from './use-app-actions';

const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider>{children}</I18nProvider>;

function setup() {
  let state: AppState = initialAppState;
  const setState = vi.fn((change: AppState | ((s: AppState) => AppState)) => {
    state = typeof change === 'function' ? change(state) : change;
  });
  const addToast = vi.fn((_title: string, _description?: string, _type?: string) => 'toast-1');
  const { result } = renderHook(() => useAppActions(setState, addToast), { wrapper });
  return { actions: () => result.current, addToast, state: () => state };
}

const added = printer('p9', { alias: 'Booth <A>', system_name: 'DNP DS620' });

type Case = [
  name: string,
  run: (a: AppActions) => Promise<unknown>,
  calls: string[],
  toast: [title: string, description: string, type: string],
  consoleText: string,
  failTitle: string,
];

const cases: Case[] = [
  [
    'add via the dialog',
    (a) => a.onAddPrinterClick(),
    ['add_printer_via_dialog', 'list_printers'],
    ['Printer Added', 'Booth <A> (DNP DS620) added via Windows Print Dialog', 'success'],
    'Failed to add printer via Windows dialog:',
    'Add Printer Failed',
  ],
  [
    'configure via the dialog',
    (a) => a.onConfigurePrinter('p9'),
    ['configure_printer_via_dialog', 'list_printers'],
    ['Printer Configured', 'Saved Windows configuration for Booth <A> (DNP DS620)', 'success'],
    'Failed to configure printer via Windows dialog:',
    'Configure Printer Failed',
  ],
  [
    'save a printer',
    (a) => a.onSavePrinter(added),
    ['save_printer_config', 'list_printers'],
    ['Printer Saved', 'Booth <A> configuration updated', 'success'],
    'Failed to save printer:',
    'Save Failed',
  ],
  [
    'remove a printer',
    (a) => a.onDeletePrinter('p9'),
    ['delete_printer_config', 'list_printers'],
    ['Printer Removed', 'The printer was removed from the pool', 'info'],
    'Failed to delete printer:',
    'Delete Failed',
  ],
  [
    'cancel a job',
    (a) => a.onCancelJob('job-7'),
    ['cancel_job', 'get_queue'],
    ['Job Cancelled', 'Print job #job-7 cancelled', 'warning'],
    'Failed to cancel job:',
    'Cancel Failed',
  ],
  [
    'clear finished jobs',
    (a) => a.onClearCompleted(),
    ['clear_completed_jobs', 'get_queue'],
    ['History Cleared', 'Completed and cancelled jobs were removed', 'info'],
    'Failed to clear history:',
    'Clear Failed',
  ],
];

describe("the root's actions", () => {
  it.each(cases)('%s: calls in order, re-reads, and reports success', async (_, run, calls, toast) => {
    const fake = installFakeBridge({
      add_printer_via_dialog: () => added,
      configure_printer_via_dialog: () => added,
      save_printer_config: () => null,
      delete_printer_config: () => null,
      cancel_job: () => null,
      clear_completed_jobs: () => null,
      list_printers: () => [added],
      get_queue: () => [],
    });
    const { actions, addToast, state } = setup();
    await act(() => run(actions()));
    expect(fake.names()).toEqual(calls);
    expect(addToast).toHaveBeenCalledWith(...toast);
    if (calls[1] === 'list_printers') expect(state().printers).toEqual([added]);
  });

  it.each(cases)('%s: a failure skips the rest and shows its text as it came', async (_, run, calls, _toast, consoleText, failTitle) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = installFakeBridge({ [calls[0] as string]: () => Promise.reject(`${calls[0]} said <no>`) });
    const { actions, addToast, state } = setup();
    await act(() => run(actions()));
    expect(fake.names()).toEqual([calls[0]]);
    expect(consoleError).toHaveBeenCalledWith(consoleText, `${calls[0]} said <no>`);
    expect(addToast).toHaveBeenCalledWith(failTitle, `${calls[0]} said <no>`, 'error');
    expect(state()).toBe(initialAppState);
  });

  it('says nothing and reads nothing when a system dialog is cancelled', async () => {
    const fake = installFakeBridge({ add_printer_via_dialog: () => null, configure_printer_via_dialog: () => null });
    const { actions, addToast } = setup();
    await act(() => actions().onAddPrinterClick());
    await act(() => actions().onConfigurePrinter('p9'));
    expect(fake.names()).toEqual(['add_printer_via_dialog', 'configure_printer_via_dialog']);
    expect(addToast).not.toHaveBeenCalled();
  });
});
