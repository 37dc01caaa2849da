// Turkish text and numbers as the desktop shows and compares them.

const FOLD = { 'ç': 'c', 'Ç': 'C', 'ğ': 'g', 'Ğ': 'G', 'ı': 'i', 'İ': 'I', 'ö': 'o', 'Ö': 'O',
  'ş': 's', 'Ş': 'S', 'ü': 'u', 'Ü': 'U', '#': 'i' };

// Turkish letters folded to Latin ones, trimmed, upper case: "çiçek" and "ÇİÇEK" both give "CICEK".
export function fold(text) {
  return String(text ?? '').replace(/[çÇğĞıİöÖşŞüÜ#]/g, (c) => FOLD[c]).trim().toUpperCase();
}

// The `;`-separated terms of a search or exclusion text, folded, empty ones dropped.
export function terms(text) {
  return fold(text).split(';').map(fold).filter((t) => t.length > 0);
}

const money = new Intl.NumberFormat('tr-TR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const grams = new Intl.NumberFormat('tr-TR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

// Hundredths (kuruş, hundredths of a gram) as Turkish text; 0 shows as nothing.
export function hundredths(value) {
  return value ? money.format(value / 100) : '';
}
export function gramText(value) {
  return value ? grams.format(value / 100) : '';
}

// "12.000,00" (the server's amounts) back to hundredths; 0 for anything else.
export function parseHundredths(text) {
  if (typeof text === 'number') return Math.round(text * 100);
  const clean = String(text ?? '').trim().replace(/\./g, '').replace(',', '.');
  if (!/^-?\d+(\.\d+)?$/.test(clean)) return 0;
  return Math.round(Number(clean) * 100);
}

// A typed amount ("1.250,5", "1250.50", "1250") in kuruş, or NaN.
export function parseTypedAmount(text) {
  let t = String(text ?? '').trim().replace(/\s/g, '');
  if (t.includes(',')) t = t.replace(/\./g, '').replace(',', '.');
  if (!/^\d+(\.\d{1,2})?$/.test(t)) return NaN;
  return Math.round(Number(t) * 100);
}

// "2025-11-06" as "06.11.2025".
export function dateText(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso ?? '');
  return m ? `${m[3]}.${m[2]}.${m[1]}` : (iso ?? '');
}

export function isValidTaxNo(digits) {
  if (!/^\d{10}$/.test(digits) || /^0+$/.test(digits)) return false;
  const d = [...digits].map(Number);
  let sum = 0;
  for (let i = 1; i <= 9; ++i) {
    const t = (d[i - 1] + 10 - i) % 10;
    if (t === 0) continue;
    const term = (t * (1 << (10 - i))) % 9;
    sum += term === 0 ? 9 : term;
  }
  return d[9] === (10 - (sum % 10)) % 10;
}

export function isValidNationalNo(digits) {
  if (!/^[1-9]\d{10}$/.test(digits)) return false;
  const d = [...digits].map(Number);
  const odd = d[0] + d[2] + d[4] + d[6] + d[8];
  const even = d[1] + d[3] + d[5] + d[7];
  if (d[9] !== (((7 * odd - even) % 10) + 10) % 10) return false;
  let sum = 0;
  for (let i = 0; i < 10; ++i) sum += d[i];
  return d[10] === sum % 10;
}

// A typed identity number checked: { ok, value, message }. Empty is allowed (no number).
export function checkIdentity(text) {
  const t = String(text ?? '').replace(/\s/g, '');
  if (t === '') return { ok: true, value: 0, message: '' };
  if (!/^\d+$/.test(t)) return { ok: false, message: 'Kimlik numarası yalnız rakamlardan oluşur.' };
  if (t.length === 11) {
    return isValidNationalNo(t) ? { ok: true, value: Number(t), message: '' }
      : { ok: false, message: 'T.C. kimlik numarasının kontrol haneleri tutmuyor.' };
  }
  if (t.length === 10) {
    return isValidTaxNo(t) ? { ok: true, value: Number(t), message: '' }
      : { ok: false, message: 'Vergi numarasının kontrol hanesi tutmuyor.' };
  }
  return { ok: false, message: 'Kimlik numarası 11 (T.C.) ya da 10 (vergi) hanelidir.' };
}

// An identity number as written: a tax number keeps its ten digits.
export function identityText(n) {
  if (!n) return '';
  return n < 1e10 ? String(n).padStart(10, '0') : String(n);
}
