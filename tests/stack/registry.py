"""Loopback stand-in for the registration service: plain HTTP on 127.0.0.1.

It records every request it receives (method, path, headers, body bytes, when it came) and answers
each path as told: a status and body (with any headers, such as Retry-After), a redirect to
another path, a reply cut short, or a connection reset.
Used as a library by the tests and from the command line by the demo:

    python3 registry.py --port 47090 [--status 200] [--body '{"code":0,"msg":"ok"}']

prints one line per request received, until it is stopped.
"""
import argparse
import http.server
import socket
import struct
import sys
import threading
import time
from dataclasses import dataclass, field

DEFAULT_BODY = b'{"code":0,"msg":"registered"}'


@dataclass
class Reply:
    """How to answer a path. `location` makes it a redirect (give a 3xx status); `reset` drops the
    connection without a reply; `cut` announces more body bytes than it sends, then closes (with
    `reset` too: resets the connection after the body sent); `endless` announces a body that it
    then sends a byte at a time, slowly, for as long as the client stays."""
    status: int = 200
    body: bytes = DEFAULT_BODY
    headers: dict = field(default_factory=dict)
    location: str = ""
    reset: bool = False
    cut: bool = False
    endless: bool = False


@dataclass
class Request:
    method: str
    path: str
    headers: dict  # lower-case name -> value
    body: bytes
    reply: Reply = None  # how it is answered
    received: float = field(default_factory=time.monotonic)  # when it came (time.monotonic())


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        headers = {name.lower(): value for name, value in self.headers.items()}
        reply = self.server.registry.reply_for(self.path)
        self.server.registry._record(Request(self.command, self.path, headers, body, reply))
        if reply.reset and not reply.cut:
            self._reset()
            return
        self.send_response(reply.status)
        for name, value in reply.headers.items():
            self.send_header(name, value)
        if reply.location:
            self.send_header("Location", reply.location)
        announced = len(reply.body) + (10 if reply.cut else 0) + (1 << 30 if reply.endless else 0)
        self.send_header("Content-Length", str(announced))
        if reply.cut or reply.endless:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(reply.body)
        self.wfile.flush()
        if reply.cut and reply.reset:
            self._reset()
        if reply.endless:
            self._trickle()

    def _reset(self):
        # Linger 0: closing sends a reset instead of an orderly end.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def _trickle(self):
        """One byte every half second until the client leaves or the stand-in stops."""
        while not self.server.registry.stopping.wait(0.5):
            try:
                self.wfile.write(b" ")
                self.wfile.flush()
            except OSError:
                return

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _serve

    def setup(self):
        super().setup()
        self.server.registry._opened(self.connection)

    def finish(self):
        self.server.registry._closed(self.connection)
        try:
            super().finish()
        except OSError:
            pass  # the connection was reset on purpose

    def log_message(self, format, *args):
        pass


class Registry:
    """The stand-in; a context manager that serves on 127.0.0.1:port while open."""

    def __init__(self, port, on_request=None):
        self.port = port
        self.default = Reply()
        self._replies = {}
        self._requests = []
        self._changed = threading.Condition()
        self._on_request = on_request
        self._server = None
        self._thread = None
        self.stopping = threading.Event()
        self._connections = set()

    def _opened(self, connection):
        with self._changed:
            self._connections.add(connection)

    def _closed(self, connection):
        with self._changed:
            self._connections.discard(connection)

    def answer(self, path, reply):
        """Answers requests for path (the request target, query included) with reply."""
        with self._changed:
            self._replies[path] = reply

    def reply_for(self, path):
        with self._changed:
            return self._replies.get(path, self.default)

    def _record(self, request):
        with self._changed:
            self._requests.append(request)
            self._changed.notify_all()
        if self._on_request:
            self._on_request(request)

    def clear(self):
        """Forgets the requests received so far."""
        with self._changed:
            self._requests.clear()

    @property
    def requests(self):
        with self._changed:
            return list(self._requests)

    def wait_for(self, count, timeout=30):
        """The requests received, once there are at least count of them or timeout has passed."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self._requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._changed.wait(left)
            return list(self._requests)

    def start(self):
        self.stopping.clear()
        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), _Handler)
        self._server.daemon_threads = True
        self._server.registry = self
        # Clients that are killed or give up mid-request are part of the tests.
        self._server.handle_error = lambda request, address: None
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        """Stops serving; open connections are closed too, so a client that keeps its
        connection alive finds the service gone as well."""
        self.stopping.set()
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            with self._changed:
                for connection in self._connections:
                    try:
                        connection.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            self._thread.join(timeout=10)
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def describe(request):
    """One line for a request, as the demo shows it."""
    return f"registry: {request.method} {request.path} {request.body.decode('utf-8', 'replace')}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default=DEFAULT_BODY.decode())
    args = parser.parse_args()
    registry = Registry(args.port, on_request=lambda r: print(describe(r), flush=True))
    registry.default = Reply(args.status, args.body.encode())
    with registry:
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
