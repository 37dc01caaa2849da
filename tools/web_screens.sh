#!/usr/bin/env bash
# The README's pictures of the browser client: a private server with gold rates for every
# day and a sample seller, two example statements, headless chromium at 1440 and 390 pixels.
# Usage: tools/web_screens.sh OUTDIR [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
build="$(cd "${2:-$here/../build}" && pwd)"
server=
tree=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; [ -n "$tree" ] && rm -rf "$tree"' EXIT
. "$here/private_server.sh"
start_private_server "$build" corvina-web-screens
token=$(login_token kuyumcu gizli)
curl -s -X PUT -H "Authorization: Bearer $token" "127.0.0.1:$port/api/settings" -d '[{"company": {"TaxNo": "1234567890",
  "Company": "Örnek Kuyumculuk", "CityName": "İstanbul", "District": "Fatih", "TaxOffice": "Beyazıt"}}]' >/dev/null
examples="$here/../examples/statements"
node "$here/web_screens.mjs" "http://127.0.0.1:$port/" "$out" "$examples/kuveytturk_hesap_ekstresi.html" \
  "$examples/garanti_bbva_hesap_hareketleri.txt"
echo "web_screens: pictures in $out"
