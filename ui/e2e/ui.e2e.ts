import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium, openPage, type OpenedPage } from './support/browser';

const base = inject('e2eUrl');
const screenshots = resolve('build/screenshots');
let browser: Browser;
let opened: OpenedPage | undefined;

beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(screenshots, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await opened?.context.close();
  opened = undefined;
});

interface OpenOptions {
  url?: string;
  /** Installs the page clock before the page loads, so that toasts and the mock's timers wait for it. */
  clock?: boolean;
  viewport?: { width: number; height: number };
  /** The language stored before the first load. */
  language?: 'en' | 'id';
}

async function open({ url = base, clock = false, viewport, language }: OpenOptions = {}): Promise<OpenedPage> {
  opened = await openPage(browser, new URL(url).origin, viewport);
  if (clock) await opened.page.clock.install();
  if (language) {
    await opened.page.goto(new URL('/app-icon.png', url).href);
    await opened.page.evaluate((lang) => localStorage.setItem('tavrinprint_locale', lang), language);
  }
  await opened.page.goto(url);
  await opened.page.getByRole('tablist').waitFor();
  return opened;
}

const tab = (page: Page, name: string | RegExp) => page.getByRole('tab', { name });
const toast = (page: Page, text: string) => page.locator('ol > li').filter({ hasText: text });
const mockState = (page: Page) => page.evaluate(() => window.__TAVRIN_MOCK__?.state());

describe('the UI on the in-browser mock', () => {
  it('loads with its bundled fonts and no request leaving the page', async () => {
    const { page, outside, pageErrors } = await open();
    expect(await tab(page, 'Printers (1)').isVisible()).toBe(true);
    expect(await page.getByText('strip-photo-001.jpg').isVisible()).toBe(true);
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      await document.fonts.load('600 16px Outfit');
      await document.fonts.load('400 12px "JetBrains Mono"');
      return {
        outfit: document.fonts.check('600 16px Outfit'),
        mono: document.fonts.check('400 12px "JetBrains Mono"'),
        loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')),
        bodyFont: getComputedStyle(document.body).fontFamily,
        lang: document.documentElement.lang,
      };
    });
    expect(fonts.outfit && fonts.mono).toBe(true);
    expect(fonts.loaded).toEqual(expect.arrayContaining(['Outfit', 'JetBrains Mono']));
    expect(fonts.bodyFont).toMatch(/^Outfit,/);
    expect(fonts.lang).toBe('en');
    expect(outside).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it.each(['en', 'id'] as const)('draws every screen in %s (screenshots under ui/build/screenshots)', async (language) => {
    const { page, pageErrors } = await open({ language });
    const names = language === 'en' ? ['Dashboard', 'Printers (1)', 'History', 'Settings'] : ['Dasbor', 'Printer (1)', 'Riwayat', 'Pengaturan'];
    const files = ['dashboard', 'printers', 'history', 'settings'];
    for (const [index, name] of names.entries()) {
      await tab(page, name).click();
      expect(await tab(page, name).getAttribute('aria-selected')).toBe('true');
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(screenshots, `${files[index]}-${language}.png`) });
    }
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(language);
    expect(pageErrors).toEqual([]);
  });

  it('follows events raised by the test handle without a reload', async () => {
    const { page } = await open();
    const photo =
      'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    await page.evaluate((lastPhoto) => {
      const mock = window.__TAVRIN_MOCK__;
      mock?.emit('activity-log', { id: 'log-e2e', timestamp: new Date().toISOString(), message: 'Booth A connected', level: 'warn' });
      mock?.emit('connected-clients-changed', 3);
      mock?.emit('total-prints-updated', 77);
      mock?.emit('last-print-updated', lastPhoto);
      mock?.emit('printers-updated', []);
    }, photo);
    await page.getByRole('log').getByText('Booth A connected').waitFor();
    await tab(page, 'Printers (0)').waitFor();
    expect(await page.getByTestId('connected-clients').textContent()).toBe('3');
    expect(await page.getByTestId('total-prints').textContent()).toBe('77');
    expect(await page.getByRole('img', { name: 'Last printed photo' }).getAttribute('src')).toBe(photo);
    expect(await page.getByTestId('ready-printers').textContent()).toBe('0');

    await page.getByRole('button', { name: 'View full history' }).click();
    expect(await tab(page, 'History').getAttribute('aria-selected')).toBe('true');
    await tab(page, 'Dashboard').click();
    await page.getByTitle('Open the printers tab').click();
    expect(await tab(page, 'Printers (0)').getAttribute('aria-selected')).toBe('true');
  });

  it('follows a test print through its states on the page clock, and its toast goes after 4 seconds', async () => {
    const { page } = await open({ clock: true });
    await tab(page, 'Printers (1)').click();
    await page.getByRole('button', { name: 'Test Print' }).click();
    const sent = toast(page, "Test print successfully spooled to printer 'Default Printer'");
    await sent.waitFor();
    await tab(page, 'History').click();
    const row = page.getByRole('row').filter({ hasText: 'calibration-test-grid.png' });
    await row.getByText('Pending').waitFor();
    await page.clock.runFor(1000);
    await row.getByText('Spooling').waitFor();
    await page.clock.runFor(1500);
    await row.getByText('Completed').waitFor();
    expect(await sent.count()).toBe(1);
    await page.clock.runFor(1500);
    await sent.waitFor({ state: 'detached' });
    const state = await mockState(page);
    expect((state?.printers[0] as { total_printed_count: number }).total_printed_count).toBe(143);
  });

  it("shows a failing command's text as it came in its toast and in the console", async () => {
    const { page, console: lines } = await open();
    const text = 'Printer on fire </script> & "quoted"';
    await page.evaluate((t) => window.__TAVRIN_MOCK__?.failNext('test_print', t), text);
    await tab(page, 'Printers (1)').click();
    await page.getByRole('button', { name: 'Test Print' }).click();
    const failure = page.getByRole('alert');
    await failure.getByText(text, { exact: true }).waitFor();
    expect(await failure.getByText('Test Print Failed').isVisible()).toBe(true);
    expect(lines).toContain(`Failed to execute test print: ${text}`);
    await failure.getByRole('button', { name: 'Dismiss notification' }).click();
    await failure.waitFor({ state: 'detached' });
  });

  it('history: search, filters, cancel and retry with their toasts, clearing failed and finished jobs', async () => {
    const { page } = await open({ clock: true });
    await tab(page, 'Printers (1)').click();
    await page.getByRole('button', { name: 'Test Print' }).click();
    await tab(page, 'History').click();
    const testJob = page.getByRole('row').filter({ hasText: 'calibration-test-grid.png' });

    await page.getByRole('button', { name: 'Active (1)' }).click();
    await page.getByText('postcard-photo-002.jpg').waitFor({ state: 'detached' });
    expect(await page.getByRole('row').count()).toBe(2);
    await page.getByRole('button', { name: 'All (3)' }).click();
    await page.getByRole('searchbox').fill('192.168.1.22');
    expect(await page.getByText('postcard-photo-002.jpg').isVisible()).toBe(true);
    expect(await page.getByText('strip-photo-001.jpg').count()).toBe(0);
    await page.getByRole('searchbox').fill('');

    await page.evaluate(() => window.__TAVRIN_MOCK__?.failNext('cancel_job', 'Job is already printing'));
    await testJob.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('alert').getByText('Job is already printing').waitFor();
    await testJob.getByRole('button', { name: 'Cancel' }).click();
    await toast(page, 'cancelled').last().waitFor();
    await testJob.getByText('Cancelled').waitFor();

    await testJob.getByRole('button', { name: 'Retry' }).click();
    await testJob.getByText('(R1)').waitFor();
    await testJob.getByText('Pending').waitFor();
    await page.clock.runFor(800 + 1500);
    await testJob.getByText('Completed').waitFor();

    // A failed job arrives by event; clearing failed jobs re-reads the list without it.
    const failed = await page.evaluate(() => {
      const state = window.__TAVRIN_MOCK__?.state();
      const jobs = (state?.queue ?? []) as Array<Record<string, unknown>>;
      const failedJob = { ...jobs[0], id: 'job-failed-1', filename: 'jammed.jpg', status: 'failed', error_message: 'Ribbon out' };
      window.__TAVRIN_MOCK__?.emit('queue-updated', [failedJob, ...jobs] as never);
      return failedJob.id;
    });
    await page.getByText(failed).waitFor();
    await page.getByRole('button', { name: 'Failed (1)', exact: true }).click();
    await page.getByText('calibration-test-grid.png').waitFor({ state: 'detached' });
    expect(await page.getByRole('row').count()).toBe(2);
    await page.getByRole('button', { name: 'Clear Failed (1)' }).click();
    await toast(page, 'Failed Jobs Cleared').waitFor();
    await page.getByText('No jobs match this filter.').waitFor();

    await page.getByRole('button', { name: /^All/ }).click();
    await page.getByRole('button', { name: 'Clear History' }).click();
    await toast(page, 'History Cleared').waitFor();
    await page.getByText('No print history yet. Photos printed from Tavrin will appear here.').waitFor();
    expect((await mockState(page))?.queue).toEqual([]);
  });

  it('settings: saves a strategy and copies, refuses copies out of range, and stays changed after a failed save', async () => {
    const { page } = await open();
    await tab(page, 'Settings').click();
    await page.getByRole('radio', { name: /Broadcast Duplicate/ }).click();
    const copies = page.getByRole('spinbutton');
    await copies.fill('11');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    expect(await copies.evaluate((input: HTMLInputElement) => input.validity.rangeOverflow)).toBe(true);
    expect(((await mockState(page))?.settings as { default_copies: number }).default_copies).toBe(1);

    await copies.fill('3');
    await page.evaluate(() => window.__TAVRIN_MOCK__?.failNext('save_settings', 'Settings store is read-only'));
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByRole('alert').getByText('Settings store is read-only').waitFor();
    expect(await page.getByRole('button', { name: 'Save Changes' }).isVisible()).toBe(true);

    await page.getByRole('button', { name: 'Save Changes' }).click();
    await toast(page, 'Settings Saved').waitFor();
    await page.getByRole('button', { name: 'Saved' }).waitFor();
    const saved = (await mockState(page))?.settings as Record<string, unknown>;
    expect(saved).toMatchObject({ default_routing_strategy: 'broadcast', default_copies: 3, port: 47821, language: 'en' });
  });

  it('switches the language by saving it, and the page comes back in it after a reload', async () => {
    const { page } = await open();
    await tab(page, 'Settings').click();
    await page.getByRole('combobox').selectOption('id');
    expect(await tab(page, 'Settings').isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await toast(page, 'Pengaturan Disimpan').waitFor();
    await tab(page, 'Pengaturan').waitFor();

    await page.reload();
    await tab(page, 'Printer (1)').waitFor();
    expect(await tab(page, 'Dasbor').getAttribute('aria-selected')).toBe('true');
    expect(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem('tavrinprint_locale')])).toEqual(['id', 'id']);
  });

  it('fits the narrowest window: header buttons shrink to their icons, cards and panels stack', async () => {
    const { page } = await open({ viewport: { width: 920, height: 620 } });
    const connect = page.getByRole('button', { name: 'Connect a booth device to this bridge' });
    expect(await connect.isVisible()).toBe(true);
    expect(await connect.getByText('Connect').isVisible()).toBe(false);
    const fits = await page.evaluate(() => {
      const header = document.querySelector('header') as HTMLElement;
      return header.scrollWidth <= header.clientWidth && document.documentElement.scrollWidth <= window.innerWidth;
    });
    expect(fits).toBe(true);
    const [history, logs] = await Promise.all([
      page.locator('#overview-history').evaluate((e) => e.closest('section')?.getBoundingClientRect().top ?? 0),
      page.locator('#overview-logs').evaluate((e) => e.closest('section')?.getBoundingClientRect().top ?? 0),
    ]);
    expect(logs).toBeGreaterThan(history);
    await page.screenshot({ path: join(screenshots, 'dashboard-narrow-en.png') });
    await tab(page, 'History').click();
    await page.screenshot({ path: join(screenshots, 'history-narrow-en.png') });

    await page.setViewportSize({ width: 1280, height: 740 });
    await page.getByTitle('Connect a booth device to this bridge').getByText('Connect').waitFor();
  });

  it('renders a hostile file name, address, error and status as text', async () => {
    const { page, pageErrors } = await open();
    let dialogs = 0;
    page.on('dialog', (dialog) => {
      dialogs += 1;
      void dialog.dismiss();
    });
    await tab(page, 'History').click();
    const hostile = '<img src=x onerror="window.__owned=1;alert(1)">photo.jpg';
    await page.evaluate((name) => {
      window.__TAVRIN_MOCK__?.emit('queue-updated', [
        {
          id: 'job-"><svg onload=alert(2)>',
          client_ip: '10.0.0.5<script>window.__owned=2</script>',
          filename: name,
          copies: 1,
          assigned_printer: '<iframe src="javascript:alert(3)">',
          cut_mode: 'none',
          status: '<b>held</b>' as never,
          created_at: 'not a time',
          updated_at: 'not a time',
          error_message: '<img src=y onerror=alert(4)>',
          retry_count: 0,
        },
      ]);
      window.__TAVRIN_MOCK__?.emit('activity-log', { id: 'x', timestamp: 'never', message: '<svg onload=alert(5)>', level: '<i>lvl</i>' });
    }, hostile);
    await page.getByText(hostile).waitFor();
    expect(await page.getByText('<iframe src="javascript:alert(3)">').isVisible()).toBe(true);
    expect(await page.getByText('<b>held</b>').isVisible()).toBe(true);
    expect(await page.getByText('<img src=y onerror=alert(4)>').isVisible()).toBe(true);
    expect(await page.evaluate(() => document.querySelectorAll('tbody img, tbody svg:not(.lucide), tbody script, tbody b, tbody iframe').length)).toBe(0);
    await tab(page, 'Dashboard').click();
    await page.getByRole('log').getByText('<svg onload=alert(5)>').waitFor();
    expect(await page.evaluate(() => (window as { __owned?: number }).__owned)).toBeUndefined();
    expect(dialogs).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});

describe('the release build', () => {
  it('runs on the mock without the test handle, which its bundle does not contain', async () => {
    const { page } = await open({ url: inject('releaseUrl') });
    expect(await page.evaluate(() => typeof window.__TAVRIN_MOCK__)).toBe('undefined');
    const dir = join(inject('releaseDir'), 'assets');
    const scripts = readdirSync(dir).filter((name) => name.endsWith('.js'));
    expect(scripts.length).toBeGreaterThan(0);
    for (const name of scripts) {
      const text = readFileSync(join(dir, name), 'utf8');
      expect(text, name).not.toContain('__TAVRIN_MOCK__');
      expect(text, name).not.toContain('failNext');
    }
  });
});
