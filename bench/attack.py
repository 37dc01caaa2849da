#!/usr/bin/python3
"""Attacks on a private server next to normal traffic, loopback only (about four minutes).

    bench/attack.py [BIN_DIR]        BIN_DIR holds corvina; default build-bench/bin
    QUICK=1 bench/attack.py          shorter phases, no wait for the idle time-out
    ONLY=150,000 bench/attack.py     only the phases whose name holds the text (and "idle")
    ONLY=II bench/attack.py          the second round: slow open bodies and heads, silent
                                     WebSocket connections, queues of one account against
                                     another's relay, folders, accounts, the log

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


def connect_from(address, port, timeout=5):
    """A connection from one of the loopback addresses: peers the server tells apart."""
    sock = socket.socket()
    sock.settimeout(timeout)
    sock.bind((address, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def tally(answers):
    return ", ".join("%s x%d" % (a, answers.count(a)) for a in sorted(set(answers), key=str))


def slow_open_bodies(server, connections=12, length=8 << 20, seconds=25):
    """Logins without a token that announce an 8 MiB body and send a byte every 5 s."""
    socks = []
    for _ in range(connections):
        sock = connect_from("127.0.0.2", server.port)
        sock.sendall(b"POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     b"Content-Length: %d\r\n\r\n{" % length)
        socks.append(sock)
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        time.sleep(min(5, max(0.0, until - time.monotonic())))
        for sock in socks:
            try:
                sock.send(b" ")
            except OSError:
                pass
    answers = [status_line(sock, 0.5) for sock in socks]
    for sock in socks:
        sock.close()
    return "answers: " + tally(answers)


def slow_heads(server, connections=2100, seconds=30):
    """Connections that send a header line every 5 s and come back when they are dropped."""
    head = b"GET /api/integrations HTTP/1.1\r\nHost: x\r\n"
    socks = [None] * connections
    reconnects = 0

    def dial(i):
        nonlocal reconnects
        try:
            # A short wait: when the server's accept queue is full the attacker moves on.
            sock = connect_from("127.0.0.3", server.port, timeout=0.3)
            sock.sendall(head)
            sock.setblocking(False)
            socks[i] = sock
            reconnects += 1
        except OSError:
            socks[i] = None

    for i in range(connections):
        dial(i)
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        time.sleep(min(5, max(0.0, until - time.monotonic())))
        for i, sock in enumerate(socks):
            if time.monotonic() > until + 5:
                break
            try:
                if sock is None:
                    raise OSError
                try:
                    if sock.recv(4096) == b"":
                        raise OSError
                    raise OSError   # answered (408): dropped
                except BlockingIOError:
                    pass
                sock.send(b"X-Yavas: 1\r\n")
            except OSError:
                if sock is not None:
                    sock.close()
                dial(i)
    alive = 0
    for sock in socks:
        if sock is None:
            continue
        try:
            alive += 1 if sock.recv(4096) else 0   # answered or closed: not held any more
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    for sock in socks:
        if sock is not None:
            sock.close()
    return "%d connections, %d (re)connects in %d s, %d held at the end" % (connections, reconnects, seconds, alive)


def silent_websockets(server, token, count=19000, hold=10):
    """TCP connections to the hub's port that never send a handshake."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    count = min(count, hard - 200)
    socks = []
    for i in range(count):
        try:
            socks.append(connect_from("127.0.%d.%d" % (5 + i // 250, 1 + i % 250), server.port + 100))
        except OSError:
            break
    opened = len(socks)
    time.sleep(hold)
    alive = 0
    for sock in socks:
        sock.setblocking(False)
        try:
            alive += 1 if sock.recv(1) else 0
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    try:
        ws = websocket.create_connection("ws://127.0.0.1:%d/?token=%s" % (server.port + 100, token), timeout=10)
        hub = json.loads(ws.recv()).get("type")
        ws.close()
    except (OSError, websocket.WebSocketException, ValueError) as error:
        hub = "no answer (%s)" % type(error).__name__
    for sock in socks:
        sock.close()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    try:
        os.kill(server.proc.pid, 0)   # also from a forked child, which cannot wait for it
        running = "running"
    except OSError:
        running = "gone"
    return "opened %d, open after %d s: %d; a client's handshake then: %s; server %s" % (opened, hold, alive, hub, running)


def other_accounts_queues(server, token_a, token_b, peers=20, size=30 * 1024 * 1024, size_b=30 * 1024 * 1024):
    """Account A's peers never read while A uploads; meanwhile account B's phone relays to B's desktop."""
    url = "ws://127.0.0.1:%d/?token=%%s&client=%%s" % (server.port + 100)

    def connect(token, kind):
        ws = websocket.create_connection(url % (token, kind), timeout=120)
        ws.recv()
        return ws

    def answer(ws):
        try:
            told = json.loads(ws.recv())
            return told.get("type") + ("" if told.get("type") == "ok" else " " + told.get("message", ""))
        except (OSError, websocket.WebSocketException, ValueError) as error:
            return "no answer (%s)" % type(error).__name__

    stuck = [connect(token_a, "desktop") for _ in range(peers)]
    uploader = connect(token_a, "mobile")
    desktop = connect(token_b, "desktop")
    phone = connect(token_b, "mobile")
    started = time.monotonic()
    uploader.send(json.dumps({"files": [{"filename": "a.csv", "data": base64.b64encode(b"x" * size).decode()}]}))
    time.sleep(5)   # A's relays are queued for its peers that do not read
    got = []

    def read_desktop():   # a desktop reads as it goes; the phone's answer waits for it
        try:
            got.append("got the relay" if "files" in json.loads(desktop.recv()) else "got something else")
        except (OSError, websocket.WebSocketException, ValueError) as error:
            got.append("closed, no relay (%s)" % type(error).__name__)

    reader = threading.Thread(target=read_desktop)
    reader.start()
    phone.send(json.dumps({"files": [{"filename": "b.csv", "data": base64.b64encode(b"y" * size_b).decode()}]}))
    told = answer(phone)
    reader.join()
    got = got[0]
    a_answer = answer(uploader)
    a_after = time.monotonic() - started
    for ws in stuck + [uploader, desktop, phone]:
        try:
            ws.abort()
            ws.close(timeout=0)
        except (OSError, websocket.WebSocketException):
            pass
    return "B's phone told %s; B's desktop %s; A told %s after %.0f s" % (told, got, a_answer, a_after)


def folder_takeover(server):
    """An account named after another's upload folder, and a rename without the password."""
    victim = login(server.port, "../magaza", "gizli")
    uid = int.from_bytes(base64.urlsafe_b64decode(victim[-4:]), "big")
    intruder = login(server.port, "user_%d" % uid, "baska")
    stored = []
    for token, name in ((victim, "sahip.csv"), (intruder, "kacak.csv")):
        ws = websocket.create_connection("ws://127.0.0.1:%d/?token=%s" % (server.port + 100, token), timeout=10)
        ws.recv()
        ws.send(json.dumps({"files": [{"filename": name, "data": base64.b64encode(b"a;b").decode()}]}))
        ws.recv()
        ws.close()
    files = os.path.join(server.tree, "data", "files")
    for folder, _, names in os.walk(files):
        for name in names:
            stored.append(os.path.relpath(os.path.join(folder, name), files).split(os.sep)[0] + ":" + name.split("_")[0])
    status, _ = request(server.port, "PUT", "/api/settings", json.dumps({"user": {"name": "yeni-ad"}}),
                        {"Authorization": victim})
    folders = {}
    for entry in stored:
        folder, owner = entry.split(":")
        folders.setdefault(folder, []).append(owner)
    shared = any(len(owners) > 1 for owners in folders.values())
    return "folders: %s; one folder for both: %s; rename without the password: HTTP %d" % (
        ", ".join("%s (%s)" % (f, "+".join(o)) for f, o in sorted(folders.items())), "yes" if shared else "no", status)


def account_flood(server, count=33, name_bytes=3 << 20, pass_bytes=2 << 20, addresses=11):
    """Tokenless logins with huge names and passwords from several addresses, then many small
    new accounts from the same addresses."""
    answers = []
    for i in range(count):
        name = ("%d-" % i) + "n" * name_bytes
        body = json.dumps({"name": name, "pass": base64.urlsafe_b64encode(b"p" * pass_bytes).decode(),
                           "base": "uyumsoft"}).encode()
        try:
            sock = connect_from("127.0.0.%d" % (20 + i % addresses), server.port, timeout=60)
            sock.sendall(b"POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
            try:
                sock.sendall(body)
            except OSError:
                pass
            answers.append(status_line(sock, 60))
            sock.close()
        except OSError:
            answers.append("refused")
    small = []
    for i in range(330):
        body = json.dumps({"name": "hesap-%d" % i, "pass": "cA", "base": "uyumsoft"})
        sock = connect_from("127.0.0.%d" % (20 + i % addresses), server.port, timeout=30)
        sock.sendall(b"POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body.encode()))
        small.append(status_line(sock, 30))
        sock.close()
    users = os.path.getsize(os.path.join(server.tree, "data", "user.db")) / 1e6
    return "%d logins of %d MiB names: %s; 330 small new accounts from %d addresses: %s; user.db %.1f MB; log %.1f MB" % (
        count, name_bytes >> 20, tally(answers), addresses, tally(small), users, server.log_size()[0] / 1e6)


def log_flood(server, token, parts=20000):
    """One upload of many tiny parts, a refused path that forges a line, names with control characters."""
    before_size, before_lines = server.log_size()
    forged = "2099-01-01T00:00:00.000 info corvina.server: sahte satir"
    sock = connect_from("127.0.0.4", server.port)
    sock.sendall(("POST /api/x%%0A%s%%0D%%1B[2J HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n"
                  % forged.replace(" ", "%20")).encode())
    refused = status_line(sock, 5)
    sock.close()
    body = b"".join(b"--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"%s\"\r\n\r\nx\r\n"
                    % (b"a\rb\x1b[31mc.csv" if i == 0 else b"p%d.csv" % i) for i in range(parts)) + b"--b--\r\n"
    status, _ = request(server.port, "POST", PARSE, body,
                        {"Authorization": token, "Content-Type": "multipart/form-data; boundary=b"}, timeout=300)
    time.sleep(1)
    size, lines = server.log_size()
    with open(server.log, "rb") as f:
        f.seek(before_size)
        added = f.read()
    forged_lines = sum(1 for line in added.split(b"\n") if line.startswith(b"2099-"))
    return "refused %s, upload of %d parts HTTP %d: %d log lines (%.1f KB), forged lines %d, raw CR or ESC: %s" % (
        refused, parts, status, lines - before_lines, (size - before_size) / 1e3, forged_lines,
        "yes" if (b"\r" in added or b"\x1b" in added) else "no")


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
        # Round II: what one token or one unauthenticated peer could still do.
        phase("II 12 slow 8 MiB logins", lambda: slow_open_bodies(server, seconds=10 if QUICK else 25))
        # In a child: the attacker's thousands of sockets must not slow the measuring thread.
        phase("II 2,100 slow heads", lambda: in_child(lambda: slow_heads(server, seconds=10 if QUICK else 30)))
        phase("II silent WebSocket connections",
              lambda: in_child(lambda: silent_websockets(server, token, count=5000 if QUICK else 19000)))
        other = login(server.port, "baska-hesap", "gizli")
        phase("II one account's queues, another's relay",
              lambda: in_child(lambda: other_accounts_queues(server, attacker, other)))
        phase("II folder takeover", lambda: folder_takeover(server))
        phase("II huge and many accounts", lambda: account_flood(server, count=11 if QUICK else 33))
        phase("II log flood and forgery", lambda: in_child(lambda: log_flood(server, attacker,
                                                                             parts=2000 if QUICK else 20000)))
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
