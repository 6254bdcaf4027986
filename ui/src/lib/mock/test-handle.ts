import type { EventName, Events } from '../backend/schema';
import type { MockBackend } from './mock-backend';

/** What the browser tests reach on `window.__TAVRIN_MOCK__`; only the e2e build defines it. */
export interface MockTestHandle {
  emit<E extends EventName>(event: E, payload: Events[E]): void;
  /** The next call of `cmd` fails with `text` instead of answering. */
  failNext(cmd: string, text: string): void;
  state(): {
    serverRunning: boolean;
    printers: unknown[];
    queue: unknown[];
    settings: unknown;
    activityLogs: unknown[];
  };
}

declare global {
  interface Window {
    __TAVRIN_MOCK__?: MockTestHandle;
  }
}

export function installTestHandle(mock: MockBackend): void {
  const failures = new Map<string, string>();
  const dispatch = mock.dispatch.bind(mock);
  mock.dispatch = (cmd, args) => {
    const failure = failures.get(cmd);
    if (failure !== undefined) {
      failures.delete(cmd);
      throw failure;
    }
    return dispatch(cmd, args);
  };
  window.__TAVRIN_MOCK__ = {
    emit: (event, payload) => mock.emit(event, payload),
    failNext: (cmd, text) => failures.set(cmd, text),
    state: () =>
      structuredClone({
        serverRunning: mock.serverRunning,
        printers: mock.printers,
        queue: mock.queue,
        settings: mock.settings,
        activityLogs: mock.activityLogs,
      }),
  };
}
