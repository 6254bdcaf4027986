import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../lib/i18n/i18n-provider';
import { CutModeBadge, JobStatusBadge, PrinterStatusBadge } from './status-badges';

const badge = (text: string) => screen.getByText(text);

describe('status badges', () => {
  it.each([
    ['ready', true, 'Ready', 'lime'],
    ['ready', false, 'Offline', 'gray'],
    ['offline', true, 'Offline', 'gray'],
    ['printing', true, 'Printing', 'blue'],
    ['busy', true, 'Busy', 'amber'],
    ['paper_out', true, 'Paper Out', 'pink'],
    ['ribbon_out', true, 'Ribbon Out', 'pink'],
    ['cover_open', true, 'Cover Open', 'pink'],
    ['error', true, 'Error', 'pink'],
    ['on_fire', true, 'Error', 'pink'],
    ['toString', true, 'Error', 'pink'],
  ])('printer %s (online %s) shows %s in %s', (status, isOnline, text, variant) => {
    render(<PrinterStatusBadge status={status} isOnline={isOnline} />);
    expect(badge(text)).toHaveAttribute('data-variant', variant);
    expect(badge(text)).toHaveClass('uppercase', 'rounded-full');
  });

  it.each([
    ['completed', 'Completed', 'lime'],
    ['spooling', 'Spooling', 'blue'],
    ['pending', 'Pending', 'amber'],
    ['failed', 'Failed', 'pink'],
    ['cancelled', 'Cancelled', 'gray'],
    ['held <b>x</b>', 'held <b>x</b>', 'gray'],
  ])('job %j shows %j in %s', (status, text, variant) => {
    render(<JobStatusBadge status={status} />);
    expect(badge(text)).toHaveAttribute('data-variant', variant);
  });

  it.each([
    ['2-strip', '2-Strip Cut', 'pink'],
    ['2x6', '2-Strip Cut', 'pink'],
    ['4x6', '4x6 Full', 'blue'],
    ['none', 'Standard', 'gray'],
    [undefined, 'Standard', 'gray'],
  ])('cut mode %j shows %j in %s', (mode, text, variant) => {
    render(<CutModeBadge mode={mode} />);
    expect(badge(text)).toHaveAttribute('data-variant', variant);
  });

  it('speak the current language', () => {
    window.localStorage.setItem('tavrinprint_locale', 'id');
    render(
      <I18nProvider>
        <JobStatusBadge status="pending" />
        <PrinterStatusBadge status="paper_out" isOnline />
      </I18nProvider>,
    );
    expect(badge('Menunggu')).toBeInTheDocument();
    expect(badge('Kertas Habis')).toBeInTheDocument();
  });
});
