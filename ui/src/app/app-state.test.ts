import { describe, expect, it } from 'vitest';
import { activity, serverStatus, settings } from '../test/fixtures';
import {
  appendActivity,
  applyServerStatus,
  applyStartup,
  applyUpdateAvailable,
  initialAppState,
  type StartupAnswers,
} from './app-state';

const answers = (patch: Partial<Record<number, unknown>> = {}): StartupAnswers => {
  const base: unknown[] = [serverStatus(), [], [], [], settings({ language: ' IN ' }), 'BOOTH-7', 2, 5, 'data:image/png;base64,AA', [activity('a')]];
  for (const [index, value] of Object.entries(patch)) base[Number(index)] = value;
  return base as StartupAnswers;
};

describe('the root state', () => {
  it('takes the batch with the language normalised and an empty name or photo left at its initial value', () => {
    const state = applyStartup(initialAppState, answers({ 5: '', 8: '' }), new Date(0));
    expect(state.settings?.language).toBe('id');
    expect(state.settings?.port).toBe(50000);
    expect(state.hostName).toBe('BOOTH-PC');
    expect(state.lastPrintedPhoto).toBeNull();
    expect([state.connectedClients, state.totalPrints]).toEqual([2, 5]);
  });

  it('puts one entry in an empty log, worded in the settings language', () => {
    const state = applyStartup(initialAppState, answers({ 4: settings({ language: 'Indonesian' }), 9: [] }), new Date(Date.UTC(2026, 2, 1, 10)));
    expect(state.activityLogs).toEqual([
      { id: 'init-1', timestamp: '2026-03-01T10:00:00.000Z', message: 'TavrinPrint Assistant siap digunakan. Siap mencetak.', level: 'info' },
    ]);
  });

  it('takes a server status field by field, leaving out empty names and photos and counts that are not numbers', () => {
    const before = { ...initialAppState, hostName: 'BOOTH-7', lastPrintedPhoto: 'data:old', connectedClients: 4, totalPrints: 8 };
    const after = applyServerStatus(before, { ...serverStatus({ computer_name: '', last_printed_thumbnail: undefined }), connected_clients: null as never, total_prints: 9 });
    expect([after.hostName, after.lastPrintedPhoto, after.connectedClients, after.totalPrints]).toEqual(['BOOTH-7', 'data:old', 4, 9]);
    const named = applyServerStatus(before, serverStatus({ computer_name: 'BOOTH-8', last_printed_thumbnail: 'data:new' }));
    expect([named.hostName, named.lastPrintedPhoto]).toEqual(['BOOTH-8', 'data:new']);
  });

  it('keeps the newest 200 activity entries', () => {
    let logs = Array.from({ length: 200 }, (_, i) => activity(`e${i}`));
    logs = appendActivity(logs, activity('e200'));
    expect(logs).toHaveLength(200);
    expect(logs[0]?.id).toBe('e1');
    expect(logs.at(-1)?.id).toBe('e200');
  });

  it.each([
    [{ available: false, force_update: false, version: '2.0.0' }, false, false, ''],
    [{ available: true, force_update: false, version: '2.0.0' }, true, false, '2.0.0'],
    [{ available: false, force_update: true }, false, true, ''],
  ])('offers an update only when one is available or forced: %j', (result, available, forced, version) => {
    const state = applyUpdateAvailable(initialAppState, result);
    expect([state.updateAvailable, state.forceUpdate, state.updateVersion]).toEqual([available, forced, version]);
  });
});
