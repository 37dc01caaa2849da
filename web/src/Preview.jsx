// The invoices page by page, as the desktop's preview shows them (the server writes the
// pages), with the draft and invoice operations of the page's row.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api, first } from './api.js';
import { useModal } from './modal.js';
import { invoiceRow, statusText } from './rows.js';

export function Preview({ rows, carats, onClose }) {
  const [page, setPage] = useState(0);
  const [html, setHtml] = useState('');
  const [error, setError] = useState('');
  const box = useRef(null);
  useModal(box, onClose);
  const row = rows[page];

  useEffect(() => { box.current?.focus(); }, []);
  useEffect(() => {
    if (!row) return;
    let live = true;
    setError('');
    api('POST', '/api/preview', { rows: [invoiceRow(row, carats)] })
      .then((a) => { if (live) setHtml(first(a).pages?.[0]?.html ?? ''); })
      .catch((e) => { if (live) { setHtml(''); setError(e.message); } });
    return () => { live = false; };
  }, [page, rows.length]);

  function onKey(e) {
    if (e.key === 'ArrowRight') { e.preventDefault(); setPage((p) => Math.min(rows.length - 1, p + 1)); }
    else if (e.key === 'ArrowLeft') { e.preventDefault(); setPage((p) => Math.max(0, p - 1)); }
  }

  return (
    <dialog class="modal preview" aria-labelledby="preview-title" tabIndex={-1} ref={box} onKeyDown={onKey}>
      <h2 id="preview-title">Fatura Önizleme {rows.length ? `— ${page + 1} / ${rows.length}` : ''}</h2>
      {!row && <p class="muted">Önizlenecek satır yok.</p>}
      {row && <p class={`msg ${row.error ? 'error' : ''}`}>{statusText(row)}{row.error ? ` — ${row.error}` : ''}</p>}
      {error && <p class="msg error" role="alert">{error}</p>}
      {row && html && <iframe title="Fatura sayfası" sandbox="" srcdoc={html} class="page" />}
      <div class="buttons">
        <button onClick={() => setPage((p) => Math.max(0, p - 1))} disabled={page <= 0}>◀ Önceki</button>
        <button onClick={() => setPage((p) => Math.min(rows.length - 1, p + 1))} disabled={page >= rows.length - 1}>Sonraki ▶</button>
        <button class="primary" onClick={onClose}>Kapat</button>
      </div>
    </dialog>
  );
}
