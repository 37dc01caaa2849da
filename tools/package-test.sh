#!/usr/bin/env bash
# Builds the Debian package from a build directory and checks it: lintian (no error), the
# desktop entry, the systemd units; then installs it on this machine (as root), starts
# /usr/bin/corvina --server on a temporary data directory, asks /api/health, takes a backup,
# and removes the package again.
#   tools/package-test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "package-test: needs root to install the package; skipped" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' corvina 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-test: a corvina package is installed on this machine already; not touching it" >&2
  exit 1
fi

rm -f "$build"/corvina_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/corvina_*.deb)
echo "package-test: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
lintian --fail-on error "$deb" >"$build/lintian.txt" 2>&1 || { cat "$build/lintian.txt" >&2; echo "package-test: lintian reports errors" >&2; exit 1; }
grep -v '^running with root' "$build/lintian.txt" || true
desktop-file-validate packaging/corvina.desktop

tmp=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  DEBIAN_FRONTEND=noninteractive dpkg --purge corvina >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null
systemd-analyze verify /lib/systemd/system/corvina.service /lib/systemd/system/corvina-backup.service \
  /lib/systemd/system/corvina-backup.timer

# Printing needs no display.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/corvina --version | grep -q '^corvina '

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/corvina --server --data "$tmp/data" --host 127.0.0.1 --port "$port" >"$tmp/server.log" 2>&1 &
server=$!
answer=
for _ in $(seq 1 100); do
  answer=$(curl -fsS "http://127.0.0.1:$port/api/health" 2>/dev/null) && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.2
done
if ! printf '%s' "$answer" | grep -q '"store":true'; then
  echo "package-test: no healthy answer from the installed program: '$answer'" >&2
  cat "$tmp/server.log" >&2
  exit 1
fi
echo "package-test: /api/health $answer"
/usr/bin/corvina --data "$tmp/data" --backup "$tmp/backup" >/dev/null
test -s "$tmp/backup/user.db"
echo "package-test: installed, served, backed up and removed"
