// The server's REST API. The session token lives in sessionStorage and travels in the
// Authorization header only, never in a URL.

const TOKEN = 'corvina.token';

export const session = {
  get token() { return sessionStorage.getItem(TOKEN) || ''; },
  set token(value) {
    if (value) sessionStorage.setItem(TOKEN, value);
    else sessionStorage.removeItem(TOKEN);
  },
};

// The server's error words in the user's language.
const WORDS = {
  InvalidToken: 'Oturum sona erdi; yeniden giriş yapın.',
  NoNamePass: 'Kullanıcı adı ve şifre gerekli.',
  WrongPassword: 'Şifre yanlış.',
  InvalidCredentials: 'Kullanıcı adı ya da şifre yanlış.',
  TooManyAttempts: 'Çok fazla deneme; biraz bekleyip yeniden deneyin.',
  TooManyAccounts: 'Bu adresten çok fazla yeni hesap açıldı; daha sonra yeniden deneyin.',
  NameTooLong: 'Kullanıcı adı çok uzun (en çok 254 karakter).',
  PasswordTooLong: 'Şifre çok uzun (en çok 256 karakter).',
  InvalidInvoice: 'Fatura bilgileri eksik ya da hatalı.',
  InvalidRow: 'Satır okunamadı.',
  NoTableFiles: 'Yüklenecek dosya yok.',
  RequestTooLarge: 'Dosyalar çok büyük.',
  ServerBusy: 'Sunucu meşgul; biraz sonra yeniden deneyin.',
  SaveSettingsFailed: 'Ayarlar kaydedilemedi.',
  PrepareXMLFailed: 'Fatura belgesi oluşturulamadı.',
  RowProcessFailed: 'Satır işlenemedi.',
  NoRows: 'Gönderilecek satır yok.',
  InvalidAmount: 'Tutar geçersiz.',
  InvalidDate: 'Tarih geçersiz.',
  TooManyRows: 'Bir seferde en çok 1.000 fatura gönderilebilir.',
  EndpointNotFound: 'Sunucu bu isteği tanımıyor.',
  Aborted: 'Yükleme iptal edildi; tablo olduğu gibi kaldı.',
};

export class ApiError extends Error {
  constructor(status, word) {
    super(WORDS[word] || (status === 0 ? 'Sunucuya ulaşılamadı.' : `Sunucu hatası: ${word}`));
    this.status = status;
    this.word = word;
  }
}

let onExpired = () => {};
export function whenSessionEnds(callback) { onExpired = callback; }

export async function api(method, path, body) {
  const headers = {};
  if (session.token) headers.Authorization = `Bearer ${session.token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  let response;
  try {
    response = await fetch(path, { method, headers, cache: 'no-store',
      body: body === undefined ? undefined : JSON.stringify(body) });
  } catch {
    throw new ApiError(0, 'Network');
  }
  const text = await response.text();
  let data = null;
  if (text) {
    try { data = JSON.parse(text); } catch { data = null; }
  }
  if (!response.ok && response.status !== 304) {
    const word = (Array.isArray(data) && data[0]?.error) || `HTTP ${response.status}`;
    if (response.status === 401 && path !== '/api/login') onExpired();
    throw new ApiError(response.status, word);
  }
  return { status: response.status, data };
}

export const first = (answer) => (Array.isArray(answer.data) ? answer.data[0] : answer.data) ?? {};

// Base64url of the UTF-8 password, as the login expects it.
export function base64url(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// Statement files to priced rows. `onProgress(sent, total)` follows the upload; the answer
// holds each row's chosen split only, and the files the server could not use.
// `signal` aborts the upload (and the server's answer is then ignored).
export function uploadStatements(files, onProgress, signal) {
  return new Promise((resolve, reject) => {
    const form = new FormData();
    for (const file of files) form.append('file', file, file.name);
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/api/parse?form=page');
    xhr.setRequestHeader('Authorization', `Bearer ${session.token}`);
    xhr.responseType = 'text';
    xhr.upload.onprogress = (e) => onProgress(e.loaded, e.lengthComputable ? e.total : 0, false);
    xhr.upload.onload = () => onProgress(1, 1, true);
    xhr.onerror = () => reject(new ApiError(0, 'Network'));
    xhr.onabort = () => reject(new ApiError(-1, 'Aborted'));
    signal?.addEventListener('abort', () => xhr.abort());
    xhr.onload = () => {
      let data = null;
      try { data = JSON.parse(xhr.responseText); } catch { data = null; }
      if (xhr.status !== 200) {
        if (xhr.status === 401) onExpired();
        reject(new ApiError(xhr.status, (Array.isArray(data) && data[0]?.error) || `HTTP ${xhr.status}`));
        return;
      }
      const page = Array.isArray(data) ? data[0] : null;
      if (page && Array.isArray(page.rows)) resolve({ rows: page.rows, skipped: page.skipped ?? [] });
      else resolve({ rows: Array.isArray(data) ? data : [], skipped: [] });
    };
    xhr.send(form);
  });
}
