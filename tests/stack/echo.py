"""Loopback stand-in for the public IP-echo service: HTTPS on 127.0.0.1, with a certificate from
the test CA. GET /ip answers a JSON object whose `origin` is the address it was told to echo.
With hosts=("127.0.0.1", "::1") it listens on both loopback addresses (one port), and with
origin=echo.CALLER it echoes the address the request came from, as a real service does.

As a library (tests):
    with echo.Echo(port, testca.make(directory), origin="203.0.113.7") as service:
        service.answer(status=500)               # same body, another status
        service.answer(body=b"[]")               # any body
        service.answer(gzip=True)                # gzip-encoded reply
        service.answer(location="/elsewhere")    # a redirect (302 unless status is given)
        service.answer(status=503, headers=[("Retry-After", "3")])  # further headers
        service.use_certificate("other_ca")      # or "wrong_host", "expired", "server"
        service.stall = True                     # accept, never finish the TLS handshake
        service.set_origin("198.51.100.4")

From the command line (the demo):
    python3 echo.py --port 47443 --ca-dir DIR --origin 203.0.113.7 [--origin-file FILE]
writes DIR/ca.pem, prints a ready line and one line per request, and serves until stopped; when
FILE exists, its content is the echoed address.
"""
import argparse
import gzip
import json
import os
import signal
import sys
import threading
import time
from dataclasses import dataclass, field

import testca
import tlsserver


CALLER = object()  # as origin: the address the request came from


@dataclass
class Request:
    method: str
    path: str
    headers: dict  # lower-case name -> value
    client: str = ""  # the address the request came from
    received: float = field(default_factory=time.monotonic)  # when it came (time.monotonic())


def echo_body(origin):
    """The reply body for origin, in the form public echo services use."""
    return (json.dumps({"origin": origin}, indent=2) + "\n").encode("utf-8")


class _Handler(tlsserver.QuietHandler):
    def do_GET(self):
        echo = self.server.echo
        client = self.client_address[0]
        echo._record(Request(self.command, self.path, {k.lower(): v for k, v in self.headers.items()},
                             client))
        status, body, headers = echo._reply(client)
        self.reply(status, body, headers)

    do_POST = do_HEAD = do_GET


class Echo:
    def __init__(self, port, certificates, origin="203.0.113.7", on_request=None,
                 hosts=("127.0.0.1",)):
        self._certificates = certificates
        self._hosts = hosts
        self._servers = []
        self._requested_port = port
        self._lock = threading.Lock()
        self._origin = origin
        self._answer = {}
        self._requests = []
        self._on_request = on_request

    # What to answer.
    def set_origin(self, origin):
        with self._lock:
            self._origin = origin

    def answer(self, status=None, body=None, gzip=False, location=None, headers=()):
        """Answers from now on with status (200; 302 with a location), body (the echo of the
        origin when None), gzip-encoded when asked, a Location header when given, and the
        further headers given as (name, value) pairs."""
        with self._lock:
            self._answer = dict(status=status, body=body, gzip=gzip, location=location,
                                headers=list(headers))

    def use_certificate(self, name):
        """Serves new connections with the certificate `server`, `other_ca`, `wrong_host` or
        `expired`."""
        for server in self._servers:
            server.use_certificate(getattr(self._certificates, name))

    @property
    def stall(self):
        return self._server.stall

    @stall.setter
    def stall(self, value):
        for server in self._servers:
            server.stall = value
            if value:
                server.close_connections()

    @property
    def port(self):
        """The port served on; None while stopped."""
        return self._server.port if self._server else None

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    def _record(self, request):
        with self._lock:
            self._requests.append(request)
        if self._on_request:
            self._on_request(request)

    def _reply(self, client):
        with self._lock:
            a = dict(self._answer)
            origin = client if self._origin is CALLER else self._origin
        body = a.get("body")
        if body is None:
            body = echo_body(origin)
        headers = [("Content-Type", "application/json")]
        if a.get("gzip"):
            body = gzip.compress(body)
            headers.append(("Content-Encoding", "gzip"))
        if a.get("location"):
            headers.append(("Location", a["location"]))
        headers.extend(a.get("headers", ()))
        status = a.get("status") or (302 if a.get("location") else 200)
        return status, body, headers

    # Running.
    @property
    def _server(self):
        return self._servers[0] if self._servers else None

    def start(self):
        port = self._requested_port
        for host in self._hosts:
            server = tlsserver.Server(port, _Handler, self._certificates.server, host)
            server.echo = self
            server.start()
            self._servers.append(server)
            port = server.port  # every address on the same port
        return self

    def stop(self):
        for server in self._servers:
            server.stop()
        self._servers = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca-dir", required=True, help="folder for the test CA (DIR/ca.pem)")
    parser.add_argument("--origin", default="203.0.113.7")
    parser.add_argument("--origin-file", default="")
    args = parser.parse_args()

    def origin_now():
        if args.origin_file and os.path.exists(args.origin_file):
            with open(args.origin_file, encoding="utf-8") as f:
                return f.read().strip()
        return args.origin

    def show(request):
        print(f"echo: {request.method} {request.path} -> origin {origin_now()}", flush=True)

    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopped.set())
    signal.signal(signal.SIGINT, lambda *_: stopped.set())
    with Echo(args.port, testca.make(args.ca_dir), args.origin, on_request=show) as echo:
        print(f"echo: serving https://127.0.0.1:{echo.port}/ip", flush=True)
        while not stopped.wait(0.2):
            echo.set_origin(origin_now())
    return 0


if __name__ == "__main__":
    sys.exit(main())
