import { useEffect, useState } from 'preact/hooks';
import { api, base64url, first, session } from './api.js';

export function Login({ onLogin }) {
  const [name, setName] = useState(localStorage.getItem('corvina.name') || '');
  const [pass, setPass] = useState('');
  const [base, setBase] = useState(localStorage.getItem('corvina.base') || 'uyumsoft');
  const [bases, setBases] = useState([{ id: 'uyumsoft', display_name: 'Uyumsoft' }, { id: 'edm', display_name: 'EDM' }]);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    api('GET', '/api/integrations').then((a) => {
      const list = first(a).integrations;
      if (Array.isArray(list) && list.length) setBases(list);
    }).catch(() => {});
  }, []);

  async function submit(e) {
    e.preventDefault();
    setError('');
    setBusy(true);
    try {
      const answer = first(await api('POST', '/api/login', { name: name.trim(), pass: base64url(pass), base }));
      session.token = answer.token;
      localStorage.setItem('corvina.name', name.trim());
      localStorage.setItem('corvina.base', base);
      onLogin(name.trim());
    } catch (err) {
      setError(err.message);
    } finally {
      setBusy(false);
    }
  }

  return (
    <main class="login">
      <form onSubmit={submit} aria-busy={busy}>
        <h1>Corvina</h1>
        <p class="muted">Banka ekstrelerinden e-Arşiv faturası</p>
        <label>Kullanıcı adı<input name="name" autocomplete="username" required value={name}
          onInput={(e) => setName(e.currentTarget.value)} /></label>
        <label>Şifre<input name="pass" type="password" autocomplete="current-password" required value={pass}
          onInput={(e) => setPass(e.currentTarget.value)} /></label>
        <label>Entegratör<select name="base" value={base} onChange={(e) => setBase(e.currentTarget.value)}>
          {bases.map((b) => <option value={b.id}>{b.display_name || b.name || b.id}</option>)}
        </select></label>
        <button type="submit" disabled={busy}>Giriş</button>
        {error && <p class="msg error" role="alert">{error}</p>}
      </form>
    </main>
  );
}
