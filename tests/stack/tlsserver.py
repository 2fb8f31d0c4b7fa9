"""A threaded HTTP or HTTPS server on 127.0.0.1 (or ::1) for the loopback stand-ins.

The certificate can be swapped while it runs (it applies to new connections), and it can stall:
accept connections and then say nothing at all, so a TLS handshake never finishes.
"""
import http.server
import socket
import ssl
import threading


def tls_context(certificate):
    """A server context for a (cert, key) pair."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*certificate)
    return context


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, handler, certificate=None, host="127.0.0.1"):
        self.address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.context = tls_context(certificate) if certificate else None
        self.stall = False
        self._stopping = threading.Event()
        self._stalled = set()
        self._open = set()
        self._lock = threading.Lock()
        self._thread = None
        super().__init__((host, port), handler)

    @property
    def port(self):
        return self.server_address[1]

    def use_certificate(self, certificate):
        self.context = tls_context(certificate)
        self.close_connections()

    def close_connections(self):
        """Ends the connections being served (a client may keep one alive between requests), so
        that a change applies to the client's next request."""
        with self._lock:
            connections = list(self._open)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def get_request(self):
        sock, address = self.socket.accept()
        if self.stall:
            with self._lock:
                self._stalled.add(sock)
            return sock, address
        if self.context is None:
            return sock, address
        # The handshake runs in the connection's own thread, on its first read.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address

    def process_request_thread(self, request, client_address):
        with self._lock:
            stalled = request in self._stalled
            self._stalled.discard(request)
            if not stalled:
                self._open.add(request)
        if stalled:
            self._hold(request)
            self.shutdown_request(request)
            return
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self._lock:
                self._open.discard(request)

    def _hold(self, sock):
        """Keeps a connection open without a word until the peer leaves or the server stops."""
        sock.settimeout(0.2)
        while not self._stopping.is_set():
            try:
                if not sock.recv(4096):
                    return
            except TimeoutError:
                continue
            except OSError:
                return

    def handle_error(self, request, client_address):
        pass  # failed handshakes and dropped connections are part of the tests

    def start(self):
        self._thread = threading.Thread(target=self.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stopping.set()
        self.shutdown()
        self.server_close()
        if self._thread:
            self._thread.join(timeout=10)


class QuietHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
