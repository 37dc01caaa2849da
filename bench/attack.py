#!/usr/bin/python3
"""Attacks on a private server next to normal traffic, loopback only (about four minutes).

    bench/attack.py [BIN_DIR]        BIN_DIR holds corvina; default build-bench/bin
    QUICK=1 bench/attack.py          shorter phases, no wait for the idle time-out
    ONLY=150,000 bench/attack.py     only the phases whose name holds the text (and "idle")

Each phase repeats one way of wearing the server down while a normal client asks for
/api/integrations and prices a payment every 100 ms. Per phase it prints the server's peak
resident memory, its memory once the phase is over, and the normal client's latency.
"""

import base64
import http.client
import json
import os
import resource
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

try:
    import websocket  # python3-websocket
except ImportError:
    raise SystemExit("attack: python3-websocket is missing (tools/setup.sh installs it)")

import procstat

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
QUICK = os.environ.get("QUICK") == "1"
ONLY = os.environ.get("ONLY", "")
BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench", "bin"))
DATA = os.path.join(os.path.dirname(BIN), "data")
# Uploads take the query that gave the upload limit to every build: the limit once read the
# path as empty without one.
PARSE = "/api/parse?a=1"


def free_port_pair():
    for _ in range(100):
        a = socket.socket()
        a.bind(("127.0.0.1", 0))
        port = a.getsockname()[1]
        if port > 65000:
            continue
        b = socket.socket()
        try:
            b.bind(("127.0.0.1", port + 100))
            return port
        except OSError:
            pass
        finally:
            a.close()
            b.close()
    raise SystemExit("no free port pair")


class Server:
    def __init__(self):
        self.tree = tempfile.mkdtemp(prefix="corvina-attack-")
        os.makedirs(os.path.join(self.tree, "bin"))
        os.makedirs(os.path.join(self.tree, "data"))
        shutil.copy(os.path.join(BIN, "corvina"), os.path.join(self.tree, "bin"))
        for name in ("conf.db", "data.db"):
            shutil.copy(os.path.join(DATA, name), os.path.join(self.tree, "data"))
        # Outside services on a closed local port: nothing leaves this machine.
        db = sqlite3.connect(os.path.join(self.tree, "data", "conf.db"))
        db.execute("UPDATE params SET val = 'http' WHERE sec IN ('exchange', 'edm', 'uyumsoft') AND key = 'schm'")
        db.execute("UPDATE params SET val = '127.0.0.1:1' WHERE sec IN ('exchange', 'edm', 'uyumsoft') "
                   "AND key IN ('host', 'livehost', 'testhost')")
        db.commit()
        db.close()
        self.port = free_port_pair()
        self.log = os.path.join(self.tree, "server.log")
        self.proc = subprocess.Popen([os.path.join(self.tree, "bin", "corvina"), "--server", "--host", "127.0.0.1",
                                      "--port", str(self.port)],
                                     stdout=subprocess.DEVNULL, stderr=open(self.log, "wb"))
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port + 100), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the server did not start")

    def rss_mb(self):
        return procstat.rss_mb(self.proc.pid)

    def log_size(self):
        with open(self.log, "rb") as f:
            data = f.read()
        return len(data), data.count(b"\n")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.tree, ignore_errors=True)


def request(port, method, path, body=None, headers=None, timeout=60):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, response.read()
    finally:
        conn.close()


def login(port, name, password, base="uyumsoft"):
    body = json.dumps({"name": name, "pass": base64.urlsafe_b64encode(password.encode()).decode().rstrip("="),
                       "base": base})
    status, data = request(port, "POST", "/api/login", body)
    return json.loads(data)[0]["token"] if status == 200 else None


class Watch(threading.Thread):
    """Samples the server's memory and, as a normal client, its latency."""

    def __init__(self, server, token):
        super().__init__(daemon=True)
        self.server, self.token = server, token
        self.lock = threading.Lock()
        self.stopped = False
        self.reset()

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.peak = 0.0
            self.latencies = []
            self.failures = 0

    def run(self):
        calc = json.dumps({"amount": 12000, "date": "2025-11-06", "name": "Ayşe Yılmaz"})
        turn = 0
        while not self.stopped:
            started = time.monotonic()
            try:
                if turn % 2:
                    status, _ = request(self.server.port, "POST", "/api/calc", calc, {"Authorization": self.token})
                else:
                    status, _ = request(self.server.port, "GET", "/api/integrations")
                ok = status == 200
            except OSError:
                ok = False
            with self.lock:
                self.latencies.append((time.monotonic() - started) * 1000)
                self.failures += 0 if ok else 1
            turn += 1
            sample_until = time.monotonic() + 0.1
            while time.monotonic() < sample_until:
                rss = self.server.rss_mb()
                with self.lock:
                    self.peak = max(self.peak, rss)
                time.sleep(0.02)

    def summary(self):
        with self.lock:
            lat = sorted(self.latencies) or [0.0]
            return {"peak": self.peak, "p50": statistics.median(lat), "p99": lat[min(len(lat) - 1, int(len(lat) * 0.99))],
                    "max": lat[-1], "probes": len(self.latencies), "failed": self.failures}


def status_line(sock, wait):
    sock.settimeout(wait)
    try:
        data = sock.recv(64)
        return data.split(b"\r\n")[0].decode(errors="replace").replace("HTTP/1.1 ", "") if data else "closed"
    except socket.timeout:
        return "no answer"
    except OSError:
        return "reset"


def held_bodies(server, token, connections=20, length=47_000_000, hold=10):
    """Bodies ten bytes short of their end, held open."""
    answers = []
    lock = threading.Lock()
    chunk = b"x" * (1 << 20)

    def one():
        sock = socket.create_connection(("127.0.0.1", server.port))
        head = ("POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n" % PARSE
                + ("Authorization: %s\r\n" % token if token else "")
                + "Content-Length: %d\r\n\r\n" % length).encode()
        left = length - 10
        try:
            sock.sendall(head)
            sock.settimeout(5)
            while left > 0:
                n = sock.send(chunk[:min(len(chunk), left)])
                left -= n
        except OSError:
            pass
        answer = status_line(sock, hold)
        with lock:
            answers.append(answer)
        sock.close()

    threads = [threading.Thread(target=one) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return "answers: " + ", ".join("%s x%d" % (a, answers.count(a)) for a in sorted(set(answers)))


def idle_sockets(server, count=10000, hold=5):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 1000), hard))
    socks = []
    for _ in range(count):
        try:
            socks.append(socket.create_connection(("127.0.0.1", server.port), timeout=5))
        except OSError:
            break
    opened = len(socks)

    def still_open():
        alive = 0
        for s in socks:
            s.setblocking(False)
            try:
                alive += 1 if s.recv(1) else 0
            except BlockingIOError:
                alive += 1
            except OSError:
                pass
        return alive

    time.sleep(hold)
    after_hold = still_open()
    note = "opened %d, open after %d s: %d" % (opened, hold, after_hold)
    if not QUICK:
        time.sleep(65 - hold)
        note += ", after 65 s: %d" % still_open()
    for s in socks:
        s.close()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return note


def slow_websockets(server, token, peers=20, size=30 * 1024 * 1024, hold=10):
    """Desktop peers of one user that never read, beside a phone that uploads one large file."""
    url = "ws://127.0.0.1:%d/?token=%s&client=" % (server.port + 100, token)

    def connect(kind):
        ws = websocket.create_connection(url + kind, timeout=120)
        ws.recv()   # the hub's hello
        return ws

    # A peer that never calls recv() again reads nothing: the kernel's buffers fill, then
    # the server's queue for it.
    stuck = [connect("desktop") for _ in range(peers)]
    uploader = connect("mobile")
    started = time.monotonic()
    data = base64.b64encode(b"x" * size).decode()
    uploader.send(json.dumps({"files": [{"filename": "buyuk.csv", "data": data}]}))
    try:
        answer = json.loads(uploader.recv()).get("type")
    except (OSError, websocket.WebSocketException, ValueError) as error:
        answer = "no answer (%s)" % type(error).__name__
    answered = (time.monotonic() - started) * 1000
    time.sleep(hold)
    for ws in stuck + [uploader]:
        ws.abort()
        ws.close(timeout=0)
    return "%d peers not reading, %d MiB upload: %s after %.0f ms" % (peers, size >> 20, answer, answered)


def statement(rows):
    sys.path.insert(0, HERE)
    import gen_statements as gen
    path = os.path.join(tempfile.gettempdir(), "corvina-attack-statement-%d.txt" % rows)
    if not os.path.exists(path):
        gen.rng.seed(5005)
        gen.write_txt(path + ".part", gen.rows(rows))
        os.replace(path + ".part", path)
    return path


def upload(server, token, path):
    with open(path, "rb") as f:
        content = f.read()
    body = (b"--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"ekstre.txt\"\r\n\r\n" + content
            + b"\r\n--b--\r\n")
    started = time.monotonic()
    try:
        status, data = request(server.port, "POST", PARSE, body,
                               {"Authorization": token, "Content-Type": "multipart/form-data; boundary=b"}, timeout=600)
    except OSError as e:
        return str(e), 0, time.monotonic() - started
    rows = len(json.loads(data)) if status == 200 else 0
    return status, rows, time.monotonic() - started


def large_uploads(server, token, rows, times=3):
    path = statement(rows)
    notes = []
    for _ in range(times):
        status, answered, seconds = upload(server, token, path)
        notes.append("%s/%d rows %.1f s" % (status, answered, seconds))
    return "%d-row statement (%.1f MB) x%d: %s" % (rows, os.path.getsize(path) / 1e6, times, "; ".join(notes))


def in_child(action):
    """The text `action` returns, worked out in a forked child. Encoding, masking and parsing
    large messages hold the GIL for seconds, and the normal client's thread of this process
    would count that as the server's latency."""
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(reader)
        try:
            text = action()
        except BaseException as error:  # noqa: B036 - reported, the child must not go on
            text = "failed: %r" % error
        os.write(writer, text.encode())
        os._exit(0)
    os.close(writer)
    with os.fdopen(reader, "rb") as pipe:
        text = pipe.read().decode()
    os.waitpid(child, 0)
    return text


def guessing(server, seconds=5):
    login(server.port, "tahmin", "dogru")
    body = json.dumps({"name": "tahmin", "pass": base64.urlsafe_b64encode(b"yanlis").decode().rstrip("=")})
    counts = {}
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            status, _ = request(server.port, "POST", "/api/login", body, timeout=10)
        except OSError:
            status = "closed"
        counts[status] = counts.get(status, 0) + 1
    checked = counts.get(401, 0)
    return "%.0f passwords checked/s over %d s; answers %s" % (checked / seconds, seconds,
                                                               ", ".join("%s x%d" % kv for kv in sorted(counts.items(), key=str)))


def main():
    server = Server()
    try:
        token = login(server.port, "normal", "gizli")
        attacker = login(server.port, "saldirgan", "gizli")
        watch = Watch(server, token)
        watch.start()
        rows = []

        def phase(name, action):
            if ONLY and ONLY not in name and name != "idle":
                return
            time.sleep(1)
            watch.reset()
            note = action()
            time.sleep(3)
            s = watch.summary()
            rest = server.rss_mb()
            rows.append((name, s, rest, note))
            print("  %-34s peak %7.0f MB, after %7.0f MB, normal client p50 %6.1f ms p99 %7.1f ms max %7.1f ms"
                  " (%d probes, %d failed); %s" % (name, s["peak"], rest, s["p50"], s["p99"], s["max"], s["probes"],
                                                   s["failed"], note), flush=True)

        print("attack: server %s on 127.0.0.1:%d" % (BIN, server.port), flush=True)
        phase("idle", lambda: (time.sleep(3), "")[1])
        phase("20 bodies without a token", lambda: held_bodies(server, None, hold=5 if QUICK else 10))
        phase("20 bodies with a token", lambda: held_bodies(server, attacker, hold=5 if QUICK else 10))
        phase("10,000 idle sockets", lambda: idle_sockets(server, hold=5))
        phase("WebSocket peers that never read",
              lambda: in_child(lambda: slow_websockets(server, attacker, hold=5 if QUICK else 10)))
        before_lines = server.log_size()[1]
        phase("1,000-row upload, exchange down",
              lambda: in_child(lambda: large_uploads(server, attacker, 1000, times=1)))
        upload_lines = server.log_size()[1] - before_lines
        phase("150,000-row uploads",
              lambda: in_child(lambda: large_uploads(server, attacker, 30000 if QUICK else 150000,
                                                     times=1 if QUICK else 3)))
        phase("password guessing", lambda: guessing(server))
        size, lines = server.log_size()
        print("attack: log lines of the 1,000-row upload with the exchange down: %d; whole run: %d lines, %.1f MB"
              % (upload_lines, lines, size / 1e6))
        watch.stopped = True
        alive = request(server.port, "GET", "/api/integrations")[0]
        print("attack: server after the run: HTTP %d" % alive)
    finally:
        server.stop()


if __name__ == "__main__":
    main()
