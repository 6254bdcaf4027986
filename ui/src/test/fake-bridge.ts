import { vi } from 'vitest';
import type { TavrinBridge } from '../lib/backend/bridge';

export type Answer = (args: Record<string, unknown>) => unknown;

/**
 * A stand-in for the desktop shell's page script: answers commands from a table (a missing one
 * fails with the shell's own text), records every call, and delivers events on demand.
 */
export function installFakeBridge(answers: Record<string, Answer>) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  const bridge: TavrinBridge = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    }),
    listen: vi.fn(async (event: string, callback: (payload: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)?.add(callback);
      return () => listeners.get(event)?.delete(callback);
    }),
  };
  window.__TAVRIN_BRIDGE__ = bridge;
  const deliver = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  const listening = () => [...listeners.values()].reduce((n, set) => n + set.size, 0);
  const names = () => calls.map(([cmd]) => cmd);
  return { answers, calls, names, deliver, listening };
}
