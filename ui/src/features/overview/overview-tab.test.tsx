import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { activity, job, printer } from '../../test/fixtures';
import { clockTime } from '../../lib/time-format';
import { OverviewTab, type OverviewTabProps } from './overview-tab';

const show = (props: Partial<OverviewTabProps> = {}) =>
  render(<OverviewTab printers={[]} queue={[]} onNavigateTab={() => {}} {...props} />);

describe('the dashboard', () => {
  it.each([
    ['an empty pool', [], '0', '/ 0 active'],
    [
      'ready, printing, busy and a disabled ready printer',
      [printer('a'), printer('b', { status: 'printing' }), printer('c', { status: 'busy' }), printer('d', { enabled: false })],
      '1',
      '/ 4 active',
    ],
  ])('counts the enabled ready printers of %s', (_, printers, ready, total) => {
    show({ printers });
    expect(screen.getByTestId('ready-printers')).toHaveTextContent(ready);
    expect(screen.getByText(total)).toBeInTheDocument();
  });

  it.each([
    [0, '3'],
    [5, '5'],
  ])('shows total prints %i as %s with three completed jobs listed', (totalPrints, shown) => {
    show({ totalPrints, queue: [job('1'), job('2'), job('3'), job('4', { status: 'failed' })] });
    expect(screen.getByTestId('total-prints')).toHaveTextContent(shown);
  });

  it('lists the first five jobs, a badge and a pink border for failed ones only, the creation time without a completion', () => {
    const queue = [
      job('j1', { status: 'failed' }),
      job('j2', { status: 'pending', completed_at: null, assigned_printer: null }),
      job('j3', { status: 'cancelled' }),
      job('j4'),
      job('j5'),
      job('j6'),
      job('j7'),
    ];
    show({ queue });
    const rows = within(screen.getByRole('list')).getAllByRole('listitem');
    expect(rows.map((row) => within(row).getByText(/\.jpg$/).textContent)).toEqual(['j1.jpg', 'j2.jpg', 'j3.jpg', 'j4.jpg', 'j5.jpg']);
    expect(within(rows[0] as HTMLElement).getByText('Failed')).toBeInTheDocument();
    expect(rows[0]).toHaveAttribute('data-failed', 'true');
    expect(within(rows[1] as HTMLElement).queryByText('Pending')).toBeNull();
    expect(within(rows[2] as HTMLElement).queryByText('Cancelled')).toBeNull();
    expect(rows[1]).toHaveTextContent('Auto');
    expect(rows[1]).toHaveTextContent(clockTime('2026-03-01T10:15:30Z'));
    expect(rows[0]).toHaveTextContent(clockTime('2026-03-01T10:16:00Z'));
  });

  it('colours log lines by level and tags an empty level "info"', () => {
    show({
      activityLogs: [
        activity('1', { level: 'warn' }),
        activity('2', { level: 'error' }),
        activity('3', { level: 'success' }),
        activity('4', { level: '', message: '<script>x</script>' }),
      ],
    });
    const lines = within(screen.getByRole('log')).getAllByText(/^message|<script>/).map((node) => node.parentElement as HTMLElement);
    expect(lines.map((line) => line.dataset.level)).toEqual(['warn', 'error', 'info', 'info']);
    expect(lines[3]).toHaveTextContent('info <script>x</script>');
  });

  it('shows the snapshot box with and without a photo, and navigates from the fleet card and the history link', async () => {
    const onNavigateTab = vi.fn();
    const { rerender } = show({ onNavigateTab });
    expect(screen.getByText('Nothing printed yet')).toBeInTheDocument();
    expect(screen.getByText('Ready for the next session')).toBeInTheDocument();
    expect(screen.getByText('No print jobs yet')).toBeInTheDocument();
    expect(screen.getByText('No activity yet')).toBeInTheDocument();
    rerender(<OverviewTab printers={[]} queue={[]} onNavigateTab={onNavigateTab} lastPrintedPhoto="data:image/png;base64,AA" />);
    expect(screen.getByRole('img', { name: 'Last printed photo' })).toHaveAttribute('src', 'data:image/png;base64,AA');
    expect(screen.getByText('Photo sent to the printer')).toBeInTheDocument();
    expect(screen.getByText('Colour and size checked by the calibration print')).toBeInTheDocument();
    await userEvent.click(screen.getByTitle('Open the printers tab'));
    await userEvent.click(screen.getByRole('button', { name: 'View full history' }));
    expect(onNavigateTab.mock.calls).toEqual([['printers'], ['queue']]);
  });
});
