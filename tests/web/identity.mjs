// The page's identity-number check on the numbers given on stdin (one a line): prints one
// line each, "1" when the page accepts the number, "0" when it refuses it.
import { readFileSync } from 'node:fs';

const { checkIdentity } = await import(new URL('../../web/src/turkish.js', import.meta.url));
const lines = readFileSync(0, 'utf8').split('\n').filter(Boolean);
console.log(lines.map((n) => (checkIdentity(n).ok ? '1' : '0')).join('\n'));
