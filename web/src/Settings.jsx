// The user's settings (/api/settings): integrator account, seller company, product lines
// with their minimum shares, labour band, merging and filters, the invoice note.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api, base64url, first } from './api.js';
import { useModal } from './modal.js';

const COMPANY = [
  ['Company', 'Firma adı'], ['TaxNo', 'Vergi no'], ['TaxOffice', 'Vergi dairesi'], ['FirstName', 'Ad'],
  ['LastName', 'Soyad'], ['CityName', 'İl'], ['District', 'İlçe'], ['Address', 'Adres'], ['Phone', 'Telefon'],
  ['Email', 'E-posta'], ['MersisNo', 'Mersis no'], ['SicilNo', 'Sicil no'],
];
const LABOR = [['unitmin', 'En az birim işçilik'], ['unitmax', 'En çok birim işçilik'], ['limit', 'İşçilik sınırı'], ['taxratio', 'KDV oranı (%)']];
const COMBINE = [['0', 'Birleştirme kapalı'], ['1', 'Aynı kişiden gelen bütün ödemeleri birleştir'], ['2', 'Yalnızca aynı gün içinde gelen ödemeleri birleştir']];

const copy = (o) => JSON.parse(JSON.stringify(o ?? {}));

export function Settings({ settings, onClose, onSaved, say }) {
  const [company, setCompany] = useState(copy(settings.company));
  const [labor, setLabor] = useState(copy(settings.labor));
  const [app, setApp] = useState(copy(settings.app));
  const [carats, setCarats] = useState(copy(settings.carat));
  const [base, setBase] = useState(settings.user?.base ?? 'uyumsoft');
  const [pass, setPass] = useState({ current: '', next: '' });
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const box = useRef(null);
  useModal(box, onClose);

  useEffect(() => { box.current?.querySelector('input')?.focus(); }, []);

  async function save(e, restore = false) {
    e?.preventDefault();
    setError('');
    if (Number(labor.unitmax) - Number(labor.unitmin) < 100) {
      setError('En çok ve en az birim işçilik arasında en az 100 fark olmalı.');
      return;
    }
    const body = { company, labor, app, carat: carats, user: { base } };
    if (pass.next) body.user = { ...body.user, pass: base64url(pass.next), current: base64url(pass.current) };
    if (restore) body.restoreDefault = { carat: true };
    setBusy(true);
    try {
      await api('PUT', '/api/settings', [body]);
      const fresh = first(await api('GET', '/api/settings'));
      onSaved(fresh);
      say(restore ? 'Ürün satırları varsayılana döndü.' : 'Ayarlar kaydedildi.');
      if (restore) setCarats(copy(fresh.carat)); else onClose();
    } catch (err) {
      setError(err.message);
    } finally {
      setBusy(false);
    }
  }

  const field = (obj, set, key, label, type = 'text') => (
    <label>{label}<input name={key} type={type} value={obj[key] ?? ''}
      onInput={(e) => set({ ...obj, [key]: e.currentTarget.value })} /></label>
  );
  const line = (i, key, value) => setCarats(carats.map((c, n) => (n === i ? { ...c, [key]: value } : c)));

  return (
    <dialog class="modal settings" aria-labelledby="settings-title" ref={box}>
      <form onSubmit={save}>
        <h2 id="settings-title">Ayarlar</h2>
        <fieldset>
          <legend>Hesap</legend>
          <label>Kullanıcı<input value={settings.user?.name ?? ''} readOnly /></label>
          <label>Entegratör<select name="base" value={base} onChange={(e) => setBase(e.currentTarget.value)}>
            <option value="uyumsoft">Uyumsoft</option><option value="edm">EDM</option>
          </select></label>
          <label>Şu anki şifre<input type="password" autocomplete="current-password" value={pass.current}
            onInput={(e) => setPass({ ...pass, current: e.currentTarget.value })} /></label>
          <label>Yeni şifre<input type="password" autocomplete="new-password" value={pass.next}
            onInput={(e) => setPass({ ...pass, next: e.currentTarget.value })} /></label>
        </fieldset>
        <fieldset>
          <legend>Firma (faturada satıcı)</legend>
          {COMPANY.map(([k, l]) => field(company, setCompany, k, l))}
        </fieldset>
        <fieldset>
          <legend>Ürün satırları</legend>
          <table>
            <thead><tr><th>Açık</th><th>Ürün</th><th>Fatura satırı</th><th>En az pay (%)</th></tr></thead>
            <tbody>
              {carats.map((c, i) => (
                <tr>
                  <td><input type="checkbox" aria-label={`${c.cname} açık`} checked={Boolean(Number(c.enabled))}
                    onChange={(e) => line(i, 'enabled', e.currentTarget.checked ? 1 : 0)} /></td>
                  <td>{c.cname}</td>
                  <td><input aria-label={`${c.cname} fatura satırı`} value={c.pname}
                    onInput={(e) => line(i, 'pname', e.currentTarget.value)} /></td>
                  <td><input aria-label={`${c.cname} en az pay`} type="number" min="0" max="100" value={c.minperc}
                    onInput={(e) => line(i, 'minperc', Number(e.currentTarget.value) || 0)} /></td>
                </tr>
              ))}
            </tbody>
          </table>
          <button type="button" onClick={() => save(null, true)} disabled={busy}>Varsayılana Dön</button>
        </fieldset>
        <fieldset>
          <legend>İşçilik</legend>
          {LABOR.map(([k, l]) => field(labor, setLabor, k, l, 'number'))}
        </fieldset>
        <fieldset>
          <legend>Birleştirme, filtre ve fatura notu</legend>
          <label>Birleştirme<select name="combine" value={String(app.combine ?? '0')}
            onChange={(e) => setApp({ ...app, combine: e.currentTarget.value })}>
            {COMBINE.map(([v, l]) => <option value={v}>{l}</option>)}
          </select></label>
          <label class="check"><input type="checkbox" name="autofilter" checked={app.autofilter === '1' || app.autofilter === 1 || app.autofilter === true}
            onChange={(e) => setApp({ ...app, autofilter: e.currentTarget.checked ? '1' : '0' })} />Otomatik filtre</label>
          <label>Filtre sözcükleri (satır başına bir)<textarea name="filterlist" rows="3"
            value={(app.filterlist ?? []).join('\n')}
            onInput={(e) => setApp({ ...app, filterlist: e.currentTarget.value.split('\n').map((s) => s.trim()).filter(Boolean) })} /></label>
          {field(app, setApp, 'description', 'Fatura notu')}
        </fieldset>
        {error && <p class="msg error" role="alert">{error}</p>}
        <div class="buttons">
          <button type="submit" class="primary" disabled={busy}>Kaydet</button>
          <button type="button" onClick={onClose}>Vazgeç</button>
        </div>
      </form>
    </dialog>
  );
}
