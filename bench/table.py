#!/usr/bin/python3
"""The performance table in one run: an older revision's Release build beside this tree's,
each figure measured on both in turn, with the ratio new / old. Loopback only.

    bench/table.py [OLD_REV]        default OLD_REV: 1aa6898, the last commit before the
                                    split search, the answer writer and the store changes
    QUICK=1 bench/table.py          shorter wrk runs, fewer repetitions
    NEW_BUILD=build-rel bench/table.py   this tree's Release build in another folder

OLD_REV is checked out into build-old/src (a git worktree) and built there; this tree is built
in build-bench/. Both are Release builds without tests. Other work on the machine shows in the
absolute figures; the ratios, taken side by side, are what to compare.
"""

import base64
import http.client
import json
import os
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import procstat

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
QUICK = os.environ.get("QUICK") == "1"
OLD_REV = sys.argv[1] if len(sys.argv) > 1 else "1aa6898"
TARGETS = ["corvina", "hello_server", "bench_pricing", "bench_statements", "shipped_data", "bench_statement_files"]
WRK_SECONDS = 5 if QUICK else 10
REPS = 3 if QUICK else 5


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(source, build_dir):
    env = dict(os.environ, CCACHE_BASEDIR=os.path.dirname(source.rstrip("/")))
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DBUILD_TESTING=OFF", "-DCORVINA_BENCH=ON"], stdout=subprocess.DEVNULL, env=env)
    run(["ninja", "-C", build_dir, "-j2"] + TARGETS, stdout=subprocess.DEVNULL, env=env)
    return build_dir


def old_tree():
    src = os.path.join(ROOT, "build-old", "src")
    if not os.path.exists(src):
        run(["git", "-C", ROOT, "worktree", "add", "--detach", src, OLD_REV], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
    else:
        run(["git", "-C", src, "checkout", "--detach", "-q", OLD_REV])
    # The browser client's packages are not in git: the older revision builds with this tree's.
    modules = os.path.join(src, "web", "node_modules")
    if os.path.isdir(os.path.join(src, "web")) and not os.path.exists(modules):
        os.symlink(os.path.join(ROOT, "web", "node_modules"), modules)
    return src


def free_port():
    for _ in range(100):
        a = socket.socket()
        a.bind(("127.0.0.1", 0))
        port = a.getsockname()[1]
        a.close()
        if port > 65000:
            continue
        b = socket.socket()
        try:
            b.bind(("127.0.0.1", port + 100))
            return port
        except OSError:
            pass
        finally:
            b.close()
    raise SystemExit("table: no free port pair")


def request(port, method, path, body=None, headers=None, timeout=600):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, response.read()
    finally:
        conn.close()


class Server:
    """A private server of one build: its own data tree, outside services on a closed port."""

    def __init__(self, build_dir, rates):
        self.tree = tempfile.mkdtemp(prefix="corvina-table-")
        os.makedirs(os.path.join(self.tree, "bin"))
        os.makedirs(os.path.join(self.tree, "data"))
        binary = os.path.join(self.tree, "bin", "corvina")
        with open(os.path.join(build_dir, "bin", "corvina"), "rb") as src, open(binary, "wb") as dst:
            dst.write(src.read())
        os.chmod(binary, 0o755)
        for name in ("conf.db", "data.db"):
            with open(os.path.join(build_dir, "data", name), "rb") as src, \
                    open(os.path.join(self.tree, "data", name), "wb") as dst:
                dst.write(src.read())
        db = sqlite3.connect(os.path.join(self.tree, "data", "conf.db"))
        db.execute("UPDATE params SET val = 'http' WHERE sec IN ('exchange', 'edm', 'uyumsoft') AND key = 'schm'")
        db.execute("UPDATE params SET val = '127.0.0.1:1' WHERE sec IN ('exchange', 'edm', 'uyumsoft') "
                   "AND key IN ('host', 'livehost', 'testhost')")
        db.commit()
        db.close()
        db = sqlite3.connect(os.path.join(self.tree, "data", "rate.db"))
        db.execute("CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, newl INTEGER, "
                   "newh INTEGER, newc INTEGER)")
        if rates == "every day":
            db.execute("""WITH RECURSIVE d(day) AS (SELECT date('2020-01-01') UNION ALL
                          SELECT date(day, '+1 day') FROM d WHERE day < date('now'))
                          INSERT OR REPLACE INTO currency
                          SELECT day, 580000, 575000, 585000, 580000 FROM d""")
        elif rates == "one day":
            db.execute("INSERT OR REPLACE INTO currency VALUES ('2025-11-06', 580000, 575000, 585000, 580000)")
        db.commit()
        db.close()
        self.port = free_port()
        self.log = os.path.join(self.tree, "server.log")
        self.proc = subprocess.Popen([binary, "--server", "--host", "127.0.0.1", "--port", str(self.port)],
                                     stdout=subprocess.DEVNULL, stderr=open(self.log, "wb"))
        for _ in range(400):
            try:
                request(self.port, "GET", "/api/integrations", timeout=1)
                break
            except OSError:
                time.sleep(0.05)
        else:
            raise SystemExit("table: the server of %s did not start" % build_dir)
        password = base64.urlsafe_b64encode(b"olcum-parolasi").decode().rstrip("=")
        status, data = request(self.port, "POST", "/api/login",
                               json.dumps({"name": "olcum", "pass": password, "base": "uyumsoft"}))
        self.token = json.loads(data)[0]["token"]
        time.sleep(1)   # the rate workers' first look-ups

    def rss_mb(self):
        return procstat.rss_mb(self.proc.pid)

    def log_lines(self):
        with open(self.log, "rb") as f:
            return f.read().count(b"\n")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        subprocess.run(["rm", "-rf", self.tree])


def wrk(url, script=None, token=None):
    cmd = ["wrk", "-t2", "-c16", "-d%ds" % WRK_SECONDS, url]
    if script:
        cmd[1:1] = ["-s", script]
    out = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, TOKEN=token or ""),
                         check=True).stdout
    for line in out.splitlines():
        if line.startswith("Requests/sec:"):
            return float(line.split()[1])
    raise SystemExit("table: wrk printed no rate:\n" + out)


def calc_ratios(builds):
    """POST /api/calc beside the bare Qt HttpServer endpoint, hello measured around both."""
    hello_port = free_port()
    hello = subprocess.Popen([os.path.join(builds["new"], "bin", "hello_server"), str(hello_port)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                request(hello_port, "GET", "/hello", timeout=1)
                break
            except OSError:
                time.sleep(0.05)
        hellos, calcs = [], {}
        hellos.append(wrk("http://127.0.0.1:%d/hello" % hello_port))
        for name, build_dir in builds.items():
            server = Server(build_dir, "one day")
            try:
                calcs[name] = wrk("http://127.0.0.1:%d/api/calc" % server.port, os.path.join(HERE, "calc.lua"),
                                  server.token)
            finally:
                server.stop()
        hellos.append(wrk("http://127.0.0.1:%d/hello" % hello_port))
    finally:
        hello.terminate()
        hello.wait()
    floor = statistics.mean(hellos)
    return {name: (rps, rps / floor) for name, rps in calcs.items()}, floor


def upload_statement(build_dir, path, rates, times):
    """Wall time of each upload, the server's peak memory, its memory 3 s after the last
    answer, and the log lines the uploads wrote."""
    server = Server(build_dir, rates)
    peak = [0.0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], server.rss_mb())
            time.sleep(0.01)

    try:
        idle = server.rss_mb()
        lines_before = server.log_lines()
        with open(path, "rb") as f:
            content = f.read()
        body = (b"--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"ekstre.xlsx\"\r\n\r\n" + content
                + b"\r\n--b--\r\n")
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        seconds, rows = [], 0
        for _ in range(times):
            started = time.monotonic()
            status, data = request(server.port, "POST", "/api/parse", body,
                                   {"Authorization": server.token, "Content-Type": "multipart/form-data; boundary=b"})
            seconds.append(time.monotonic() - started)
            if status != 200:
                raise SystemExit("table: upload answered %d: %s" % (status, data[:200]))
            rows = len(json.loads(data))
        time.sleep(3)
        done.set()
        sampler.join()
        return {"seconds": statistics.median(seconds), "idle": idle, "peak": peak[0], "after": server.rss_mb(),
                "rows": rows, "lines": (server.log_lines() - lines_before) / times}
    finally:
        server.stop()


def google_benchmark(build_dir, program, name):
    out = subprocess.run([os.path.join(build_dir, "bin", program), "--benchmark_filter=^%s(/real_time)?$" % name,
                          "--benchmark_repetitions=%d" % REPS, "--benchmark_format=json"],
                         capture_output=True, text=True, check=True, cwd=build_dir).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name", "median" if REPS == 1 else None) == "median":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            return b["real_time"] * scale
    raise SystemExit("table: %s printed no %s" % (program, name))


def openpyxl_seconds(path):
    from openpyxl import load_workbook
    times = []
    for _ in range(REPS):
        started = time.perf_counter()
        wb = load_workbook(path, read_only=True)
        for ws in wb.worksheets:
            for row in ws.iter_rows(values_only=True):
                for _value in row:
                    pass
        wb.close()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def main():
    new_build = os.environ.get("NEW_BUILD", "build-bench")
    print("table: building %s in build-old/ and this tree in %s/ (Release)" % (OLD_REV, new_build), file=sys.stderr)
    builds = {"old": build(old_tree(), os.path.join(ROOT, "build-old", "src", "build-bench")),
              "new": build(ROOT, os.path.join(ROOT, new_build))}
    xlsx = os.path.join(builds["new"], "bench", "statements", "statement_10000.xlsx")
    rows = []

    def row(what, old, new, unit, ratio=None):
        ratio = ratio if ratio is not None else (new / old if old else float("nan"))
        rows.append("| %s | %s | %s | %.2f |" % (what, unit(old), unit(new), ratio))
        print(rows[-1], file=sys.stderr)

    print("table: /api/calc beside hello (wrk -t2 -c16 -d%ds)" % WRK_SECONDS, file=sys.stderr)
    calc, floor = calc_ratios(builds)
    row("`POST /api/calc` (12,000 TL) req/s, as a share of the bare Qt HttpServer's %.0f" % floor,
        calc["old"][1], calc["new"][1], lambda v: "%.3f" % v)

    print("table: uploads of the 10,000-row XLSX", file=sys.stderr)
    known = {name: upload_statement(b, xlsx, "every day", 3) for name, b in builds.items()}
    row("`/api/parse`, 10,000-row XLSX, rates known: seconds", known["old"]["seconds"], known["new"]["seconds"],
        lambda v: "%.2f s" % v)
    row("  peak server RSS", known["old"]["peak"], known["new"]["peak"], lambda v: "%.0f MB" % v)
    row("  RSS 3 s after the last answer (idle before: %.0f / %.0f MB)" % (known["old"]["idle"], known["new"]["idle"]),
        known["old"]["after"], known["new"]["after"], lambda v: "%.0f MB" % v)
    down = {name: upload_statement(b, xlsx, "none", 1) for name, b in builds.items()}
    row("the same upload, exchange unreachable: seconds", down["old"]["seconds"], down["new"]["seconds"],
        lambda v: "%.2f s" % v)
    row("  log lines of that upload", down["old"]["lines"], down["new"]["lines"], lambda v: "%.0f" % v)

    print("table: Google Benchmark programs, median of %d" % REPS, file=sys.stderr)
    calc_all = {n: google_benchmark(b, "bench_pricing", "calcAllLines/lira:100000") for n, b in builds.items()}
    row("`Carat::calc` over all lines, 100,000 lira", calc_all["old"], calc_all["new"], lambda v: "%.0f µs" % (v * 1e6))
    recalc = {n: google_benchmark(b, "bench_pricing", "recalcRowsOnThreadPool/rows:10000") for n, b in builds.items()}
    row("recalculating 10,000 rows on the thread pool", recalc["old"], recalc["new"], lambda v: "%.2f s" % v)
    theirs = openpyxl_seconds(xlsx)
    read = {n: google_benchmark(b, "bench_statements", "readStatement/format:0/rows:10000") / theirs
            for n, b in builds.items()}
    row("XLSX read, 10,000 rows, as a share of openpyxl's read-only load (%.0f ms)" % (theirs * 1000),
        read["old"], read["new"], lambda v: "%.2f" % v)

    print()
    print("| what | %s | this tree | new / old |" % OLD_REV)
    print("|---|---:|---:|---:|")
    for line in rows:
        print(line)


if __name__ == "__main__":
    main()
