// Pictures of the browser client for the README, at a desktop's and a phone's width:
//   node tools/web_screens.mjs URL OUTDIR STATEMENT...
import { basename } from 'node:path';
import { readFileSync } from 'node:fs';
import { openBrowser, login } from '../tests/web/browser.mjs';

const [url, out, ...statements] = process.argv.slice(2);
const files = statements.map((p) => ({ name: basename(p), mimeType: 'application/octet-stream', buffer: readFileSync(p) }));

async function session(width, height, mobile) {
  const browser = await openBrowser({ width, height, mobile });
  const page = browser.context.pages()[0] ?? await browser.context.newPage();
  await login(page, url, 'kuyumcu', 'gizli', 'uyumsoft');
  await page.locator('input[type=file]').setInputFiles(files);
  await page.locator('.tabulator-row').first().waitFor();
  await page.waitForTimeout(300);
  return { browser, page };
}

{
  const { browser, page } = await session(1440, 900, false);
  // A few rows selected: the totals are theirs.
  const rows = page.locator('.tabulator-row');
  await rows.nth(1).click();
  await rows.nth(3).click({ modifiers: ['Control'] });
  await rows.nth(4).click({ modifiers: ['Control'] });
  await page.screenshot({ path: `${out}/web-desktop.png` });
  await page.getByRole('button', { name: 'Önizleme' }).click();
  await page.locator('dialog.preview iframe').waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${out}/web-preview.png` });
  await browser.close();
}
{
  const { browser, page } = await session(390, 844, true);
  await page.screenshot({ path: `${out}/web-phone.png` });
  await page.getByLabel('Ara:').fill('adem');
  await page.locator('.tabulator-row').first().dblclick();
  await page.locator('dialog.edit').waitFor();
  await page.locator('dialog.edit').getByLabel(/Kimlik No/).fill('12345678901');
  await page.locator('dialog.edit').getByRole('button', { name: 'Kaydet' }).click();
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${out}/web-phone-edit.png` });
  await browser.close();
}
