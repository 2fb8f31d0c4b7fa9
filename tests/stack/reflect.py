"""Loopback stand-in for the HTTP client's tests: it answers each request with what it received,
as JSON {"method", "target", "headers" (lower-case names), "body"}, and the path picks a behaviour:

    /status/<code>            that status, the reflection as body
    /redirect/<code>?to=<url> that status with a Location header (url-encoded target, may be
                              empty)
    ...?retry-after=<value>   (either of the two above) a Retry-After header with that value,
                              one header for each time it is given
    /chain/<n>                302 to /chain/<n-1> until /chain/0, which reflects
    /gzip                     the reflection gzip-encoded
    /stall-body               headers and part of the body, then silence
    /bytes/<n>[/...]          200 and n bytes, "0123456789" over and over, instead of the reflection
    /endless                  200 and a body without end, sent as fast as it is taken
    anything else             200 and the reflection

Requests in absolute form (as sent to a proxy) are reflected the same way, so a test can tell
that its request went through this server as a proxy.

    python3 reflect.py [--tls DIR [--certificate server|other_ca|wrong_host|expired]] [--stall]

listens on a free port of 127.0.0.1 and prints "ready <port>", then serves until its standard
input closes (so it never outlives the test that started it).
"""
import argparse
import gzip
import json
import sys
import urllib.parse

import testca
import tlsserver


class _Handler(tlsserver.QuietHandler):
    def _serve(self):
        body = self.read_body()
        reflection = json.dumps({
            "method": self.command,
            "target": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }).encode("utf-8")
        path = urllib.parse.urlsplit(self.path).path
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query,
                                      keep_blank_values=True)
        parts = path.strip("/").split("/")
        retry_after = [("Retry-After", value) for value in query.get("retry-after", [])]
        if parts[0] == "status" and len(parts) == 2:
            self.reply(int(parts[1]), reflection, retry_after)
        elif parts[0] == "redirect" and len(parts) == 2:
            self.reply(int(parts[1]), reflection, [("Location", query["to"][0]), *retry_after])
        elif parts[0] == "chain" and len(parts) == 2 and int(parts[1]) > 0:
            self.reply(302, reflection, [("Location", f"/chain/{int(parts[1]) - 1}")])
        elif parts[0] == "gzip":
            self.reply(200, gzip.compress(reflection), [("Content-Encoding", "gzip")])
        elif parts[0] == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"{")
            self.wfile.flush()
            self.server._stopping.wait()
            self.close_connection = True
        elif parts[0] == "bytes" and len(parts) >= 2:
            self.reply(200, (b"0123456789" * (int(parts[1]) // 10 + 1))[:int(parts[1])])
        elif parts[0] == "endless":
            self.send_response(200)
            self.end_headers()  # no length: the body ends when the connection does
            chunk = b"x" * 65536
            try:
                while not self.server._stopping.is_set():
                    self.wfile.write(chunk)
            except OSError:
                pass  # the client went away
            self.close_connection = True
        else:
            self.reply(200, reflection)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = _serve


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tls", metavar="DIR", help="serve HTTPS with a test CA made in DIR")
    parser.add_argument("--certificate", default="server")
    parser.add_argument("--stall", action="store_true", help="accept, then never say a word")
    args = parser.parse_args()
    certificate = getattr(testca.make(args.tls), args.certificate) if args.tls else None
    server = tlsserver.Server(0, _Handler, certificate)
    server.stall = args.stall
    server.start()
    print(f"ready {server.port}", flush=True)
    sys.stdin.read()
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
