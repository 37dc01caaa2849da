#!/usr/bin/env bash
# The browser client with a 10,000-row statement: a private server (gold rates known for
# every day, outside services on a closed port), headless chromium, three runs; then the
# size of the upload's answer in each form. Usage: bench/web.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
server=
tree=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; [ -n "$tree" ] && rm -rf "$tree"' EXIT
. "$here/../tools/private_server.sh"
start_private_server "$build" corvina-web-bench
/usr/bin/python3 "$here/gen_statements.py" "$tree/statements" 10000 >/dev/null
statement="$tree/statements/statement_10000.xlsx"
token=$(login_token olcum olcum-parolasi)
sleep 1
node "$here/web_client.mjs" "http://127.0.0.1:$port/" olcum olcum-parolasi "$statement" "${RUNS:-3}"
for form in "" "?form=page"; do
  for enc in identity gzip; do
    curl -s -o /dev/null -w "answer /api/parse$form ($enc): %{size_download} bytes, %{time_total} s\n" \
      -H "Authorization: Bearer $token" -H "Accept-Encoding: $enc" -F "file=@$statement" "127.0.0.1:$port/api/parse$form"
  done
done
