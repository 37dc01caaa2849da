#!/usr/bin/env bash
# The desktop program as a person runs it, on a virtual X server (Xvfb), in a fresh tree
# (bin/corvina + data/ with the shipped conf.db and data.db; no service is reachable).
#
#   tools/desktop_xvfb.sh smoke [BUILD_DIR]
#       The main window must appear, and closing it must end the program with status 0.
#   tools/desktop_xvfb.sh screenshot OUT.png STATEMENT... [--build BUILD_DIR]
#       Loads the statements through the file dialog (F4, the names typed, Return), makes the
#       first row current and saves a picture of the window. The tree gets gold rates for 2025.
#   tools/desktop_xvfb.sh preview OUT.png STATEMENT... [--build BUILD_DIR]
#       The same with a seller's details in the tree; F8 opens the invoice preview of the
#       rows that can be invoiced, and the picture is of that dialog.
#
# Needs xvfb-run, xdotool, xwininfo, python3-xlib, sqlite3 and, for screenshots, ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mode=${1:?usage: desktop_xvfb.sh smoke [BUILD_DIR] | screenshot OUT.png STATEMENT... [--build BUILD_DIR]}
shift

if [ "$mode" = --inside ]; then
  # Runs under xvfb-run: $1 the tree, $2 the mode, then the mode's arguments.
  tree=$1 mode=$2
  shift 2
  # No session bus here: an address that refuses at once, so Qt's accessibility bridge does not
  # wait on an autolaunched bus that never answers.
  DBUS_SESSION_BUS_ADDRESS="unix:path=$tree/no-session-bus" "$tree/bin/corvina" >"$tree/corvina.log" 2>&1 &
  pid=$!
  # A sanitizer build on a busy machine can take a minute to show its first window.
  wid=$(timeout 120 xdotool search --sync --onlyvisible --name '^Corvina$' | head -n 1) || true
  if [ -z "$wid" ]; then
    echo "desktop_xvfb: no Corvina window appeared" >&2
    cat "$tree/corvina.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  width=$(xwininfo -id "$wid" | awk '/Width:/ { print $2 }')
  if [ "$width" -lt 1240 ]; then
    echo "desktop_xvfb: the window is $width pixels wide" >&2
    exit 1
  fi

  if [ "$mode" = screenshot ] || [ "$mode" = preview ]; then
    out=$1
    shift
    xdotool windowsize --sync "$wid" 1280 760
    # Without a window manager the window under the pointer has the keyboard.
    xdotool mousemove --window "$wid" 700 400
    sleep 0.5
    xdotool key F4
    timeout 10 xdotool search --sync --onlyvisible --name '^Dosya Seç$' >/dev/null
    sleep 0.5
    names=""
    for path in "$@"; do names="$names \"$path\""; done
    xdotool type --delay 2 "$names"
    xdotool key Return
    # The table is filled when the row count leaves 0; give the load a few seconds.
    sleep 4
    if [ "$mode" = preview ]; then
      # Nothing selected: the preview pages through every row that can be invoiced.
      xdotool key F8
      pwid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Fatura Önizleme' | head -n 1)
      sleep 1.5
      import -window "$pwid" "$out"
      xdotool mousemove --window "$pwid" 100 100
      xdotool key Escape
      sleep 0.5
    else
      # The fourth row becomes current: the status bar tells its state.
      xdotool mousemove --window "$wid" 320 215 click 1
      sleep 0.5
      import -window "$wid" "$out"
    fi
  fi

  # Closing the window as a window manager does: WM_DELETE_WINDOW.
  /usr/bin/python3 - "$wid" <<'EOF'
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                               data=(32, [delete, X.CurrentTime, 0, 0, 0])),
                  event_mask=X.NoEventMask)
d.flush()
EOF
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "desktop_xvfb: the program kept running after its window was closed" >&2
    kill "$pid"
    exit 1
  fi
  status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "desktop_xvfb: the program ended with status $status" >&2
    cat "$tree/corvina.log" >&2
    exit 1
  fi
  exit 0
fi

build=build
out=
statements=()
if [ "$mode" = smoke ]; then
  build=${1:-build}
elif [ "$mode" = screenshot ] || [ "$mode" = preview ]; then
  out=$(realpath -m "${1:?$mode needs OUT.png}")
  shift
  while [ $# -gt 0 ]; do
    if [ "$1" = --build ]; then build=$2; shift 2; else statements+=("$(realpath "$1")"); shift; fi
  done
else
  echo "desktop_xvfb: unknown mode $mode" >&2
  exit 2
fi
build=$(cd "$build" && pwd)

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/data" "$tree/home"
cp "$build/bin/corvina" "$tree/bin/"
cp "$build/data/conf.db" "$build/data/data.db" "$tree/data/"
sqlite3 "$tree/data/conf.db" <<'EOF'
UPDATE params SET val = 'http' WHERE key = 'schm' AND sec IN ('exchange', 'edm', 'uyumsoft');
UPDATE params SET val = '127.0.0.1:1' WHERE (sec = 'exchange' AND key IN ('host', 'livehost'))
    OR (sec IN ('edm', 'uyumsoft') AND key IN ('host', 'testhost'));
EOF
if [ "$mode" = preview ]; then
  # The seller the invoices name; the program seeds the rest of user.db around it.
  sqlite3 "$tree/data/user.db" <<'EOF'
CREATE TABLE IF NOT EXISTS params (uid INTEGER NOT NULL, sec TEXT NOT NULL, key TEXT NOT NULL, val TEXT,
    mtime DATETIME DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (uid, sec, key));
INSERT OR REPLACE INTO params (uid, sec, key, val) VALUES
    (0, 'company', 'TaxNo', '1234567890'), (0, 'company', 'Company', 'Kuyumcu Işık Altın Ltd. Şti.'),
    (0, 'company', 'Address', 'Kapalıçarşı Kalpakçılar Cd. No: 12'), (0, 'company', 'CityName', 'İstanbul'),
    (0, 'company', 'District', 'Fatih'), (0, 'company', 'TaxOffice', 'Beyazıt');
EOF
fi
if [ "$mode" = screenshot ] || [ "$mode" = preview ]; then
  # Pure gold from 3,700.00 TL on 1 January 2025, 6.00 TL more each day.
  sqlite3 "$tree/data/rate.db" <<'EOF'
CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, newl INTEGER, newh INTEGER, newc INTEGER);
WITH RECURSIVE day(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM day WHERE n < 364)
INSERT OR REPLACE INTO currency
SELECT date('2025-01-01', '+' || n || ' days'), 370000 + n * 600, 368500 + n * 600, 371500 + n * 600, 370000 + n * 600
FROM day;
EOF
fi

# A home of its own: the window's remembered size and folder start empty.
export HOME="$tree/home" XDG_CONFIG_HOME="$tree/home/.config" XDG_RUNTIME_DIR="$tree/home"
unset QT_QPA_PLATFORM
xvfb-run -a -s '-screen 0 1600x1000x24' bash "$here/desktop_xvfb.sh" --inside "$tree" "$mode" \
  ${out:+"$out"} ${statements[@]+"${statements[@]}"}

if [ "$mode" = smoke ]; then
  for db in user.db rate.db; do
    if [ ! -s "$tree/data/$db" ]; then
      echo "desktop_xvfb: the first start made no $db" >&2
      exit 1
    fi
  done
  echo "desktop_xvfb: the window appeared and the program ended cleanly when it was closed"
fi
