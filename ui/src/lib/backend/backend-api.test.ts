import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockBackend } from '../mock/mock-backend';
import { createBackendApi } from './backend-api';
import type { TavrinBridge } from './bridge';
import type { PrintJob } from './types';

/** A stand-in for the shell's page script: records calls, delivers events on demand. */
function fakeBridge(answers: Record<string, () => unknown> = {}) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  const bridge: TavrinBridge = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer();
    }),
    listen: vi.fn(async (event: string, callback: (payload: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)?.add(callback);
      return () => listeners.get(event)?.delete(callback);
    }),
  };
  const deliver = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  const count = () => [...listeners.values()].reduce((n, set) => n + set.size, 0);
  return { bridge, calls, deliver, count };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let mock: MockBackend;
let api: ReturnType<typeof createBackendApi>;

beforeEach(() => {
  mock = new MockBackend();
  api = createBackendApi(mock);
});

afterEach(() => {
  delete window.__TAVRIN_BRIDGE__;
});

describe('the backend client', () => {
  it('answers from the mock without the shell, and from a bridge defined later at the next call', async () => {
    expect(await api.getComputerName()).toBe('PHOTOBOOTH-PC');
    const shell = fakeBridge({ get_computer_name: () => 'BOOTH-7' });
    window.__TAVRIN_BRIDGE__ = shell.bridge;
    expect(await api.getComputerName()).toBe('BOOTH-7');
    delete window.__TAVRIN_BRIDGE__;
    expect(await api.getComputerName()).toBe('PHOTOBOOTH-PC');
  });

  it('sends one object of camelCase named arguments, empty for commands without any', async () => {
    const shell = fakeBridge({ retry_job: () => null, test_print: () => 'ok', show_print_dialog: () => null, get_queue: () => [] });
    window.__TAVRIN_BRIDGE__ = shell.bridge;
    await api.retryJob('job-1');
    await api.testPrint('p-1');
    await api.openPrintDialog();
    await api.getQueue();
    expect(shell.calls).toEqual([
      ['retry_job', { jobId: 'job-1' }],
      ['test_print', { printerId: 'p-1' }],
      ['show_print_dialog', {}],
      ['get_queue', {}],
    ]);
  });

  it("passes the shell's error on as the very string, with one console error naming the command", async () => {
    const shell = fakeBridge({ cancel_job: () => Promise.reject("Could not cancel job 'x': already completed or missing") });
    window.__TAVRIN_BRIDGE__ = shell.bridge;
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(api.cancelJob('x')).rejects.toBe("Could not cancel job 'x': already completed or missing");
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]?.join(' ')).toContain('cancel_job');
  });

  it("passes the mock's failure on as its text, with nothing in the console", async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    let thrown: unknown;
    try {
      mock.dispatch('get_queues', {});
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBe('Unknown mock command: get_queues');
    mock.dispatch = () => {
      throw 'Printer is on fire';
    };
    await expect(api.getQueue()).rejects.toBe('Printer is on fire');
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('hands a subscriber the payload alone, and an event before the subscription is not replayed', async () => {
    const shell = fakeBridge();
    window.__TAVRIN_BRIDGE__ = shell.bridge;
    const seen: number[] = [];
    shell.deliver('total-prints-updated', 1);
    const unlisten = await api.onTotalPrintsUpdated((n) => seen.push(n));
    shell.deliver('total-prints-updated', 2);
    unlisten();
    unlisten();
    shell.deliver('total-prints-updated', 3);
    expect(seen).toEqual([2]);
  });

  it('feeds both printer events to the printer subscriber', async () => {
    const seen: string[][] = [];
    await api.onPrinterStatusUpdated((list) => seen.push(list.map((p) => p.id)));
    await api.deletePrinterConfig('p-dnp-ds620');
    expect(seen).toEqual([[], []]);
  });

  it('answers job events with a fresh queue read, and its unsubscribe ends all three subscriptions', async () => {
    const queue: PrintJob[] = [];
    const shell = fakeBridge({ get_queue: () => queue });
    window.__TAVRIN_BRIDGE__ = shell.bridge;
    const seen: unknown[] = [];
    const unlisten = await api.onQueueUpdated((list) => seen.push(list));
    expect(shell.count()).toBe(3);

    shell.deliver('queue-updated', ['as it came']);
    shell.deliver('print-job-received', { id: 'ignored' });
    shell.deliver('print-job-updated', { id: 'ignored' });
    await flush();
    expect(seen).toEqual([['as it came'], queue, queue]);
    expect(shell.calls.map(([cmd]) => cmd)).toEqual(['get_queue', 'get_queue']);

    unlisten();
    expect(shell.count()).toBe(0);
    shell.deliver('print-job-updated', {});
    await flush();
    expect(shell.calls).toHaveLength(2);
  });

  it('skips the callback when a re-read fails', async () => {
    const shell = fakeBridge({ get_queue: () => Promise.reject('SQLite database error: locked') });
    window.__TAVRIN_BRIDGE__ = shell.bridge;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const callback = vi.fn();
    await api.onQueueUpdated(callback);
    shell.deliver('print-job-received', {});
    await flush();
    expect(callback).not.toHaveBeenCalled();
  });

  it('turns a subscription that cannot be made into a console error and a harmless unsubscribe', async () => {
    window.__TAVRIN_BRIDGE__ = {
      invoke: async () => null,
      listen: async () => {
        throw 'Command plugin:event|listen not allowed by ACL';
      },
    };
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const unlisten = await api.onActivityLog(() => {});
    expect(consoleError.mock.calls[0]?.join(' ')).toContain('activity-log');
    expect(() => {
      unlisten();
      unlisten();
    }).not.toThrow();
  });
});
