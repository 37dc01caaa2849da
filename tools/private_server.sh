# Sourced by the scripts that show or measure the server on this machine alone: a fresh tree
# with the build's program and shipped databases, gold rates for every day since 2020, the
# outside services pointed at a closed port, and the server started on a free port.
#   start_private_server BUILD_DIR PREFIX   sets tree, server (its pid) and port
#   login_token NAME PASSWORD               prints a session token
# The caller's EXIT trap should end "$server" and remove "$tree".
start_private_server() {
  local build=$1 prefix=$2
  tree="$(mktemp -d "/tmp/$prefix-XXXXXX")"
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
  for _ in $(seq 100); do curl -sf "127.0.0.1:$port/api/health" >/dev/null && return 0; sleep 0.1; done
  echo "the private server did not answer; its log: $tree/server.log" >&2
  return 1
}

login_token() {
  local pass
  pass=$(printf '%s' "$2" | base64 | tr '+/' '-_' | tr -d =)
  curl -s -X POST "127.0.0.1:$port/api/login" -d '{"name":"'"$1"'","pass":"'"$pass"'","base":"uyumsoft"}' |
    /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["token"])'
}
