// WebSocket clients of one user that never read, beside one that uploads a large file
// through the hub; prints one JSON line.
//   node wsattack.mjs <ws url> <token> <peers> <file bytes> <seconds to hold>
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../tests/server/wsclient/package.json'));
const WebSocket = require('ws');

const [url, token, peersArg, sizeArg, holdArg] = process.argv.slice(2);
const peers = Number(peersArg), size = Number(sizeArg), hold = Number(holdArg);

function connect(kind) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${url}?token=${encodeURIComponent(token)}&client=${kind}`, { maxPayload: 64 << 20 });
    ws.once('message', () => resolve(ws));   // the hub's hello
    ws.once('error', reject);
  });
}

const deadline = setTimeout(() => { console.log(JSON.stringify({ error: 'timeout' })); process.exit(1); }, (hold + 120) * 1000);
const stuck = [];
for (let i = 0; i < peers; i++) {
  const ws = await connect('desktop');
  ws._socket.pause();   // reads nothing from here on
  stuck.push(ws);
}
const uploader = await connect('mobile');
const started = Date.now();
uploader.send(JSON.stringify({ files: [{ filename: 'buyuk.csv', data: Buffer.alloc(size, 'x').toString('base64') }] }));
const answer = await new Promise((r) => uploader.once('message', (d) => r(JSON.parse(d.toString()))));
const answeredMs = Date.now() - started;
await new Promise((r) => setTimeout(r, hold * 1000));
clearTimeout(deadline);
console.log(JSON.stringify({ peers, bytes: size, answer: answer.type, answeredMs }));
for (const ws of stuck) ws.terminate();
uploader.terminate();
process.exit(0);
