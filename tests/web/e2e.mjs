// The jeweller's day in the browser client against a real server and the fake integrator:
// node e2e.mjs URL NAME PASS BASE STATEMENT1 STATEMENT2 RELAYED
// Prints one JSON line of what it saw; exits 1 with the reason on the first failure.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { openBrowser, login } from './browser.mjs';

const { default: WebSocket } = await import(new URL('../server/wsclient/node_modules/ws/index.js', import.meta.url));

const [url, name, pass, base, first, second, relayed] = process.argv.slice(2);
const origin = new URL(url).origin;
const seen = {};
const problems = [];

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const browser = await openBrowser();
const page = browser.context.pages()[0] ?? await browser.context.newPage();
page.on('console', (m) => {
  if (/Content.Security.Policy|Refused to/i.test(m.text())) problems.push(`CSP: ${m.text()}`);
  else if (m.type() === 'error' && !/WebSocket|Failed to load resource/.test(m.text())) problems.push(`console: ${m.text()}`);
});
page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
page.on('dialog', (d) => { problems.push(`script ran: ${d.message()}`); d.dismiss(); });
page.on('request', (r) => {
  const u = new URL(r.url());
  if (u.origin !== origin && u.protocol !== 'data:') problems.push(`request to another origin: ${r.url()}`);
  if (/token=/i.test(r.url())) problems.push(`token in a URL: ${r.url()}`);
});

const rows = () => page.locator('.tabulator-row');
const count = async (label) => Number(await page.locator(`.switch.cat-${label} .count`).innerText());
const status = () => page.locator('.statusbar').innerText();

try {
  const head = await page.request.get(url);
  const csp = head.headers()['content-security-policy'] ?? '';
  check(/script-src 'self'/.test(csp) && !/unsafe-inline/.test(csp), `weak or missing CSP: ${csp}`);
  check(head.headers()['x-content-type-options'] === 'nosniff', 'no nosniff');

  // The first login makes the account; after a logout a wrong password is refused in words.
  await login(page, url, name, pass, base);
  await page.getByRole('button', { name: /Çıkış/ }).click();
  await page.getByLabel('Şifre').fill(`${pass}-yanlış`);
  await page.getByRole('button', { name: 'Giriş' }).click();
  await page.locator('.login [role=alert]').waitFor();
  seen.wrongPassword = await page.locator('.login [role=alert]').innerText();
  check(await page.evaluate(() => !sessionStorage.getItem('corvina.token')), 'token kept after logout');

  await login(page, url, name, pass, base);
  check(!page.url().includes('token'), 'token in the page address');

  // Two statements and a file that is none, through the picker.
  const junk = { name: 'notlar.txt', mimeType: 'text/plain', buffer: Buffer.from('alışveriş listesi\n') };
  await page.locator('input[type=file]').setInputFiles([first, second].map((p) => ({
    name: basename(p), mimeType: 'application/octet-stream', buffer: readFileSync(p),
  })).concat([junk]));
  await page.locator('.skipped li').first().waitFor();
  seen.skipped = await page.locator('.skipped li').allInnerTexts();
  check(seen.skipped.length === 1 && seen.skipped[0].startsWith('notlar.txt:'), `skipped files: ${seen.skipped}`);
  await rows().first().waitFor();
  seen.loaded = await rows().count();
  check(seen.loaded >= 4, `only ${seen.loaded} rows shown`);

  // Search folds Turkish letters: "adem koçyiğit" finds ADEM KOCYIGIT.
  await page.getByLabel('Ara:').fill('adem koçyiğit');
  await page.waitForFunction(() => document.querySelectorAll('.tabulator-row').length === 1);
  const payer = rows().first();
  seen.found = await payer.locator('[tabulator-field=name]').innerText();
  check(seen.found.startsWith('ADEM KOCYIGIT'), `search found ${seen.found}`);

  // Correct the payer (with markup in it) and the identity number, with the keyboard.
  await page.locator('.table-area').focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const form = page.locator('dialog.edit');
  await form.waitFor();
  const evil = '"><img src=x onerror=alert(1)> ADEM';
  await form.getByLabel('Gönderen', { exact: true }).fill(evil);
  await form.getByLabel(/Kimlik No/).fill('12345678901');
  await form.getByRole('button', { name: 'Kaydet' }).click();
  seen.identError = await form.locator('#ident-error').innerText();
  check(/kontrol haneleri/.test(seen.identError), `no check-digit message: ${seen.identError}`);
  await form.getByLabel(/Kimlik No/).fill('10000000146');
  await form.getByRole('button', { name: 'Kaydet' }).click();
  await form.waitFor({ state: 'detached' });
  await page.getByLabel('Ara:').fill('');
  await page.getByLabel('Ara:').fill('onerror');
  await page.waitForFunction(() => document.querySelectorAll('.tabulator-row').length === 1);
  seen.corrected = await rows().first().locator('[tabulator-field=name]').innerText();
  check(seen.corrected.includes('<IMG SRC=X ONERROR=ALERT(1)>'), `payer shown as ${seen.corrected}`);
  check(await page.locator('.tabulator img').count() === 0, 'payer became markup');
  check((await rows().first().locator('[tabulator-field=status]').innerText()) === 'HAZIR', 'corrected row not ready');
  await page.getByLabel('Ara:').fill('');

  // A row by hand, with a script tag for a payer; its amount is priced by the server.
  await page.getByRole('button', { name: 'Satır Ekle' }).click();
  await form.waitFor();
  await form.getByLabel('Gönderen', { exact: true }).fill('<script>alert(2)</script> Ayşe Yılmaz');
  await form.getByLabel(/Kimlik No/).fill('10000000146');
  await form.getByLabel('Tutar (TL)').fill('1.250,50');
  await form.getByRole('button', { name: 'Kaydet' }).click();
  await form.waitFor({ state: 'detached' });
  await page.getByLabel('Ara:').fill('ayşe');
  await page.waitForFunction(() => document.querySelectorAll('.tabulator-row').length === 1);
  seen.added = await rows().first().locator('[tabulator-field=name]').innerText();
  seen.addedAmount = await rows().first().locator('[tabulator-field=pc]').innerText();
  check(seen.added.includes('<SCRIPT>ALERT(2)</SCRIPT> AYSE YILMAZ'), `added row shows ${seen.added}`);
  check(seen.addedAmount === '1.250,50', `added row amount ${seen.addedAmount}`);
  await page.getByLabel('Ara:').fill('');

  // Drafts need the seller: a setting changed through the settings dialog.
  await page.getByRole('button', { name: 'Ayarlar' }).click();
  const settings = page.locator('dialog.settings');
  await settings.getByLabel('Firma adı').fill('Işık Kuyumculuk');
  await settings.getByLabel('Vergi no').fill('1234567890');
  await settings.getByLabel('İl', { exact: true }).fill('İstanbul');
  await settings.getByRole('button', { name: 'Kaydet', exact: true }).click();
  await settings.waitFor({ state: 'detached' });
  check((await status()).includes('Ayarlar kaydedildi.'), `settings: ${await status()}`);

  const ready = await count('ready');
  check(ready >= 2, `${ready} ready rows`);
  await page.getByRole('button', { name: 'Taslak Kaydet' }).click();
  await page.waitForFunction(() => /taslak kaydedildi|gönderilemedi|\S+ [a-zçğıöşü]/.test(document.querySelector('.statusbar')?.textContent ?? '')
    && !document.querySelector('.progress'));
  seen.sent = await status();
  check(/taslak kaydedildi/.test(seen.sent) && !/gönderilemedi/.test(seen.sent), `send: ${seen.sent}`);
  seen.drafts = await count('draft');
  check(seen.drafts === ready && (await count('ready')) === 0, `${seen.drafts} drafts of ${ready}`);

  // After a reload the rows are there, as drafts, and cannot be sent again.
  await page.reload();
  await rows().first().waitFor();
  check((await count('draft')) === seen.drafts, 'drafts lost on reload');
  await page.getByRole('button', { name: /^Taslak \d/ }).click();
  seen.draftStatuses = [...new Set((await page.locator('.tabulator-row [tabulator-field=status]').allInnerTexts()).map((s) => s.split(':')[0]))];
  check(seen.draftStatuses.length === 1 && seen.draftStatuses[0] === 'TASLAK', `shown: ${seen.draftStatuses}`);
  await page.getByRole('button', { name: 'Taslak Kaydet' }).click();
  check(/hazır satır yok/.test(await status()), `drafts sent again: ${await status()}`);
  await page.getByRole('button', { name: /^Taslak \d/ }).click();

  // The setting is kept by the server.
  await page.getByRole('button', { name: 'Ayarlar' }).click();
  seen.company = await page.locator('dialog.settings').getByLabel('Firma adı').inputValue();
  check(seen.company === 'Işık Kuyumculuk', `company ${seen.company}`);
  await page.keyboard.press('Escape');

  // A statement relayed through the hub by another client (a phone) is offered first.
  const token = await page.evaluate(() => sessionStorage.getItem('corvina.token'));
  await page.locator('.live.open').waitFor();
  const shownRows = async () => Number((await page.locator('.totals span').first().innerText()).split(' ')[0]);
  const before = await shownRows();
  const wsPort = Number(new URL(url).port) + 100;
  const phone = new WebSocket(`ws://127.0.0.1:${wsPort}/?client=phone&token=${encodeURIComponent(token)}`);
  await new Promise((resolve, reject) => { phone.once('message', resolve); phone.once('error', reject); });
  phone.send(JSON.stringify({ files: [{ filename: basename(relayed), data: readFileSync(relayed).toString('base64') }] }));
  const question = page.getByRole('heading', { name: 'Dosya yükleme talebi geldi. Tabloya işlensin mi?' });
  await question.waitFor();
  await page.getByRole('button', { name: 'Evet' }).click();
  await page.waitForFunction((n) => Number(document.querySelector('.totals span').textContent.split(' ')[0]) > n, before);
  seen.relayed = (await shownRows()) - before;
  phone.close();

  check(problems.length === 0, problems.join('\n'));
  console.log(JSON.stringify(seen));
  await browser.close();
} catch (e) {
  console.error(`FAIL: ${e.message}\nseen: ${JSON.stringify(seen)}\n${problems.join('\n')}`);
  await page.screenshot({ path: `${process.env.TMPDIR || '/tmp'}/corvina-e2e-failure.png` }).catch(() => {});
  await browser.close();
  process.exit(1);
}
