import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium, openPage, type OpenedPage } from './support/browser';

const base = inject('e2eUrl');
let browser: Browser;
let opened: OpenedPage | undefined;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await opened?.context.close();
  opened = undefined;
});

async function open(url = base, beforeLoad?: (o: OpenedPage) => Promise<void>): Promise<OpenedPage> {
  opened = await openPage(browser, new URL(url).origin);
  await beforeLoad?.(opened);
  await opened.page.goto(url);
  await opened.page.getByRole('heading', { name: /^(Printers|Printer) \(1\)$/ }).waitFor();
  return opened;
}

describe('the UI on the in-browser mock', () => {
  it('loads with its bundled fonts and no request leaving the page, and a screenshot is written', async () => {
    const { page, outside, pageErrors } = await open();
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

    const dir = resolve('build/screenshots');
    mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: join(dir, 'foundation.png') });
  });

  it('switches the language, and the page comes back in it after a reload', async () => {
    const { page } = await open();
    await page.getByLabel('Interface Language').selectOption('id');
    await page.getByRole('heading', { name: 'Riwayat Cetak' }).waitFor();
    expect(await page.getByRole('button', { name: 'Uji Cetak' }).isVisible()).toBe(true);

    await page.reload();
    await page.getByRole('heading', { name: 'Printer (1)' }).waitFor();
    expect(await page.getByRole('heading', { name: 'Riwayat Cetak' }).isVisible()).toBe(true);
    expect(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem('tavrinprint_locale')])).toEqual([
      'id',
      'id',
    ]);
  });

  it("shows a failing command's text in the console and on the page", async () => {
    const { page, console: lines } = await open();
    await page.evaluate(() => window.__TAVRIN_MOCK__?.failNext('test_print', 'Printer on fire </script>'));
    await page.getByRole('button', { name: 'Test Print' }).click();
    await page.getByRole('status').getByText('Printer on fire </script>').waitFor();
    expect(lines).toContain('Failed to execute test print: Printer on fire </script>');

    await page.getByRole('button', { name: 'Test Print' }).click();
    await page.getByRole('status').getByText("Test print successfully spooled to printer 'Default Printer'").waitFor();
  });

  it('follows a test print through its states on the page clock', async () => {
    const { page } = await open(base, (o) => o.page.clock.install());
    await page.getByRole('button', { name: 'Test Print' }).click();
    const row = page.getByRole('row').filter({ hasText: 'calibration-test-grid.png' });
    await row.getByText('Pending').waitFor();
    await page.clock.runFor(1000);
    await row.getByText('Spooling').waitFor();
    await page.clock.runFor(1500);
    await row.getByText('Completed').waitFor();
    const state = await page.evaluate(() => window.__TAVRIN_MOCK__?.state());
    expect((state?.printers[0] as { total_printed_count: number }).total_printed_count).toBe(143);
  });

  it('renders a hostile file name, address and status as text', async () => {
    const { page, pageErrors } = await open();
    let dialogs = 0;
    page.on('dialog', (dialog) => {
      dialogs += 1;
      void dialog.dismiss();
    });
    const hostile = '<img src=x onerror="window.__owned=1;alert(1)">photo.jpg';
    await page.evaluate((name) => {
      window.__TAVRIN_MOCK__?.emit('queue-updated', [
        {
          id: 'job-"><svg onload=alert(2)>',
          client_ip: '10.0.0.5<script>window.__owned=2</script>',
          filename: name,
          copies: 1,
          cut_mode: 'none',
          status: '<b>held</b>' as never,
          created_at: 'not a time',
          updated_at: 'not a time',
          retry_count: 0,
        },
      ]);
    }, hostile);
    await page.getByText(hostile).waitFor();
    expect(await page.getByText('10.0.0.5<script>window.__owned=2</script>').isVisible()).toBe(true);
    expect(await page.getByText('<b>held</b>').isVisible()).toBe(true);
    expect(await page.evaluate(() => document.querySelectorAll('tbody img, tbody svg, tbody script, tbody b').length)).toBe(0);
    expect(await page.evaluate(() => (window as { __owned?: number }).__owned)).toBeUndefined();
    expect(dialogs).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});

describe('the release build', () => {
  it('runs on the mock without the test handle, which its bundle does not contain', async () => {
    const { page } = await open(inject('releaseUrl'));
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
