#!/usr/bin/python3
"""N WebSocket clients of one user, each uploading M statement files to the user's desktop
client through the hub, with misbehaving clients alongside; prints one JSON line with counts
and timings, exits 1 unless every upload was acknowledged and relayed.

    bench/wsload.py <ws url> <token> <clients> <uploads per client> <file size> [saboteurs]
"""

import base64
import json
import sys
import threading
import time

try:
    import websocket  # python3-websocket
except ImportError:
    raise SystemExit("wsload: python3-websocket is missing (tools/setup.sh installs it)")

url, token = sys.argv[1], sys.argv[2]
clients, uploads, size = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
saboteurs = int(sys.argv[6]) if len(sys.argv) > 6 else 0
line = "Tarih;Açıklama;Tutar\n01.11.2025;GELEN FAST;1.500,00\n".encode()
payload = base64.b64encode((line * (size // len(line) + 1))[:size]).decode()


def connect(kind, key=None):
    ws = websocket.create_connection("%s?token=%s&client=%s" % (url, key or token, kind), timeout=60)
    ws.recv()   # the hub's hello
    return ws


desktop = connect("desktop")
relayed = 0


def read_desktop():
    global relayed
    try:
        while True:
            desktop.recv()
            relayed += 1
    except (OSError, websocket.WebSocketException):
        pass


threading.Thread(target=read_desktop, daemon=True).start()

# Binary frames, JSON that is no message, uploads without files, a wrong token, and
# connections dropped mid-message.
sabotage = 0
sabotaging = True


def saboteur(n):
    global sabotage
    while sabotaging:
        kind = sabotage % 4
        sabotage += 1
        try:
            if kind == 3:
                connect("web", "wrong-%d" % n).close()
                continue
            ws = connect("web")
            if kind == 0:
                ws.send_binary(bytes([0, 1, 2, 255, 254]))
            elif kind == 1:
                ws.send('{"type": "upload", "files": [{"filename": 5}')
            else:
                ws.send(json.dumps({"type": "upload", "destination": "desktop", "files": []}))
            ws.abort()   # no close handshake
            ws.close(timeout=0)
        except (OSError, websocket.WebSocketException):
            pass   # refused connections count as sabotage too


lock = threading.Lock()
latencies, acked, refused = [], 0, 0


def client(c):
    global acked, refused
    ws = connect("web")
    for i in range(uploads):
        sent = time.monotonic()
        ws.send(json.dumps({"type": "upload", "destination": "desktop",
                            "files": [{"filename": "ekstre_%d_%d.csv" % (c, i), "data": payload}]}))
        answer = json.loads(ws.recv())
        with lock:
            latencies.append((time.monotonic() - sent) * 1000)
            if answer.get("type") == "ok":
                acked += 1
            else:
                refused += 1
    ws.close()


spoilers = [threading.Thread(target=saboteur, args=(n,), daemon=True) for n in range(saboteurs)]
for t in spoilers:
    t.start()
started = time.monotonic()
workers = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
for t in workers:
    t.start()
for t in workers:
    t.join()
seconds = time.monotonic() - started
sabotaging = False
for t in spoilers:
    t.join()
wait_until = time.monotonic() + 10
while relayed < acked and time.monotonic() < wait_until:
    time.sleep(0.02)
desktop.close()

latencies.sort()


def pct(p):
    return "%.1f" % latencies[min(len(latencies) - 1, int(p * len(latencies)))] if latencies else "-"


print(json.dumps({"clients": clients, "uploads": uploads, "bytes": size, "sent": clients * uploads,
                  "acked": acked, "refused": refused, "relayed": relayed, "sabotage": sabotage,
                  "seconds": "%.2f" % seconds, "uploadsPerSecond": "%.1f" % (acked / seconds),
                  "p50ms": pct(0.5), "p90ms": pct(0.9), "p99ms": pct(0.99)}))
sys.exit(0 if acked == clients * uploads and relayed == acked else 1)
