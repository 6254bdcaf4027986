import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../lib/i18n/i18n-provider';
import type { AppSettings } from '../../lib/backend/types';
import { settings } from '../../test/fixtures';
import { SettingsTab } from './settings-tab';

const show = (stored: AppSettings | null, onSaveSettings = vi.fn(async (_: AppSettings) => true)) => {
  const view = render(
    <I18nProvider>
      <SettingsTab settings={stored} onSaveSettings={onSaveSettings} />
    </I18nProvider>,
  );
  return { ...view, onSaveSettings };
};

const copies = () => screen.getByRole('spinbutton');
const save = () => screen.getByRole('button', { name: /^(Save Changes|Saved)$/ });

describe('the settings screen', () => {
  it.each([
    ['in', 'id'],
    ['indonesian', 'id'],
    ['', 'en'],
    ['fr', 'en'],
  ])('shows the stored language %j as %j', (language, shown) => {
    show(settings({ language }));
    expect(screen.getByRole('combobox')).toHaveValue(shown);
  });

  it('sends the chosen strategy with the other nine fields as received, then reads "Saved"', async () => {
    const { onSaveSettings } = show(settings({ language: 'in' }));
    expect(save()).toHaveTextContent('Saved');
    await userEvent.click(screen.getByRole('radio', { name: /Automatic Failover/ }));
    expect(screen.getByRole('radio', { name: /Automatic Failover/ })).toHaveAttribute('aria-checked', 'true');
    expect(save()).toHaveTextContent('Save Changes');
    await userEvent.click(save());
    expect(onSaveSettings).toHaveBeenCalledWith(settings({ language: 'id', default_routing_strategy: 'failover' }));
    expect(save()).toHaveTextContent('Saved');
  });

  it('stays marked changed after a failed save, with the values as edited', async () => {
    const { onSaveSettings } = show(settings(), vi.fn(async () => false));
    await userEvent.clear(copies());
    await userEvent.type(copies(), '4');
    await userEvent.click(save());
    expect(onSaveSettings).toHaveBeenCalledOnce();
    expect(save()).toHaveTextContent('Save Changes');
    expect(copies()).toHaveValue(4);
  });

  it('shows the starting values while nothing was loaded, and cannot be saved then', async () => {
    window.localStorage.setItem('tavrinprint_locale', 'id');
    const { onSaveSettings } = show(null);
    expect(screen.getByRole('combobox')).toHaveValue('id');
    expect(copies()).toHaveValue(1);
    expect(screen.getByRole('radio', { name: /Paling Sedikit Antrean/ })).toHaveAttribute('aria-checked', 'true');
    const button = screen.getByRole('button', { name: 'Tersimpan' });
    expect(button).toBeDisabled();
    fireEvent.submit(button.closest('form') as HTMLFormElement);
    expect(onSaveSettings).not.toHaveBeenCalled();
  });

  it('stores an emptied copies field as 0 and the form check refuses 0, 11 and 2.5 but takes 1 and 10', async () => {
    show(settings());
    await userEvent.clear(copies());
    expect(copies()).toHaveValue(0);
    const field = copies() as HTMLInputElement;
    for (const [value, valid] of [['0', false], ['11', false], ['2.5', false], ['1', true], ['10', true]] as const) {
      fireEvent.change(field, { target: { value } });
      expect(field.checkValidity(), value).toBe(valid);
    }
  });

  it('loads the form afresh when the stored settings change, dropping the edits', async () => {
    const { rerender } = show(settings());
    await userEvent.click(screen.getByRole('radio', { name: /Broadcast Duplicate/ }));
    await act(async () =>
      rerender(
        <I18nProvider>
          <SettingsTab settings={settings({ default_copies: 12 })} onSaveSettings={async () => true} />
        </I18nProvider>,
      ),
    );
    expect(screen.getByRole('radio', { name: /Round-Robin/ })).toHaveAttribute('aria-checked', 'true');
    expect(copies()).toHaveValue(12);
    expect((copies() as HTMLInputElement).checkValidity()).toBe(false);
    expect(save()).toHaveTextContent('Saved');
  });
});
