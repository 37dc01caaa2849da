// Debian's chromium, headless, driven by playwright-core from web/node_modules (it downloads
// no browser), with a fresh profile that is removed afterwards.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const { chromium } = await import(new URL('../../web/node_modules/playwright-core/index.mjs', import.meta.url));

export const CHROMIUM = process.env.CORVINA_CHROMIUM || '/usr/bin/chromium';

export async function openBrowser({ width = 1440, height = 900, mobile = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'corvina-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-dev-shm-usage'],
    viewport: { width, height },
    deviceScaleFactor: 1,
    isMobile: mobile,
    hasTouch: mobile,
    locale: 'tr-TR',
    timezoneId: 'Europe/Istanbul',
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Logs in through the page's own form.
export async function login(page, url, name, pass, base) {
  await page.goto(url);
  await page.getByLabel('Kullanıcı adı').fill(name);
  await page.getByLabel('Şifre').fill(pass);
  await page.getByLabel('Entegratör').selectOption(base);
  await page.getByRole('button', { name: 'Giriş' }).click();
  await page.getByRole('button', { name: /Çıkış/ }).waitFor();
}
