// The browser client with a large statement, in Debian's headless chromium:
//   node bench/web_client.mjs URL NAME PASS STATEMENT [RUNS]
// Prints, per run, the time from choosing the file to the first rows on screen (with the
// upload's own share), the time of one search keystroke over all rows, and the page's heap.
import { basename } from 'node:path';
import { readFileSync } from 'node:fs';
import { openBrowser, login } from '../tests/web/browser.mjs';

const [url, name, pass, statement, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { firstRows: [], upload: [], keystroke: [], clearKeystroke: [], heapMB: [] };
const file = { name: basename(statement), mimeType: 'application/octet-stream', buffer: readFileSync(statement) };

for (let run = 0; run < runs; ++run) {
  const browser = await openBrowser({ width: 1440, height: 900 });
  const page = browser.context.pages()[0] ?? await browser.context.newPage();
  await login(page, url, name, pass, 'uyumsoft');
  await page.evaluate(() => {
    // The answer's arrival, seen from inside the page.
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (...args) {
      this.addEventListener('load', () => { window.uploadDone = performance.now(); });
      return open.apply(this, args);
    };
  });
  const start = await page.evaluate(() => performance.now());
  await page.locator('input[type=file]').setInputFiles(file);
  await page.locator('.tabulator-row').first().waitFor({ timeout: 300000 });
  const shown = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))));
  const done = await page.evaluate(() => window.uploadDone);
  const rows = Number((await page.locator('.totals span').first().innerText()).split(' ')[0]);
  results.firstRows.push(shown - start);
  results.upload.push(done - start);

  // One keystroke in "Ara:", then clearing it: until the table is drawn again.
  const keystroke = (text) => page.evaluate((t) => new Promise((resolve) => {
    const input = document.querySelector('input[name=search]');
    const t0 = performance.now();
    input.value = t;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
  }), text);
  results.keystroke.push(await keystroke('ş'));
  results.clearKeystroke.push(await keystroke(''));
  results.heapMB.push(await page.evaluate(() => (performance.memory?.usedJSHeapSize ?? 0) / 1048576));
  results.rows = rows;
  await browser.close();
}

const out = { rows: results.rows, runs };
for (const [k, v] of Object.entries(results)) if (Array.isArray(v)) out[k] = Math.round(median(v));
console.log(JSON.stringify(out));
