import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

/** Debian's own chromium; the tests never download a browser. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-default-apps',
      '--disable-sync',
      '--no-first-run',
      '--disable-gpu',
    ],
  });
}

export interface OpenedPage {
  context: BrowserContext;
  page: Page;
  /** Console lines, each its text. */
  console: string[];
  pageErrors: string[];
  /** Requests that would have left the served origin (they are refused). */
  outside: string[];
}

/** A fresh context (its own local storage) whose requests may reach only `base`; the window's size by default. */
export async function openPage(
  browser: Browser,
  base: string,
  viewport = { width: 1120, height: 740 },
): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport });
  const outside: string[] = [];
  await context.route(
    (url) => url.origin !== base && url.protocol !== 'data:',
    (route) => {
      outside.push(route.request().url());
      return route.abort();
    },
  );
  const page = await context.newPage();
  const opened: OpenedPage = { context, page, console: [], pageErrors: [], outside };
  page.on('console', (message) => opened.console.push(message.text()));
  page.on('pageerror', (error) => opened.pageErrors.push(error.message));
  return opened;
}
