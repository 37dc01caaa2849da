#!/usr/bin/env bash
# The browser client with a 10,000-row statement: a private server (gold rates known for
# every day, outside services on a closed port), headless chromium, three runs; then the
# size of the upload's answer in each form. Usage: bench/web.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tree="$(mktemp -d /tmp/corvina-web-bench-XXXXXX)"
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/data"
cp "$build/bin/corvina" "$build/bin/corvina-xls" "$tree/bin/"
cp "$build/data/conf.db" "$build/data/data.db" "$tree/data/"
sqlite3 "$tree/data/conf.db" "UPDATE params SET val = 'http' WHERE sec IN ('exchange','edm','uyumsoft') AND key = 'schm';
  UPDATE params SET val = '127.0.0.1:1' WHERE sec IN ('exchange','edm','uyumsoft') AND key IN ('host','livehost','testhost');"
sqlite3 "$tree/data/rate.db" "CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, newl INTEGER, newh INTEGER, newc INTEGER);
  WITH RECURSIVE d(day) AS (SELECT date('2020-01-01') UNION ALL SELECT date(day, '+1 day') FROM d WHERE day < date('now'))
  INSERT OR REPLACE INTO currency SELECT day, 580000, 575000, 585000, 580000 FROM d;"
/usr/bin/python3 "$here/gen_statements.py" "$tree/statements" 10000 >/dev/null
statement="$tree/statements/statement_10000.xlsx"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$tree/bin/corvina" --server --host 127.0.0.1 --port "$port" 2>"$tree/server.log" &
server=$!
for _ in $(seq 100); do curl -sf "127.0.0.1:$port/api/integrations" >/dev/null && break; sleep 0.1; done
pass=$(printf olcum-parolasi | base64 | tr '+/' '-_' | tr -d =)
token=$(curl -s -X POST "127.0.0.1:$port/api/login" -d '{"name":"olcum","pass":"'"$pass"'","base":"uyumsoft"}' |
        python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["token"])')
sleep 1
node "$here/web_client.mjs" "http://127.0.0.1:$port/" olcum olcum-parolasi "$statement" "${RUNS:-3}"
for form in "" "?form=page"; do
  for enc in identity gzip; do
    curl -s -o /dev/null -w "answer /api/parse$form ($enc): %{size_download} bytes, %{time_total} s\n" \
      -H "Authorization: Bearer $token" -H "Accept-Encoding: $enc" -F "file=@$statement" "127.0.0.1:$port/api/parse$form"
  done
done
