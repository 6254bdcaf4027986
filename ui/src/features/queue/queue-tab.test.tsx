import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { job } from '../../test/fixtures';
import { QueueTab, type QueueTabProps } from './queue-tab';

const done = () => Promise.resolve();
const show = (props: Partial<QueueTabProps> = {}) =>
  render(<QueueTab queue={[]} onRetryJob={done} onCancelJob={done} onClearCompleted={done} onClearFailed={done} {...props} />);

/** A handler that finishes only when the test says so. */
function held() {
  let finish: () => void = () => {};
  const handler = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
  return { handler, finish: () => act(() => finish()) };
}

const row = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;

describe('the history screen', () => {
  it('with no jobs: every count 0, both clear buttons disabled, the empty text', () => {
    show();
    for (const name of ['All (0)', 'Active (0)', 'Completed (0)', 'Failed (0)']) expect(screen.getByRole('button', { name })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Clear Failed (0)' })).toBeDisabled();
    expect(screen.getByTitle('Remove completed and cancelled jobs')).toBeDisabled();
    expect(screen.getByText('No print history yet. Photos printed from Tavrin will appear here.')).toBeInTheDocument();
  });

  it('offers Retry, Cancel or nothing by status, and shows retries, errors and automatic routing', () => {
    show({
      queue: [
        job('j-spool', { status: 'spooling', assigned_printer: null }),
        job('j-done'),
        job('j-cancel', { status: 'cancelled' }),
        job('j-fail', { status: 'failed', retry_count: 2, error_message: 'Ribbon <empty>' }),
      ],
    });
    expect(within(row('j-spool')).getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
    expect(within(row('j-spool')).getByText('Auto-routed')).toBeInTheDocument();
    expect(within(row('j-done')).queryByRole('button')).toBeNull();
    expect(within(row('j-cancel')).getByRole('button', { name: 'Retry' })).toBeInTheDocument();
    expect(within(row('j-fail')).getByText('(R2)')).toBeInTheDocument();
    expect(within(row('j-fail')).getByText('Ribbon <empty>')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Clear Failed (1)' })).toBeEnabled();
  });

  it('filters and searches, and says so when nothing matches a non-empty list', async () => {
    show({ queue: [job('j-1', { status: 'pending' }), job('j-2', { client_ip: '10.1.2.3' })] });
    await userEvent.click(screen.getByRole('button', { name: 'Active (1)' }));
    expect(screen.getByRole('button', { name: 'Active (1)' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByText('j-2')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'All (2)' }));
    await userEvent.type(screen.getByRole('searchbox'), '10.1.2');
    expect(screen.queryByText('j-1')).toBeNull();
    expect(screen.getByText('j-2')).toBeInTheDocument();
    await userEvent.type(screen.getByRole('searchbox'), 'x');
    expect(screen.getByText('No jobs match this filter.')).toBeInTheDocument();
  });

  it('marks the job whose action runs, and clears the mark when it ends', async () => {
    const retry = held();
    show({ queue: [job('j-fail', { status: 'failed' }), job('j-other', { status: 'failed' })], onRetryJob: retry.handler });
    await userEvent.click(within(row('j-fail')).getByRole('button', { name: 'Retry' }));
    expect(retry.handler).toHaveBeenCalledWith('j-fail');
    expect(within(row('j-fail')).getByRole('button', { name: 'Retry' })).toBeDisabled();
    expect(within(row('j-other')).getByRole('button', { name: 'Retry' })).toBeEnabled();
    await retry.finish();
    expect(within(row('j-fail')).getByRole('button', { name: 'Retry' })).toBeEnabled();
  });

  it('runs the two clears side by side, each disabled while it runs', async () => {
    const clearFailed = held();
    const clearHistory = held();
    show({ queue: [job('j-1', { status: 'failed' }), job('j-2')], onClearFailed: clearFailed.handler, onClearCompleted: clearHistory.handler });
    await userEvent.click(screen.getByRole('button', { name: 'Clear Failed (1)' }));
    await userEvent.click(screen.getByTitle('Remove completed and cancelled jobs'));
    expect(screen.getByRole('button', { name: 'Clear Failed (1)' })).toBeDisabled();
    expect(screen.getByTitle('Remove completed and cancelled jobs')).toBeDisabled();
    await clearFailed.finish();
    expect(screen.getByRole('button', { name: 'Clear Failed (1)' })).toBeEnabled();
    expect(screen.getByTitle('Remove completed and cancelled jobs')).toBeDisabled();
    await clearHistory.finish();
    expect(clearFailed.handler).toHaveBeenCalledOnce();
  });
});
