// The live link to the server's WebSocket hub (the API port plus 100): a statement relayed
// from a phone or the desktop is offered before it is loaded.
import { useEffect, useRef, useState } from 'preact/hooks';
import { session } from './api.js';

function filesOf(message) {
  return (message.files ?? []).filter((f) => f && f.filename && f.data).map((f) => {
    const binary = atob(f.data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return new File([bytes], f.filename);
  });
}

export function useRelay(load) {
  const [state, setState] = useState('closed');
  const [offer, setOffer] = useState(null);
  const loader = useRef(load);
  loader.current = load;

  useEffect(() => {
    let socket = null;
    let timer = 0;
    let stopped = false;
    const connect = () => {
      const port = Number(location.port || (location.protocol === 'https:' ? 443 : 80)) + 100;
      const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
      // The hub takes its session in the query (a browser cannot set headers on a WebSocket);
      // this address is never shown, stored or sent as a referrer.
      socket = new WebSocket(`${scheme}://${location.hostname}:${port}/?client=web&token=${encodeURIComponent(session.token)}`);
      socket.onopen = () => setState('open');
      socket.onclose = () => {
        setState('closed');
        if (!stopped) timer = setTimeout(connect, 10000);
      };
      socket.onmessage = (e) => {
        let message;
        try { message = JSON.parse(e.data); } catch { return; }
        if (!message || !Array.isArray(message.files)) return;
        const files = filesOf(message);
        if (files.length) setOffer(files);
      };
    };
    connect();
    return () => { stopped = true; clearTimeout(timer); socket?.close(); };
  }, []);

  return {
    state,
    offer,
    accept() { const files = offer; setOffer(null); loader.current(files); },
    decline() { setOffer(null); },
  };
}
