#!/usr/bin/env bash
# The README's pictures of the browser client: a private server with gold rates for every
# day and a sample seller, two example statements, headless chromium at 1440 and 390 pixels.
# Usage: tools/web_screens.sh OUTDIR [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
build="$(cd "${2:-$here/../build}" && pwd)"
tree="$(mktemp -d /tmp/corvina-web-screens-XXXXXX)"
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/data"
cp "$build/bin/corvina" "$build/bin/corvina-xls" "$tree/bin/"
cp "$build/data/conf.db" "$build/data/data.db" "$tree/data/"
sqlite3 "$tree/data/conf.db" "UPDATE params SET val = 'http' WHERE sec IN ('exchange','edm','uyumsoft') AND key = 'schm';
  UPDATE params SET val = '127.0.0.1:1' WHERE sec IN ('exchange','edm','uyumsoft') AND key IN ('host','livehost','testhost');"
sqlite3 "$tree/data/rate.db" "CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, newl INTEGER, newh INTEGER, newc INTEGER);
  WITH RECURSIVE d(day) AS (SELECT date('2020-01-01') UNION ALL SELECT date(day, '+1 day') FROM d WHERE day < date('now'))
  INSERT OR REPLACE INTO currency SELECT day, 580000, 575000, 585000, 580000 FROM d;"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$tree/bin/corvina" --server --host 127.0.0.1 --port "$port" 2>"$tree/server.log" &
server=$!
for _ in $(seq 100); do curl -sf "127.0.0.1:$port/api/integrations" >/dev/null && break; sleep 0.1; done
pass=$(printf gizli | base64 | tr '+/' '-_' | tr -d =)
token=$(curl -s -X POST "127.0.0.1:$port/api/login" -d '{"name":"kuyumcu","pass":"'"$pass"'","base":"uyumsoft"}' |
        /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["token"])')
curl -s -X PUT -H "Authorization: Bearer $token" "127.0.0.1:$port/api/settings" -d '[{"company": {"TaxNo": "1234567890",
  "Company": "Örnek Kuyumculuk", "CityName": "İstanbul", "District": "Fatih", "TaxOffice": "Beyazıt"}}]' >/dev/null
examples="$here/../examples/statements"
node "$here/web_screens.mjs" "http://127.0.0.1:$port/" "$out" "$examples/kuveytturk_hesap_ekstresi.html" \
  "$examples/garanti_bbva_hesap_hareketleri.txt"
echo "web_screens: pictures in $out"
