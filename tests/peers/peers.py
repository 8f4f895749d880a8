#!/usr/bin/python3
"""Loopback peers for the networking tests (see README.md beside this file).

  peers.py serve KIND [options]   start one peer; prints "READY port=N key=value..."
                                  and runs until SIGTERM (or until its parent dies)
  peers.py script --qvscript BIN --case DIR/NAME --work DIR
                                  run one script case against the peers its
                                  NAME.peers file names, compare its output
  peers.py smoke                  start every peer once and talk to it with curl
  peers.py netns -- CMD...        run CMD in a private network namespace

Peers listen on 127.0.0.1 only. Everything runs inside a private network
namespace (unshare -n) when the machine allows it; set QV_NO_NETNS=1 to stay
on the machine's own loopback.
"""
import argparse
import ctypes
import hashlib
import http.server
import os
import random
import shlex
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

LOOPBACK = "127.0.0.1"
PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- processes


def _libc():
    return ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    """This process gets SIGTERM when the process that started it ends."""
    try:
        _libc().prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def enter_private_network():
    """Moves this process (and every child it starts later) into a network
    namespace of its own with only the loopback device, up. False (nothing
    changed) when the machine does not allow it or QV_NO_NETNS is set."""
    if os.environ.get("QV_NO_NETNS"):
        return False
    if os.environ.get("QV_IN_NETNS"):
        return True
    libc = _libc()
    if libc.unshare(0x40000000) != 0:  # CLONE_NEWNET
        return False
    ip = shutil.which("ip") or "/usr/sbin/ip"
    if subprocess.run([ip, "link", "set", "lo", "up"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return False
    os.environ["QV_IN_NETNS"] = "1"
    return True


def clean_env():
    """The environment for clients: no proxy settings from outside."""
    env = dict(os.environ)
    for k in list(env):
        if k.lower() in ("http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy"):
            del env[k]
    return env


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def free_port_range(count):
    """A run of `count` free ports (for FTP passive connections)."""
    for _ in range(200):
        base = random.randrange(20000, 60000 - count)
        ok = True
        for p in range(base, base + count):
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                try:
                    s.bind((LOOPBACK, p))
                except OSError:
                    ok = False
                    break
        if ok:
            return base
    raise RuntimeError("no free port range")


def wait_for_port(port, proc=None, seconds=300.0):
    """Waits until something accepts connections on the port."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"peer process ended with status {proc.returncode}")
        try:
            with socket.create_connection((LOOPBACK, port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def start_child(argv, log_path=None, **kw):
    """A helper process (vsftpd, tinyproxy) in a process group of its own,
    ended with this one."""
    log = open(log_path, "ab") if log_path else subprocess.DEVNULL
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True, preexec_fn=die_with_parent, **kw)


def stop_child(proc):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def unescape(text):
    """Peer data on the command line: backslash escapes (\\r, \\n, \\t, \\xNN, \\\\)."""
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")

# ---------------------------------------------------------------- TCP peer


class TcpPeer(socketserver.ThreadingTCPServer):
    """Each connection: send the greeting (whole, or one byte every `trickle`
    seconds), then `flood` bytes of "A" without a line end, then act as
    `then` says: echo (send back what arrives), silent (read and drop),
    close (close at once), lines (answer each line with "got <line>")."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, args):
        self.opts = args
        super().__init__((LOOPBACK, port), TcpHandler)


class TcpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        o = self.server.opts
        s = self.request
        try:
            greet = unescape(o.greet) if o.greet else b""
            if o.trickle > 0:
                for b in greet:
                    s.sendall(bytes([b]))
                    time.sleep(o.trickle)
            elif greet:
                s.sendall(greet)
            if o.flood > 0:
                block = b"A" * 65536
                left = o.flood
                while left > 0:
                    n = min(left, len(block))
                    s.sendall(block[:n])
                    left -= n
            if o.then == "close":
                return
            if o.then == "lines":
                buf = b""
                while True:
                    data = s.recv(65536)
                    if not data:
                        return
                    buf += data
                    while b"\n" in buf:
                        line, buf = buf.split(b"\n", 1)
                        s.sendall(b"got " + line.rstrip(b"\r") + b"\r\n")
            while True:
                data = s.recv(65536)
                if not data:
                    return
                if o.then == "echo":
                    s.sendall(data)
        except OSError:
            pass

# ---------------------------------------------------------------- HTTP peer


_cache = {}


def cached_bytes(key):
    """The body of /bytes or /random, made once (the benchmark asks for 50 MB
    many times)."""
    data = _cache.get(key)
    if data is None:
        if key[0] == "bytes":
            data = (b"0123456789" * (key[1] // 10 + 1))[:key[1]]
        else:
            data = random.Random(key[2]).randbytes(key[1])
        _cache.clear()
        _cache[key] = data
    return data


class HttpHandler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.1 with keep-alive. Paths:
      /echo...            the request as text: request line, headers, blank line, body
      /chunked[?parts=N]  a chunked body of N lines "chunk <i>" (default 3);
                          ?text=T&sizes=3,2 sends T in chunks of those sizes,
                          &trailer=1 ends with a trailer line
      /cookie/set?a=1&b=2 one Set-Cookie per pair (Path=/); body "set"
      /cookie             the Cookie header that came, as the body
      /redirect/N         302 to /redirect/N-1; /redirect/0 goes to /echo
      /redirect?to=URL    302 to URL (&code=301 for another status)
      /loop               302 to /loop, forever
      /status/NNN         that status with a short body
      /bytes?n=N          N bytes "0123456789" repeated
      /close              a body that ends when the connection closes (?notify=1:
                          over TLS the close alert comes first)
      /slow?delay=S       waits S seconds, then answers like /echo
      /conn               how many requests this connection has carried
      /headers?set=H&...  one reply header per "set" ("Name: value"); body "headers"
      /random?n=N&seed=S  N pseudo-random bytes (seeded), SHA-256 in X-Content-SHA256
    (/redirect takes &keep=1 to answer with "Connection: Keep-Alive".)
      /paced?parts=N&delay=S  a body of N lines "piece <i>", each sent on
                          its own (one TLS record each) S seconds after the last
    """
    protocol_version = "HTTP/1.1"
    server_version = "QVTestPeer/1.0"

    def log_message(self, *args):
        pass

    def setup(self):
        ctx = self.server.tls
        if ctx is not None:
            self.request.settimeout(30)
            self.request = ctx.wrap_socket(self.request, server_side=True)
        super().setup()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        n = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(n) if n > 0 else b""

    def reply(self, status, body, headers=(), content_type="text/plain"):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def echo_text(self, body):
        lines = [f"{self.command} {self.path} {self.request_version}"]
        lines += [f"{k}: {v}" for k, v in self.headers.items()]
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body

    def route(self):
        self.served = getattr(self, "served", 0) + 1
        body = self.read_body()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if path.startswith("/echo"):
            return self.reply(200, self.echo_text(body))
        if path == "/chunked":
            parts = int(q.get("parts", "3"))
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if "text" in q:
                text = q["text"].encode("latin-1")
                pieces = []
                for n in (int(x) for x in q.get("sizes", str(len(text))).split(",")):
                    pieces.append(text[:n])
                    text = text[n:]
            else:
                pieces = [f"chunk {i}\n".encode() for i in range(parts)]
            if self.command != "HEAD":
                for piece in pieces:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\nX-Trailer: end\r\n\r\n" if q.get("trailer") else b"0\r\n\r\n")
            return
        if path == "/cookie/set":
            cookies = [("Set-Cookie", f"{k}={v}; Path=/") for k, v in q.items()]
            return self.reply(200, b"set\n", cookies)
        if path == "/cookie":
            return self.reply(200, (self.headers.get("Cookie", "") + "\n").encode("latin-1"))
        if path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1] or "0")
            target = f"/redirect/{n - 1}" if n > 0 else "/echo"
            return self.reply(302, b"redirect\n", [("Location", target)])
        if path == "/redirect":
            headers = [("Location", q.get("to", "/echo"))]
            if q.get("keep"):
                headers.append(("Connection", "Keep-Alive"))
            return self.reply(int(q.get("code", "302")), b"redirect\n", headers)
        if path == "/conn":
            return self.reply(200, b"%d\n" % self.served)
        if path == "/headers":
            sets = urllib.parse.parse_qs(url.query).get("set", [])
            return self.reply(200, b"headers\n", [tuple(h.split(": ", 1)) for h in sets])
        if path == "/random":
            data = cached_bytes(("random", int(q.get("n", "0")), q.get("seed", "1")))
            return self.reply(200, data, [("X-Content-SHA256", hashlib.sha256(data).hexdigest())],
                              content_type="application/octet-stream")
        if path == "/loop":
            return self.reply(302, b"loop\n", [("Location", "/loop")])
        if path.startswith("/status/"):
            code = int(path.rsplit("/", 1)[1])
            return self.reply(code, f"status {code}\n".encode())
        if path == "/bytes":
            return self.reply(200, cached_bytes(("bytes", int(q.get("n", "0")))),
                              content_type="application/octet-stream")
        if path == "/close":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until the connection closes\n")
            self.close_connection = True
            if q.get("notify") and isinstance(self.connection, ssl.SSLSocket):
                # The TLS close alert before the close (Python sends none
                # by itself).
                self.wfile.flush()
                try:
                    self.connection.unwrap()
                except (OSError, ValueError):
                    pass
            return
        if path == "/paced":
            parts, delay = int(q.get("parts", "3")), float(q.get("delay", "0.2"))
            pieces = [f"piece {i}\n".encode() for i in range(parts)]
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(sum(len(p) for p in pieces)))
            self.end_headers()
            for p in pieces:
                time.sleep(delay)
                self.wfile.write(p)
            return
        if path == "/slow":
            time.sleep(float(q.get("delay", "1")))
            return self.reply(200, self.echo_text(body))
        return self.reply(404, b"not found\n")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = route


class HttpPeer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, tls=None):
        self.tls = tls
        super().__init__((LOOPBACK, port), HttpHandler)

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or drops the connection is
        # part of the tests; say it in one line.
        print(f"http peer: {sys.exc_info()[1]!r}", file=sys.stderr)


def make_certificates(d, leaf="good"):
    """A test CA and a "localhost" leaf signed by it, made by the openssl CLI.
    Other leaves, each wrong in one way: "expired" (valid only in 2020),
    "otherhost" (names otherhost.test alone), "otherca" (signed by another CA,
    whose key is thrown away)."""
    def run(*argv):
        subprocess.run(["openssl", *argv], check=True, cwd=d,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def make_ca(name, subject):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem",
            "-days", "2", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    make_ca("ca", "/CN=QVScript Test CA")
    host = "otherhost.test" if leaf == "otherhost" else "localhost"
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
        "-subj", f"/CN={host}")
    with open(os.path.join(d, "leaf.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                + ("subjectAltName=DNS:otherhost.test\n" if leaf == "otherhost" else
                   "subjectAltName=DNS:localhost,IP:127.0.0.1\n"))
    signer = "ca"
    if leaf == "otherca":
        make_ca("other", "/CN=QVScript Other CA")
        signer = "other"
    if leaf == "expired":
        # Past dates need "openssl ca" and its small database.
        with open(os.path.join(d, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\n"
                    "serial=serial\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n")
        open(os.path.join(d, "index.txt"), "w").close()
        with open(os.path.join(d, "serial"), "w") as f:
            f.write("01\n")
        run("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", "leaf.csr",
            "-out", "leaf.pem", "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
            "-extfile", "leaf.ext", "-notext")
    else:
        run("x509", "-req", "-in", "leaf.csr", "-CA", f"{signer}.pem", "-CAkey", f"{signer}.key",
            "-CAcreateserial", "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext")
    if leaf == "otherca":
        os.remove(os.path.join(d, "other.key"))
    return os.path.join(d, "ca.pem"), os.path.join(d, "leaf.pem"), os.path.join(d, "leaf.key")

# ---------------------------------------------------------------- FTP and proxy


FTP_FILES = {
    "hello.txt": b"Hello from the FTP peer.\n",
    "pub/lines.txt": b"".join(b"line %d\r\n" % i for i in range(1, 101)),
    "pub/binary.bin": bytes(range(256)) * 16,
    "pub/twelve.txt": b"twelve bytes",
}


class FakeFtpPeer(socketserver.ThreadingTCPServer):
    """A scripted FTP server for the client's hostile and edge cases. It logs
    every command line it receives (without its LF) to DIR/commands.log. --mode:
      plain        welcome 220, USER 331, PASS 230, TYPE 200, CWD 250, PWD 257,
                   SIZE 213 (the bytes of the path), PASV 227 with a listener of
                   its own, RETR 150 + the bytes ("data of PATH\n") + 226,
                   STOR 150 + read to the end + 226, LIST/NLST 150 + names + 226,
                   QUIT 221; anything else 500
      silent       accepts and never sends
      endless      a welcome of "220-" lines without end
      longline     a welcome line of 1,000,000 bytes, then as plain
      welcome120   "120" then "220" as the welcome
      user230      USER answered with 230
      refuse       USER answered with 530
      noquit       as plain, but QUIT is never answered
      pasvother    the PASV reply names 127.9.8.7 (the listener is on 127.0.0.1 only)
      pasvbig      the PASV reply holds 256
      pasvdigits   the PASV reply holds a number of four digits
      nodata       the PASV listener never accepts; RETR is never answered
      refuseretr   RETR answered with 550 at once, the listener never used
      endless1xx   RETR answered with "150" replies without end
      stalldata    RETR sends the first half of its bytes, then neither ends the
                   data connection nor replies
      abort426     SIZE 213 100000; RETR sends 1000 bytes, closes the data
                   connection and replies 426 (the transfer was aborted)
      abort451     the same with 451
      short226     SIZE 213 100000; RETR sends 1000 bytes and replies 226
      breakstor    STOR reads at most 1000 bytes, closes the data connection and
                   replies 426
    """
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, args, d):
        self.mode = args.mode
        self.log_path = os.path.join(d, "commands.log")
        self.log_lock = threading.Lock()
        super().__init__((LOOPBACK, port), FakeFtpHandler)

    def log(self, line):
        with self.log_lock:
            with open(self.log_path, "ab") as f:
                f.write(line + b"\n")


class FakeFtpHandler(socketserver.BaseRequestHandler):
    def send(self, text):
        self.request.sendall(text if isinstance(text, bytes) else text.encode("latin-1"))

    def lines(self):
        buf = b""
        while True:
            data = self.request.recv(65536)
            if not data:
                return
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                yield line

    def handle(self):
        mode = self.server.mode
        self.listener = None
        try:
            if mode == "silent":
                while self.request.recv(65536):
                    pass
                return
            if mode == "endless":
                n = 0
                while True:
                    n += 1
                    self.send(f"220-endless welcome line {n}\r\n")
            if mode == "longline":
                self.send(b"220 " + b"A" * 1000000 + b"\r\n")
            elif mode == "welcome120":
                self.send("120 soon\r\n220 ready\r\n")
            else:
                self.send("220-fake FTP peer\r\n220 ready\r\n")
            for line in self.lines():
                self.server.log(line)  # as it came (a CR would stay)
                word, _, arg = line.rstrip(b"\r").decode("latin-1").partition(" ")
                word = word.upper()
                if not self.command(mode, word, arg):
                    return
        except OSError:
            pass
        finally:
            if self.listener:
                self.listener.close()

    def passive(self, mode):
        if self.listener:
            self.listener.close()
        self.listener = socket.socket()
        self.listener.bind((LOOPBACK, 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        address = "127,0,0,1"
        if mode == "pasvother":
            address = "127,9,8,7"
        if mode == "pasvbig":
            return "227 Entering Passive Mode (127,0,0,256,1,2).\r\n"
        if mode == "pasvdigits":
            return "227 Entering Passive Mode (127,0,0,0001,%d,%d).\r\n" % (port >> 8, port & 255)
        return "227 Entering Passive Mode (%s,%d,%d).\r\n" % (address, port >> 8, port & 255)

    def data(self):
        self.listener.settimeout(10)
        conn, _ = self.listener.accept()
        self.listener.close()
        self.listener = None
        return conn

    def command(self, mode, word, arg):
        if word == "USER":
            self.send({"user230": "230 in\r\n", "refuse": "530 no\r\n"}.get(mode, "331 password\r\n"))
        elif word == "PASS":
            self.send("230 logged in\r\n")
        elif word == "TYPE":
            self.send("200 type set\r\n")
        elif word == "CWD":
            self.send("250 ok\r\n")
        elif word == "PWD":
            self.send('257 "/fake dir" is current\r\n' if arg == "spaced" else '257 "/fake" is current\r\n')
        elif word == "SIZE" and mode in ("abort426", "abort451", "short226"):
            self.send("213 100000\r\n")
        elif word == "SIZE":
            self.send("213 %d\r\n" % len(b"data of " + arg.encode("latin-1") + b"\n"))
        elif word == "PASV":
            self.send(self.passive(mode))
        elif word in ("RETR", "LIST", "NLST", "STOR"):
            if mode == "nodata":
                return True
            if mode == "refuseretr":
                self.send("550 no such file\r\n")
                return True
            if mode == "endless1xx":
                while True:
                    self.send("150 still opening\r\n")
            self.send("150 opening\r\n")
            conn = self.data()
            if word == "STOR" and mode == "breakstor":
                conn.recv(1000)
                conn.close()
                self.send("426 connection closed; transfer aborted\r\n")
                return True
            if word == "STOR":
                while conn.recv(65536):
                    pass
            elif word == "RETR" and mode in ("abort426", "abort451", "short226"):
                conn.sendall(b"x" * 1000)
                conn.close()
                self.send({"abort426": "426 transfer aborted\r\n", "abort451": "451 local error\r\n"}
                          .get(mode, "226 done\r\n"))
                return True
            elif word == "RETR" and mode == "stalldata":
                data = b"data of " + arg.encode("latin-1") + b"\n"
                conn.sendall(data[:len(data) // 2])
                time.sleep(30)
            elif word == "RETR":
                conn.sendall(b"data of " + arg.encode("latin-1") + b"\n")
            else:
                conn.sendall(b"one\r\ntwo\r\n")
            conn.close()
            self.send("226 done\r\n")
        elif word == "QUIT":
            if mode != "noquit":
                self.send("221 bye\r\n")
                return False
        else:
            self.send("500 unknown\r\n")
        return True


def start_vsftpd(d):
    """vsftpd in the foreground: anonymous login (any password) into root/,
    whose upload/ folder takes new files, passive mode on 127.0.0.1."""
    root = os.path.join(d, "root")
    empty = os.path.join(d, "empty")
    os.makedirs(os.path.join(root, "pub"), exist_ok=True)
    os.makedirs(os.path.join(root, "upload"), exist_ok=True)
    os.makedirs(empty, exist_ok=True)
    for name, data in FTP_FILES.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    # The anonymous root must not be writable by the anonymous user; its
    # upload folder must be.
    os.chmod(d, 0o755)
    os.chmod(root, 0o555)
    os.chmod(empty, 0o755)
    if os.geteuid() == 0:
        try:
            import pwd
            ftp = pwd.getpwnam("ftp")
            os.chown(os.path.join(root, "upload"), ftp.pw_uid, ftp.pw_gid)
        except KeyError:
            os.chmod(os.path.join(root, "upload"), 0o777)
    port = free_port()
    pasv = free_port_range(20)
    conf = os.path.join(d, "vsftpd.conf")
    lines = [
        "listen=YES", "listen_ipv6=NO", f"listen_address={LOOPBACK}", f"listen_port={port}",
        "background=NO", "seccomp_sandbox=NO", f"secure_chroot_dir={empty}",
        "anonymous_enable=YES", "local_enable=NO", f"anon_root={root}", "no_anon_password=NO",
        "write_enable=YES", "anon_upload_enable=YES", "anon_mkdir_write_enable=YES",
        "anon_other_write_enable=YES", "anon_umask=022",
        "pasv_enable=YES", f"pasv_min_port={pasv}", f"pasv_max_port={pasv + 19}",
        f"pasv_address={LOOPBACK}", "port_enable=NO", "connect_from_port_20=NO",
        "xferlog_enable=NO", "dirmessage_enable=NO", "use_localtime=NO",
        "idle_session_timeout=60", "data_connection_timeout=60",
        "max_per_ip=0", "max_clients=0", f"vsftpd_log_file={os.path.join(d, 'vsftpd.log')}",
    ]
    if os.geteuid() != 0:
        lines.append("run_as_launching_user=YES")
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    proc = start_child(["vsftpd", conf], os.path.join(d, "vsftpd.out"))
    wait_for_port(port, proc)
    return proc, port, {"root": root}


def start_tinyproxy(d):
    """tinyproxy in the foreground on 127.0.0.1, for plain requests and CONNECT
    to any port, taking clients from 127.0.0.1 only."""
    port = free_port()
    conf = os.path.join(d, "tinyproxy.conf")
    lines = [f"Port {port}", f"Listen {LOOPBACK}", "Timeout 60", "MaxClients 50",
             "Allow 127.0.0.1", "LogLevel Info", f"LogFile \"{os.path.join(d, 'tinyproxy.log')}\"",
             "DisableViaHeader Yes"]
    if os.geteuid() == 0:
        lines += ["User nobody", "Group nogroup"]
        os.chmod(d, 0o777)
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    proc = start_child(["tinyproxy", "-d", "-c", conf], os.path.join(d, "tinyproxy.out"))
    wait_for_port(port, proc)
    return proc, port, {}

def start_openssl_www(d, cipher):
    """openssl s_server -WWW on 127.0.0.1: the files of the folder over TLS 1.2
    with the one cipher suite `cipher` (OpenSSL's name), with the test CA."""
    ca, cert, key = make_certificates(d)
    port = free_port()
    proc = start_child(["openssl", "s_server", "-quiet", "-WWW", "-tls1_2", "-cipher", cipher,
                        "-accept", f"{LOOPBACK}:{port}", "-cert", cert, "-key", key],
                       os.path.join(d, "s_server.out"), cwd=d)
    wait_for_port(port, proc)
    return proc, port, {"ca": ca}

# ---------------------------------------------------------------- serve


def serve(argv):
    ap = argparse.ArgumentParser(prog="peers.py serve")
    ap.add_argument("kind", choices=["tcp", "http", "https", "ftp", "ftpfake", "proxy", "tlsfiles"])
    ap.add_argument("--dir", help="working folder (default: a new temporary one, removed at the end)")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--greet", default="")
    ap.add_argument("--flood", type=int, default=0)
    ap.add_argument("--trickle", type=float, default=0.0)
    ap.add_argument("--then", default="echo", choices=["echo", "silent", "close", "lines"])
    ap.add_argument("--mode", default="plain", help="ftpfake: the behaviour (see FakeFtpPeer)")
    ap.add_argument("--cert", default="good", choices=["good", "expired", "otherhost", "otherca"])
    ap.add_argument("--cipher", default="ECDHE-RSA-AES256-GCM-SHA384", help="tlsfiles: the suite (OpenSSL's name)")
    a = ap.parse_args(argv)

    die_with_parent()
    own_dir = a.dir is None
    d = tempfile.mkdtemp(prefix="qv_peer_") if own_dir else a.dir
    os.makedirs(d, exist_ok=True)
    server = child = None
    info = {}
    try:
        if a.kind == "tcp":
            server = TcpPeer(a.port, a)
        elif a.kind in ("http", "https"):
            tls = None
            if a.kind == "https":
                ca, cert, key = make_certificates(d, a.cert)
                tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                tls.load_cert_chain(cert, key)
                info["ca"] = ca
            server = HttpPeer(a.port, tls)
        elif a.kind == "ftp":
            child, port, info = start_vsftpd(d)
        elif a.kind == "ftpfake":
            server = FakeFtpPeer(a.port, a, d)
        elif a.kind == "tlsfiles":
            child, port, info = start_openssl_www(d, a.cipher)
        else:
            child, port, info = start_tinyproxy(d)
        if server is not None:
            port = server.server_address[1]
            threading.Thread(target=server.serve_forever, daemon=True).start()

        stop = threading.Event()
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
        signal.signal(signal.SIGINT, lambda *_: stop.set())
        words = [f"port={port}", f"pid={os.getpid()}", f"dir={d}"] + [f"{k}={v}" for k, v in info.items()]
        print("READY " + " ".join(words), flush=True)
        while not stop.is_set() and (child is None or child.poll() is None):
            stop.wait(0.5)
    finally:
        if server is not None:
            server.shutdown()
            server.server_close()
        stop_child(child)
        if own_dir:
            shutil.rmtree(d, ignore_errors=True)
    return 0


class Peer:
    """A `serve` process started from here: its READY words, stopped by pid."""

    def __init__(self, args, cwd=None):
        self.proc = subprocess.Popen([PYTHON, os.path.abspath(__file__), "serve", *args],
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, cwd=cwd,
                                     preexec_fn=die_with_parent)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("READY "):
            self.stop()
            raise RuntimeError(f"peer {args} did not start")
        self.info = dict(w.split("=", 1) for w in line.split()[1:])
        self.port = int(self.info["port"])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()

# ---------------------------------------------------------------- script cases


def run_case(argv):
    """One script case <NAME>.qvs beside:
      NAME.peers   one peer a line: "<label> <kind> [serve options]"
      NAME.out     expected standard output (exact bytes)
      NAME.args    command-line words, one a line (default @SCRIPT@); @SCRIPT@,
                   @WORK@, @SOURCE@ (the source tree), @FREEPORT@ (a port
                   nothing listens on) and
                   @<label>.<key>@ (any READY word of a peer, e.g. @web.port@);
                   the same words are replaced in NAME.out
      NAME.in, NAME.err, NAME.status   as for tests/scripts
    With QV_UPDATE_OUT=1 in the environment the output is written to NAME.out.
    """
    ap = argparse.ArgumentParser(prog="peers.py script")
    ap.add_argument("--qvscript", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("--script", help="the script to run (default: the case's NAME.qvs)")
    ap.add_argument("--work", required=True)
    ap.add_argument("--timeout", type=float, default=600)
    a = ap.parse_args(argv)
    a.qvscript, a.case, a.work = (os.path.abspath(x) for x in (a.qvscript, a.case, a.work))
    if a.script:
        a.script = os.path.abspath(a.script)
    enter_private_network()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    case = a.case
    words = {"SCRIPT": a.script or case + ".qvs", "WORK": a.work, "FREEPORT": str(free_port()),
             "SOURCE": os.path.dirname(os.path.dirname(HERE))}
    peers = []
    try:
        if os.path.exists(case + ".peers"):
            for line in open(case + ".peers"):
                parts = shlex.split(line, comments=True)
                if not parts:
                    continue
                label, args = parts[0], parts[1:]
                pdir = os.path.join(a.work, "peer_" + label)
                p = Peer(args + ["--dir", pdir])
                peers.append(p)
                for k, v in p.info.items():
                    words[f"{label}.{k}"] = v

        def subst(w):
            for k, v in words.items():
                w = w.replace(f"@{k}@", v)
            return w
        arglist = ["@SCRIPT@"]
        if os.path.exists(case + ".args"):
            arglist = open(case + ".args").read().splitlines()
        stdin = open(case + ".in", "rb") if os.path.exists(case + ".in") else subprocess.DEVNULL
        start = time.monotonic()
        try:
            r = subprocess.run([a.qvscript, *[subst(w) for w in arglist]], cwd=a.work, stdin=stdin,
                               capture_output=True, timeout=a.timeout, env=clean_env())
        except subprocess.TimeoutExpired:
            print(f"{case}: no end within {a.timeout} s")
            return 1
        took = time.monotonic() - start
    finally:
        for p in peers:
            p.stop()
    if os.environ.get("QV_UPDATE_OUT"):
        # Writing a new expected output: only after reading it through.
        with open(case + ".out", "wb") as f:
            f.write(r.stdout)
    failed = []
    want_status = int(open(case + ".status").read().split()[0]) if os.path.exists(case + ".status") else 0
    if r.returncode != want_status:
        failed.append(f"exit status {r.returncode}, expected {want_status}")
    want = open(case + ".out", "rb").read() if os.path.exists(case + ".out") else b""
    want = subst(want.decode("latin-1")).encode("latin-1")
    if r.stdout != want:
        failed.append("standard output differs\n--- got ---\n" + r.stdout.decode("latin-1")
                      + "--- expected ---\n" + want.decode("latin-1"))
    if os.path.exists(case + ".err"):
        want_err = subst(open(case + ".err").read().replace("@QVSCRIPT@", a.qvscript))
        if r.stderr.decode("latin-1") != want_err:
            failed.append("standard error differs\n--- got ---\n" + r.stderr.decode("latin-1"))
    if failed:
        print(f"{case} ({took:.2f} s):\n" + "\n".join(failed))
        return 1
    print(f"{os.path.basename(case)}: passed in {took:.2f} s")
    return 0

# ---------------------------------------------------------------- smoke test


def smoke(argv):
    """Starts every peer once and checks it with curl (and a plain socket)."""
    private = enter_private_network()
    print("private network namespace:", "yes" if private else "no (machine loopback)")
    env = clean_env()
    work = tempfile.mkdtemp(prefix="qv_peers_smoke_")
    failures = []
    passed = [0]

    def check(what, ok):
        print(("ok   " if ok else "FAIL ") + what)
        if ok:
            passed[0] += 1
        else:
            failures.append(what)

    def curl(*args, expect=0):
        r = subprocess.run(["curl", "-sS", "--max-time", "20", *args], capture_output=True, env=env)
        if r.returncode != expect:
            check(f"curl {' '.join(args)}: status {r.returncode}, expected {expect}: {r.stderr.decode()}", False)
        return r.stdout

    peers = []
    try:
        echo = Peer(["tcp", "--greet", "hello\\r\\n", "--then", "echo"])
        peers.append(echo)
        with socket.create_connection((LOOPBACK, echo.port), timeout=5) as s:
            f = s.makefile("rwb")
            greet = f.readline()
            f.write(b"ping\n")
            f.flush()
            check("tcp greeting and echo", greet == b"hello\r\n" and f.readline() == b"ping\n")

        web = Peer(["http"])
        peers.append(web)
        base = f"http://{LOOPBACK}:{web.port}"
        check("http echo", curl("--noproxy", "*", "-d", "a=1", base + "/echo/x").startswith(b"POST /echo/x HTTP/1.1"))
        check("http chunked", curl("--noproxy", "*", base + "/chunked") == b"chunk 0\nchunk 1\nchunk 2\n")
        jar = os.path.join(work, "jar")
        curl("--noproxy", "*", "-c", jar, base + "/cookie/set?a=1&b=two")
        check("http cookies", curl("--noproxy", "*", "-b", jar, base + "/cookie") in (b"a=1; b=two\n", b"b=two; a=1\n"))
        check("http redirect", curl("--noproxy", "*", "-L", base + "/redirect/2").startswith(b"GET /echo HTTP/1.1"))
        curl("--noproxy", "*", "-L", "--max-redirs", "5", base + "/loop", expect=47)  # too many redirects

        tls = Peer(["https"])
        peers.append(tls)
        tbase = f"https://localhost:{tls.port}"
        check("https echo with the test CA",
              curl("--noproxy", "*", "--cacert", tls.info["ca"], tbase + "/echo").startswith(b"GET /echo HTTP/1.1"))
        curl("--noproxy", "*", tbase + "/echo", expect=60)  # unknown CA: refused

        proxy = Peer(["proxy"])
        peers.append(proxy)
        purl = f"http://{LOOPBACK}:{proxy.port}"
        check("proxy GET", b"GET /echo/p HTTP/1.1" in curl("-x", purl, base + "/echo/p"))
        check("proxy CONNECT to https",
              curl("-x", purl, "-p", "--cacert", tls.info["ca"], tbase + "/echo").startswith(b"GET /echo HTTP/1.1"))

        ftp = Peer(["ftp"])
        peers.append(ftp)
        furl = f"ftp://{LOOPBACK}:{ftp.port}"
        listing = curl("--noproxy", "*", furl + "/")
        check("ftp listing", b"hello.txt" in listing and b"pub" in listing)
        check("ftp download", curl("--noproxy", "*", furl + "/pub/lines.txt") == FTP_FILES["pub/lines.txt"])
        src = os.path.join(work, "up.txt")
        with open(src, "wb") as f:
            f.write(b"uploaded\n")
        curl("--noproxy", "*", "-T", src, furl + "/upload/up.txt")
        check("ftp upload", open(os.path.join(ftp.info["root"], "upload", "up.txt"), "rb").read() == b"uploaded\n")
    finally:
        for p in peers:
            p.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed[0], len(failures)))
    return 1 if failures else 0


def netns(argv):
    if argv and argv[0] == "--":
        argv = argv[1:]
    enter_private_network()
    os.execvp(argv[0], argv)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cmd, rest = sys.argv[1], sys.argv[2:]
    if cmd == "serve":
        return serve(rest)
    if cmd == "script":
        return run_case(rest)
    if cmd == "smoke":
        return smoke(rest)
    if cmd == "netns":
        return netns(rest)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
