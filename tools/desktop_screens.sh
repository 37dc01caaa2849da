#!/usr/bin/env bash
# Pictures of the settings dialog and the customer view, taken on a virtual X server in a
# fresh tree (bin/corvina + data/) that holds a sample company and a few customers.
#
#   tools/desktop_screens.sh OUT_DIR [BUILD_DIR]
#       Writes OUT_DIR/settings.png, OUT_DIR/settings-carats.png, OUT_DIR/customers.png and
#       OUT_DIR/shortcuts.png (the overlay while F1 is held).
#
# Needs xvfb-run, xdotool, xwininfo, python3-xlib, sqlite3 and ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  tree=$2 out=$3
  close() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
w.send_event(protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
             data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0])), event_mask=X.NoEventMask)
d.flush()
PY
  }
  start() {
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tree/no-session-bus" "$tree/bin/corvina" >>"$tree/corvina.log" 2>&1 &
    pid=$!
    wid=$(timeout 120 xdotool search --sync --onlyvisible --name '^Corvina$' | head -n 1)
  }
  stop() {
    close "$wid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  }

  # The first start creates user.db; the samples go in while the program is closed.
  start
  stop
  sqlite3 "$tree/data/user.db" <<'SQL'
INSERT OR REPLACE INTO params (uid, sec, key, val) VALUES
  (0, 'company', 'TaxNo', '1234567890'), (0, 'company', 'Company', 'Işık Kuyumculuk Ltd. Şti.'),
  (0, 'company', 'Address', 'Kapalıçarşı Kalpakçılar Cd. No: 12'), (0, 'company', 'Phone', '0212 555 12 34'),
  (0, 'company', 'Email', 'bilgi@isikkuyumculuk.test'), (0, 'company', 'CityName', 'İstanbul'),
  (0, 'company', 'District', 'Fatih'), (0, 'company', 'TaxOffice', 'Beyazıt'),
  (0, 'company', 'FirstName', 'Ayşe'), (0, 'company', 'LastName', 'Işık');
UPDATE users SET name = 'isikkuyumculuk', base = 'uyumsoft' WHERE uid = 0;
INSERT OR REPLACE INTO customers (uid, ident, name, addr) VALUES
  (0, 10000000146, 'AYSE YILMAZ', 'City=Ankara;District=Çankaya;Country=Türkiye;Phone=5321234567'),
  (0, 10000000078, 'ALI CICEK', 'City=Bursa;District=Osmangazi;Country=Türkiye;Phone=5551112233'),
  (0, 10000000214, 'MEHMET DEMIR', 'City=İzmir;District=Konak;Country=Türkiye'),
  (0, 1234567890, 'CICEK KUYUMCULUK LTD STI', 'City=İstanbul;District=Fatih;TaxOffice=Beyazıt;Country=Türkiye;Address=Çarşıkapı Cd. 4');
SQL

  start
  xdotool windowsize --sync "$wid" 1280 640
  xdotool mousemove --window "$wid" 640 320
  sleep 0.5
  xdotool key F12
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Ayarlar$' | head -n 1)
  sleep 0.5
  import -window "$dialog" "$out/settings.png"
  xdotool key ctrl+Tab
  sleep 0.5
  import -window "$dialog" "$out/settings-carats.png"
  xdotool key Escape
  sleep 0.5
  xdotool key ctrl+e
  sleep 1
  import -window "$wid" "$out/customers.png"
  xdotool key ctrl+e
  sleep 0.5
  # The shortcut overlay stays while F1 is held.
  xdotool keydown F1
  sleep 0.8
  import -window "$wid" "$out/shortcuts.png"
  xdotool keyup F1
  sleep 0.3
  stop
  exit 0
fi

out=$(realpath -m "${1:?usage: desktop_screens.sh OUT_DIR [BUILD_DIR]}")
build=$(cd "${2:-build}" && pwd)
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/data" "$tree/home"
cp "$build/bin/corvina" "$tree/bin/"
cp "$build/data/conf.db" "$build/data/data.db" "$tree/data/"
sqlite3 "$tree/data/conf.db" <<'SQL'
UPDATE params SET val = 'http' WHERE key = 'schm' AND sec IN ('exchange', 'edm', 'uyumsoft');
UPDATE params SET val = '127.0.0.1:1' WHERE (sec = 'exchange' AND key IN ('host', 'livehost'))
    OR (sec IN ('edm', 'uyumsoft') AND key IN ('host', 'testhost'));
SQL
export HOME="$tree/home" XDG_CONFIG_HOME="$tree/home/.config" XDG_RUNTIME_DIR="$tree/home"
unset QT_QPA_PLATFORM
xvfb-run -a -s '-screen 0 1600x1000x24' bash "$here/desktop_screens.sh" --inside "$tree" "$out"
echo "desktop_screens: settings.png, settings-carats.png, customers.png and shortcuts.png in $out"
