/**
 * The desktop shell's page script defines this global before the UI loads. `invoke` settles
 * with the command's answer or rejects with the error text itself; `listen` hands each delivery's
 * payload to the callback and gives back the function that ends the subscription (or a promise
 * of it).
 */
export interface TavrinBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

declare global {
  interface Window {
    __TAVRIN_BRIDGE__?: TavrinBridge;
  }
}

/** Read afresh at every call: a page opened in a plain browser has no bridge. */
export function shellBridge(): TavrinBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.__TAVRIN_BRIDGE__;
}

export function runningInShell(): boolean {
  return shellBridge() !== undefined;
}
