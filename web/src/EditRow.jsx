// The form of one row: payer, identity number, amount (priced again by the server), date
// of a row typed by hand, and the split among the candidates.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api, first } from './api.js';
import { useModal } from './modal.js';
import { locked, productName, rowFromJson } from './rows.js';
import { checkIdentity, dateText, fold, gramText, hundredths, identityText, parseTypedAmount } from './turkish.js';

let customerNames = null;   // the directory's names, fetched once per page

export function EditRow({ row, carats, onChange, onClose, say }) {
  const [name, setName] = useState(row.names.length === 1 ? row.names[0][1] : '');
  const [choice, setChoice] = useState(row.names.length > 1 ? '0' : '');
  const [ident, setIdent] = useState(identityText(row.ident));
  const [identError, setIdentError] = useState('');
  const [amount, setAmount] = useState(row.pc ? hundredths(row.pc) : '');
  const [date, setDate] = useState(row.dt);
  const [split, setSplit] = useState(row.split);
  const [busy, setBusy] = useState('');
  const [customers, setCustomers] = useState(customerNames ?? []);
  const dialog = useRef(null);
  const readOnly = locked(row);
  useModal(dialog, onClose);

  useEffect(() => {
    dialog.current?.querySelector('input, select, button')?.focus();
    if (customerNames === null) {
      api('GET', '/api/customers').then((a) => {
        customerNames = (first(a).customers ?? []).map((c) => c.name).filter(Boolean);
        setCustomers(customerNames);
      }).catch(() => { customerNames = []; });
    }
    // The upload carries each row's chosen split only; the others come with the row priced alone.
    if (!row.allSplits && row.pc && !readOnly) reprice(row.pc, row.dt, true);
  }, []);

  async function reprice(kurus, day, keepSplit) {
    setBusy('Fiyatlanıyor…');
    try {
      const answer = first(await api('POST', '/api/calc', {
        amount: kurus / 100, date: day, name: row.names[0]?.[1] ?? '', ident: row.ident,
      }));
      const priced = rowFromJson(answer, true);
      const current = row.splits[row.split];
      let index = 0;
      if (keepSplit && current) {
        const same = priced.splits.findIndex((s) => s.ci === current.ci && s.at === current.at && s.lp === current.lp);
        index = same >= 0 ? same : 0;
      }
      onChange({ pc: priced.pc, splits: priced.splits, split: index, allSplits: true, dt: day });
      setSplit(index);
      if (!keepSplit) setAmount(hundredths(priced.pc));
    } catch (e) {
      say(e.message, 'error');
    } finally {
      setBusy('');
    }
  }

  function checkIdent() {
    const result = checkIdentity(ident);
    setIdentError(result.ok ? '' : result.message);
    return result;
  }

  async function save(e) {
    e.preventDefault();
    if (readOnly) { onClose(); return; }
    const id = checkIdent();
    if (!id.ok) return;
    const change = {};
    const typed = fold(name).replace(/\s+/g, ' ');
    if (choice !== '' && row.names[Number(choice)]) change.names = [row.names[Number(choice)]];
    else if (typed) change.names = [[0, typed]];
    change.ident = id.value;
    change.nn = id.value >= 1e10 ? id.value : 0;
    change.tn = id.value && id.value < 1e10 ? id.value : 0;
    change.split = Number(split);
    change.error = '';
    onChange(change);
    const kurus = parseTypedAmount(amount);
    if (Number.isNaN(kurus) || kurus <= 0) { say('Tutar geçersiz.', 'error'); return; }
    if (kurus !== row.pc || date !== row.dt) await reprice(kurus, date, false);
    onClose();
  }

  const splits = row.splits;
  return (
    <dialog class="modal edit" aria-labelledby="edit-title" ref={dialog}>
      <form onSubmit={save}>
        <h2 id="edit-title">Satır — {dateText(row.dt)}</h2>
        {readOnly && <p class="msg warn">Taslak ya da fatura olan satır değiştirilemez.</p>}
        {row.names.length > 1 && (
          <label>Gönderen adayları
            <select name="candidate" value={choice} disabled={readOnly} onChange={(e) => setChoice(e.currentTarget.value)}>
              {row.names.map((n, i) => <option value={String(i)}>{n[1]}</option>)}
              <option value="">(elle yazılan ad)</option>
            </select>
          </label>
        )}
        <label>Gönderen
          <input name="payer" list="customer-names" value={choice !== '' && row.names.length > 1 ? row.names[Number(choice)]?.[1] : name}
            disabled={readOnly} autocomplete="off"
            onInput={(e) => { setChoice(''); setName(e.currentTarget.value); }} />
        </label>
        <datalist id="customer-names">{customers.map((c) => <option value={c} />)}</datalist>
        <label>Kimlik No (T.C. ya da vergi)
          <input name="ident" inputMode="numeric" value={ident} disabled={readOnly} aria-invalid={Boolean(identError)}
            aria-describedby="ident-error" onInput={(e) => { setIdent(e.currentTarget.value); setIdentError(''); }}
            onBlur={checkIdent} />
        </label>
        <p id="ident-error" class="msg error" role="alert">{identError}</p>
        <label>Tutar (TL)
          <input name="amount" inputMode="decimal" value={amount} disabled={readOnly} onInput={(e) => setAmount(e.currentTarget.value)} />
        </label>
        {row.manual && (
          <label>Tarih<input name="date" type="date" value={date} disabled={readOnly} onInput={(e) => setDate(e.currentTarget.value)} /></label>
        )}
        <label>Ürün ve işçilik
          <select name="split" value={String(split)} disabled={readOnly || !splits.length} onChange={(e) => setSplit(Number(e.currentTarget.value))}>
            {splits.map((s, i) => (
              <option value={String(i)}>
                {`${productName(s, carats) || 'Ürün'} · ${gramText(s.at)} · İşçilik ${hundredths(s.lp) || '0,00'} · KDV ${hundredths(s.lt) || '0,00'}`}
              </option>
            ))}
          </select>
        </label>
        {busy && <p class="muted" role="status">{busy}</p>}
        {row.line.length > 0 && <p class="muted line">{row.line.filter(Boolean).join(' | ')}</p>}
        <div class="buttons">
          <button type="submit" class="primary">{readOnly ? 'Kapat' : 'Kaydet'}</button>
          <button type="button" onClick={onClose}>Vazgeç</button>
        </div>
      </form>
    </dialog>
  );
}
