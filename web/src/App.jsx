import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { api, first, session, uploadStatements, whenSessionEnds } from './api.js';
import { Login } from './Login.jsx';
import { Grid } from './Grid.jsx';
import { EditRow } from './EditRow.jsx';
import { Preview } from './Preview.jsx';
import { Settings } from './Settings.jsx';
import { useRelay } from './relay.js';
import { useModal } from './modal.js';
import {
  CATEGORIES, adoptRows, category, displayRow, invoiceRow, locked, passesText, rowFromJson, statusText, totals,
} from './rows.js';
import { gramText, hundredths, terms } from './turkish.js';

const PHONE = '(max-width: 700px)';
const storeKey = (name) => `corvina.rows.${name}`;

function usePhone() {
  const [phone, setPhone] = useState(() => matchMedia(PHONE).matches);
  useEffect(() => {
    const m = matchMedia(PHONE);
    const f = () => setPhone(m.matches);
    m.addEventListener('change', f);
    return () => m.removeEventListener('change', f);
  }, []);
  return phone;
}

export function App() {
  const [user, setUser] = useState(() => (session.token ? localStorage.getItem('corvina.name') || '' : null));
  useEffect(() => whenSessionEnds(() => { session.token = ''; setUser(null); }), []);
  if (user === null) return <Login onLogin={setUser} />;
  return <Workspace user={user} onLogout={() => setUser(null)} />;
}

function Workspace({ user, onLogout }) {
  const phone = usePhone();
  const [rows, setRows] = useState(() => {
    try { return adoptRows(JSON.parse(localStorage.getItem(storeKey(user)) || '[]')); } catch { return []; }
  });
  const [settings, setSettings] = useState(null);
  const [shown, setShown] = useState(new Set());   // status switches; none: everything but removed
  const [search, setSearch] = useState('');
  const [exclude, setExclude] = useState('');
  const [selected, setSelected] = useState([]);
  const [current, setCurrent] = useState(null);
  const [message, setMessage] = useState({ text: '', kind: '' });
  const [upload, setUpload] = useState(null);   // { sent, total, reading }
  const [skipped, setSkipped] = useState([]);
  const [dialog, setDialog] = useState(null);   // 'edit' | 'preview' | 'settings'
  const [dragging, setDragging] = useState(false);
  const [busy, setBusy] = useState('');
  const uploading = useRef(null);   // aborts the upload under way
  const grid = useRef(null);
  const fileInput = useRef(null);

  const say = (text, kind = 'info') => setMessage({ text, kind });
  const carats = settings?.carat ?? [];

  useEffect(() => {
    api('GET', '/api/settings').then((a) => setSettings(first(a))).catch((e) => say(e.message, 'error'));
  }, []);

  // The table survives a reload: rows with their drafts and invoices stay in this browser.
  const saved = useRef(rows);
  useEffect(() => {
    const flush = () => {
      if (saved.current === null) return;
      try { localStorage.setItem(storeKey(user), JSON.stringify(saved.current)); } catch { /* too large: kept in memory */ }
      saved.current = null;
    };
    saved.current = rows;
    const id = setTimeout(flush, 300);
    addEventListener('pagehide', flush);
    return () => { clearTimeout(id); removeEventListener('pagehide', flush); flush(); };
  }, [rows, user]);

  // Rows are replaced, never changed in place: a row's cells are worked out once.
  const cells = useMemo(() => new WeakMap(), [carats]);
  const display = useMemo(() => rows.map((r) => {
    let d = cells.get(r);
    if (!d) { d = displayRow(r, carats); cells.set(r, d); }
    return d;
  }), [rows, cells]);
  const byKey = useMemo(() => new Map(rows.map((r) => [r.key, r])), [rows]);

  const filter = useMemo(() => {
    const s = terms(search);
    const x = terms(exclude);
    const cats = shown;
    return (d) => (cats.size ? cats.has(d.cat) : d.cat !== 'removed') && passesText(d, s, x);
  }, [search, exclude, shown]);

  const considered = useMemo(() => {
    if (selected.length >= 2) return selected.map((k) => byKey.get(k)).filter(Boolean);
    const out = [];
    for (let i = 0; i < display.length; ++i) if (filter(display[i])) out.push(rows[i]);
    return out;
  }, [selected, rows, display, filter, byKey]);
  const sum = totals(considered);
  const counts = useMemo(() => {
    const c = {};
    for (const r of rows) c[category(r)] = (c[category(r)] ?? 0) + 1;
    return c;
  }, [rows]);

  const update = useCallback((key, change) => {
    setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));
  }, []);

  async function load(files) {
    files = [...files];
    if (!files.length) return;
    setSkipped([]);
    setUpload({ sent: 0, total: files.reduce((n, f) => n + f.size, 0), reading: false });
    say(`${files.length} dosya yükleniyor…`);
    try {
      uploading.current = new AbortController();
      const answer = await uploadStatements(files, (sent, total, done) => setUpload({ sent, total, reading: done }),
        uploading.current.signal);
      const fresh = answer.rows.map((j) => rowFromJson(j));
      setRows((list) => [...list, ...fresh]);
      setSkipped(answer.skipped);
      if (answer.skipped.length) say(`${fresh.length} ödeme yüklendi; ${answer.skipped.length} dosya kullanılamadı.`, 'warn');
      else say(fresh.length ? `${fresh.length} ödeme yüklendi.` : 'Dosyalarda gelen ödeme bulunamadı.', fresh.length ? 'info' : 'warn');
    } catch (e) {
      say(e.message, e.status === -1 ? 'warn' : 'error');
    } finally {
      uploading.current = null;
      setUpload(null);
      if (fileInput.current) fileInput.current.value = '';
    }
  }

  const relay = useRelay(load);

  function toggle(cat, additive) {
    setShown((s) => {
      const next = new Set(additive ? s : []);
      if (s.has(cat) && (additive || s.size === 1)) next.delete(cat); else next.add(cat);
      return next;
    });
  }

  const targets = () => (selected.length ? selected : current != null ? [current] : []).map((k) => byKey.get(k)).filter(Boolean);

  function removeOrRestore() {
    const list = targets();
    if (!list.length) return;
    const restore = list.every((r) => r.excluded);
    const keys = new Set(list.filter((r) => !locked(r)).map((r) => r.key));
    setRows((all) => all.map((r) => (keys.has(r.key) ? { ...r, excluded: !restore } : r)));
    say(restore ? `${keys.size} satır geri alındı.` : `${keys.size} satır silindi.`);
  }

  function addRow() {
    setSearch(''); setExclude(''); setShown(new Set());
    const today = new Date();
    const iso = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
    const r = rowFromJson({ dt: iso, nl: [], id: 0, pc: '0,00', cl: [] }, true);
    r.manual = true;
    setRows((all) => [r, ...all]);
    setCurrent(r.key);
    setDialog('edit');
  }

  // Sends rows through /api/action; results go back into the rows, failures in red.
  async function invoice(destination) {
    if (!settings?.company?.TaxNo || !settings?.company?.Company) {
      say('Eksik Bilgi: Ayarlar menüsünden firma bilgilerini giriniz.', 'error');
      return;
    }
    const chosen = selected.length ? selected.map((k) => byKey.get(k)).filter(Boolean) : rows;
    const fresh = chosen.filter((r) => category(r) === 'ready');
    const drafts = chosen.filter((r) => category(r) === 'draft');
    if (destination === 'draft' && !fresh.length) { say('Taslak olarak kaydedilecek hazır satır yok.', 'warn'); return; }
    if (destination === 'final' && !fresh.length && !drafts.length) { say('Faturası kesilecek satır yok.', 'warn'); return; }
    setBusy('Entegratöre gönderiliyor…');
    try {
      let done = 0;
      let failed = 0;
      for (let i = 0; i < fresh.length; i += 500) {
        const part = fresh.slice(i, i + 500);
        const answer = first(await api('POST', '/api/action', {
          action: 'send', destination, rows: part.map((r) => invoiceRow(r, carats)),
        }));
        const ids = answer.row_ids ?? part.map((r) => String(r.key));
        const ettn = answer.ettn_list ?? [];
        const numbers = answer.invoice_numbers ?? [];
        const results = new Map(ids.map((id, n) => [Number(id), n]));
        setRows((all) => all.map((r) => {
          if (!results.has(r.key)) return r;
          const n = results.get(r.key);
          if (!answer.success) return { ...r, error: answer.error_message || answer.message || 'Gönderilemedi.' };
          return destination === 'final'
            ? { ...r, invoiced: true, draftId: ettn[n] ?? r.draftId, invoiceNo: numbers[n] ?? '', error: '' }
            : { ...r, draftId: ettn[n] ?? 'taslak', invoiceNo: numbers[n] ?? '', error: '' };
        }));
        if (answer.success) done += part.length; else failed += part.length;
      }
      if (destination === 'final' && drafts.length) {
        const answer = first(await api('POST', '/api/action', { action: 'send_draft', ettn_list: drafts.map((r) => r.draftId) }));
        const keys = new Set(drafts.map((r) => r.key));
        setRows((all) => all.map((r) => (!keys.has(r.key) ? r : answer.success
          ? { ...r, invoiced: true, error: '' } : { ...r, error: answer.error_message || answer.message || 'Gönderilemedi.' })));
        if (answer.success) done += drafts.length; else failed += drafts.length;
      }
      const what = destination === 'final' ? 'fatura kesildi' : 'taslak kaydedildi';
      if (failed) say(`${done} satır için ${what}; ${failed} satır gönderilemedi (kırmızı satırlar).`, 'error');
      else say(`${done} satır için ${what}.`);
    } catch (e) {
      say(e.message, 'error');
    } finally {
      setBusy('');
    }
  }

  async function ettnAction(action) {
    const drafts = targets().filter((r) => r.draftId);
    if (!drafts.length) { say('Seçili satırlarda taslak yok.', 'warn'); return; }
    if (action === 'cancel' && drafts.some((r) => r.invoiced)) { say('Kesilmiş fatura silinemez.', 'warn'); return; }
    setBusy(action === 'cancel' ? 'Taslaklar siliniyor…' : 'Durum sorgulanıyor…');
    try {
      const answer = first(await api('POST', '/api/action', { action, ettn_list: drafts.map((r) => r.draftId) }));
      const keys = new Set(drafts.map((r) => r.key));
      if (action === 'cancel') {
        setRows((all) => all.map((r) => (!keys.has(r.key) ? r : answer.success
          ? { ...r, draftId: '', invoiceNo: '', error: '' } : { ...r, error: answer.error_message || answer.message })));
        say(answer.success ? `${drafts.length} taslak silindi.` : (answer.error_message || answer.message || 'Taslak silinemedi.'),
          answer.success ? 'info' : 'error');
      } else {
        say(answer.success ? `Durum: ${answer.message || answer.status_code}` : (answer.error_message || answer.message || 'Sorgulanamadı.'),
          answer.success ? 'info' : 'error');
      }
    } catch (e) {
      say(e.message, 'error');
    } finally {
      setBusy('');
    }
  }

  // Empties the table (drafts and invoices stay at the integrator).
  function clearTable() {
    if (!rows.length) return;
    if (!confirm(`Tablodaki ${rows.length} satır silinsin mi? Taslaklar ve faturalar entegratörde kalır.`)) return;
    setRows([]); setSelected([]); setCurrent(null); setSkipped([]);
    say('Tablo temizlendi.');
  }

  async function logout() {
    try { await api('POST', '/api/logout'); } catch { /* ends locally anyway */ }
    session.token = '';
    onLogout();
  }

  function onKey(e) {
    if (dialog || e.target.closest('input, select, textarea, dialog')) return;
    const key = e.key;
    if (key === 'F3' || (e.ctrlKey && key === 'n')) { e.preventDefault(); addRow(); }
    else if (key === 'Delete' && e.ctrlKey && e.shiftKey) { e.preventDefault(); clearTable(); }
    else if (key === 'Delete') { e.preventDefault(); removeOrRestore(); }
    else if (key === 'F8' || (e.ctrlKey && key === 'p')) { e.preventDefault(); setDialog('preview'); }
    else if (key === 'F9' || (e.ctrlKey && key === 's')) { e.preventDefault(); invoice('draft'); }
    else if (key === 'F12') { e.preventDefault(); setDialog('settings'); }
    else if (key === 'F4' || (e.ctrlKey && key === 'o')) { e.preventDefault(); fileInput.current?.click(); }
    else if (key === 'F6') { e.preventDefault(); setSearch(''); setExclude(''); setShown(new Set()); }
  }

  // Up and Down move the current row, Space selects it, Return opens its form.
  function onGridKey(e) {
    const t = grid.current;
    if (!t) return;
    const active = t.getRows('active');
    if (!active.length) return;
    let i = active.findIndex((r) => r.getData().key === current);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      if (e.key === 'Home') i = 0;
      else if (e.key === 'End') i = active.length - 1;
      else i = Math.max(0, Math.min(active.length - 1, i + (e.key === 'ArrowDown' ? 1 : -1)));
      const row = active[i];
      setCurrent(row.getData().key);
      t.scrollToRow(row, 'nearest', false);
      for (const r of t.getRows()) r.getElement().classList.toggle('current', r === row);
    } else if (e.key === ' ' && i >= 0) {
      e.preventDefault();
      active[i].toggleSelect();
    } else if (e.key === 'Enter' && i >= 0) {
      e.preventDefault();
      setDialog('edit');
    }
  }

  const up = upload;
  const percent = up && up.total ? Math.round((100 * up.sent) / up.total) : 0;
  const currentRow = current != null ? byKey.get(current) : null;

  return (
    <div class={`workspace${dragging ? ' dragging' : ''}`} onKeyDown={onKey}
      onDragOver={(e) => { e.preventDefault(); setDragging(true); }}
      onDragLeave={(e) => { if (e.target === e.currentTarget) setDragging(false); }}
      onDrop={(e) => { e.preventDefault(); setDragging(false); load(e.dataTransfer.files); }}>
      <header class="bar">
        <strong class="brand">Corvina</strong>
        <label class="button primary" title="F4">
          Ekstre Yükle
          <input ref={fileInput} type="file" multiple class="visually-hidden" aria-label="Ekstre dosyaları"
            accept=".pdf,.xlsx,.xls,.csv,.txt,.html,.htm" onChange={(e) => load(e.currentTarget.files)} />
        </label>
        <button onClick={addRow} title="F3">Satır Ekle</button>
        <button onClick={() => (currentRow ? setDialog('edit') : say('Önce bir satır seçin.', 'warn'))}>Düzelt</button>
        <button onClick={removeOrRestore} title="Delete">Sil / Geri Al</button>
        <button onClick={() => setDialog('preview')} title="F8">Önizleme</button>
        <button onClick={() => invoice('draft')} title="F9">Taslak Kaydet</button>
        <button onClick={() => invoice('final')}>Fatura Kes</button>
        <button onClick={() => ettnAction('cancel')}>Taslağı Sil</button>
        <button onClick={() => ettnAction('query')}>Durum</button>
        <button onClick={clearTable} title="Ctrl+Shift+Delete">Temizle</button>
        <span class="spacer" />
        <span class={`live ${relay.state}`} title="Canlı bağlantı">{relay.state === 'open' ? 'Canlı' : 'Bağlantı yok'}</span>
        <button onClick={() => setDialog('settings')} title="F12">Ayarlar</button>
        <button onClick={logout}>Çıkış ({user})</button>
      </header>

      <section class="filters">
        <div class="switches" role="group" aria-label="Durum">
          {CATEGORIES.map(([cat, label]) => (
            <button class={`switch cat-${cat}`} aria-pressed={shown.has(cat)} onClick={(e) => toggle(cat, e.ctrlKey || e.metaKey)}>
              {label} <span class="count">{counts[cat] ?? 0}</span>
            </button>
          ))}
        </div>
        <label>Ara:<input type="search" name="search" value={search} onInput={(e) => setSearch(e.currentTarget.value)} /></label>
        <label>Ele:<input type="search" name="exclude" value={exclude} onInput={(e) => setExclude(e.currentTarget.value)} /></label>
      </section>

      {up && (
        <div class="progress" role="status">
          <progress max="100" value={up.reading ? undefined : percent} />
          <span>{up.reading ? 'Sunucu ekstreleri okuyor ve fiyatlıyor…' : `Yükleniyor: %${percent}`}</span>
          <button onClick={() => uploading.current?.abort()}>İptal</button>
        </div>
      )}
      {busy && <div class="progress" role="status"><progress /><span>{busy}</span></div>}
      {skipped.length > 0 && (
        <ul class="skipped" aria-label="Kullanılamayan dosyalar">
          {skipped.map((s) => <li>{s.name}: {s.text}</li>)}
        </ul>
      )}

      <div class="table-area" tabIndex={0} onKeyDown={onGridKey} aria-label="Ödemeler tablosu">
        <Grid data={display} filter={filter} phone={phone} gridRef={grid}
          onSelect={setSelected} onCurrent={setCurrent}
          onOpen={(k) => { setCurrent(k); setDialog('edit'); }} />
      </div>

      <footer class="totals" aria-label="Toplamlar">
        <span>{selected.length >= 2 ? `Seçili ${sum.n} satır` : `${sum.n} satır`}</span>
        <span>Tutar: <b>{hundredths(sum.pc) || '0,00'}</b></span>
        <span>Miktar: <b>{gramText(sum.at) || '0,00'}</b></span>
        <span>Ürün: <b>{hundredths(sum.pp) || '0,00'}</b></span>
        <span>İşçilik: <b>{hundredths(sum.lp) || '0,00'}</b></span>
        <span>Vergi: <b>{hundredths(sum.lt) || '0,00'}</b></span>
      </footer>
      <p class={`msg statusbar ${message.kind}`} role="status" aria-live="polite">
        {currentRow ? `${statusText(currentRow)}${currentRow.error ? ` — ${currentRow.error}` : ''} · ` : ''}{message.text}
      </p>

      {dialog === 'edit' && currentRow && (
        <EditRow row={currentRow} carats={carats} onClose={() => setDialog(null)}
          onChange={(change) => update(currentRow.key, change)} say={say} />
      )}
      {dialog === 'preview' && (
        <Preview rows={(selected.length ? selected.map((k) => byKey.get(k)) : considered).filter(Boolean).filter((r) => !r.excluded)}
          settings={settings} carats={carats} onClose={() => setDialog(null)} />
      )}
      {dialog === 'settings' && settings && (
        <Settings settings={settings} onClose={() => setDialog(null)} say={say}
          onSaved={(s) => setSettings(s)} />
      )}
      {relay.offer && <RelayQuestion relay={relay} />}
    </div>
  );
}

function RelayQuestion({ relay }) {
  const box = useRef(null);
  useModal(box, () => relay.decline());
  return (
    <dialog class="modal" aria-labelledby="relay-title" ref={box}>
      <h2 id="relay-title">Dosya yükleme talebi geldi. Tabloya işlensin mi?</h2>
      <ul>{relay.offer.map((f) => <li>{f.name}</li>)}</ul>
      <div class="buttons">
        <button class="primary" autofocus onClick={() => relay.accept()}>Evet</button>
        <button onClick={() => relay.decline()}>Hayır</button>
      </div>
    </dialog>
  );
}
