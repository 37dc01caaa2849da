// The payment rows as the page keeps them: the server's row JSON with the user's choices
// (payer, split, exclusion) and the invoice state next to it.
import { dateText, fold, gramText, hundredths, identityText, parseHundredths } from './turkish.js';

let nextKey = 1;

function splitFromJson(c) {
  return {
    ci: c.ci ?? 0, ct: c.ct ?? 0, at: parseHundredths(c.at), rt: parseHundredths(c.rt),
    pr: parseHundredths(c.pr), pp: parseHundredths(c.pp), lg: parseHundredths(c.lg),
    lu: parseHundredths(c.lu), lp: parseHundredths(c.lp), lt: parseHundredths(c.lt),
    np: parseHundredths(c.np), pc: parseHundredths(c.pc),
  };
}

// One row of /api/parse or /api/calc. `allSplits`: "cl" holds every candidate split.
export function rowFromJson(json, allSplits = false) {
  return {
    key: nextKey++,
    dt: json.dt ?? '',
    names: Array.isArray(json.nl) ? json.nl.map((n) => [Number(n[0]) || 0, String(n[1] ?? '')]) : [],
    ident: Number(json.id) || 0,
    nn: Number(json.nn) || 0,
    tn: Number(json.tn) || 0,
    pc: parseHundredths(json.pc),
    splits: Array.isArray(json.cl) ? json.cl.map(splitFromJson) : [],
    split: 0,
    allSplits,
    line: Array.isArray(json.sl) ? json.sl.map(String) : [],
    excluded: false,
    // What the server's record of sends knows of the payment already.
    draftId: json.draft_id ?? '',
    invoiceNo: json.invoice_no ?? '',
    invoiced: json.invoiced === true,
    sending: json.sending === true,
    error: '',
  };
}

// Restored rows keep their keys unique against new ones.
export function adoptRows(rows) {
  for (const r of rows) nextKey = Math.max(nextKey, r.key + 1);
  return rows;
}

export const CATEGORIES = [
  ['ready', 'Hazır'], ['pending', 'Eksik'], ['draft', 'Taslak'], ['invoiced', 'Fatura'], ['removed', 'Silinen'],
];

export function category(r) {
  if (r.excluded) return 'removed';
  if (r.invoiced) return 'invoiced';
  if (r.draftId) return 'draft';
  // A send whose outcome the server does not know yet is not offered again.
  if (r.sending) return 'pending';
  if (r.names.length === 1 && r.names[0][1] && r.ident) return 'ready';
  return 'pending';
}

export function statusText(r) {
  switch (category(r)) {
    case 'removed': return 'SİLİNMİŞ';
    case 'invoiced': return `FATURA: ${r.invoiceNo}`;
    case 'draft': return `TASLAK: ${r.invoiceNo}`;
    case 'ready': return 'HAZIR';
    default:
      if (!r.ident) return 'EKSİK: Kimlik No';
      return r.names.length < 2 ? 'EKSİK: Gönderen' : 'EKSİK: Gönderen (Belirsiz)';
  }
}

export const payerName = (r) => (r.names.length ? r.names[0][1] : '');
export const chosenSplit = (r) => r.splits[r.split] ?? null;
export const locked = (r) => Boolean(r.draftId || r.invoiced);

// A split's product line: "ci" is the line's index in the user's settings.
export function caratLine(split, carats) {
  if (!split || !Array.isArray(carats)) return null;
  return carats.find((c) => c.index === split.ci) ?? null;
}

export function productName(split, carats) {
  return caratLine(split, carats)?.cname ?? '';
}

// The row's cells as the table shows them, and what search and exclusion look at.
export function displayRow(r, carats) {
  const s = chosenSplit(r);
  const d = {
    key: r.key,
    dt: r.dt,
    dtText: dateText(r.dt),
    name: payerName(r) + (r.names.length > 1 ? ` (+${r.names.length - 1})` : ''),
    ident: identityText(r.ident),
    pc: r.pc,
    product: productName(s, carats),
    at: s?.at ?? 0,
    pr: s?.pr ?? 0,
    rt: s?.rt ?? 0,
    pp: s?.pp ?? 0,
    lg: s?.lg ?? 0,
    lu: s?.lu ?? 0,
    lp: s?.lp ?? 0,
    lt: s?.lt ?? 0,
    status: statusText(r),
    state: statusText(r).split(':')[0],
    cat: category(r),
    error: r.error,
  };
  const texts = [d.dtText, d.name, d.ident, hundredths(d.pc), d.product, gramText(d.at), hundredths(d.pr),
    hundredths(d.rt), hundredths(d.pp), hundredths(d.lg), hundredths(d.lu), hundredths(d.lp), hundredths(d.lt)];
  d.plain = texts.join('\u0001');
  d.folded = fold(d.plain);
  return d;
}

// Search keeps rows with any term in any cell (both folded); exclusion drops rows with any
// term in a cell as shown.
export function passesText(d, searchTerms, excludeTerms) {
  if (searchTerms.length && !searchTerms.some((t) => d.folded.includes(t))) return false;
  if (excludeTerms.length && excludeTerms.some((t) => d.plain.includes(t))) return false;
  return true;
}

// What /api/action and /api/prepare take for one row: amounts in hundredths.
export function invoiceRow(r, carats) {
  const s = chosenSplit(r) ?? { ct: 0, at: 0, rt: 0, pr: 0, pp: 0, lu: 0, lp: 0, lt: 0, np: 0, pc: r.pc };
  const line = caratLine(s, carats);
  const out = {
    id: String(r.key), dt: r.dt, nn: r.nn, tn: r.tn, name: payerName(r),
    ct: s.ct, at: s.at, rt: s.rt, pr: s.pr, pp: s.pp, lu: s.lu, lp: s.lp, lt: s.lt, np: s.np, pc: s.pc || r.pc,
  };
  // The statement line goes back: the server knows the payment by it and sends it once.
  if (r.line?.length) out.sl = r.line;
  if (line?.pname) out.pn = line.pname;
  if (line?.lname) out.ln = line.lname;
  return out;
}

// Sums of the rows considered, as the totals line shows them.
export function totals(rows) {
  const t = { n: rows.length, pc: 0, at: 0, pp: 0, lp: 0, lt: 0 };
  for (const r of rows) {
    const s = chosenSplit(r);
    t.pc += r.pc;
    if (s) { t.at += s.at; t.pp += s.pp; t.lp += s.lp; t.lt += s.lt; }
  }
  return t;
}
