"""`dynamicdns ipv4`: the public IPv4 lookup end to end, against the loopback HTTPS echo service."""
import time
import unittest

import harness
import stack

ORIGIN = "203.0.113.7"


def status_line(data):
    """Standard output of one run: the start-up line, then the status line without a line break."""
    return harness.STARTUP + harness.ipv4_line(data)


class Ipv4Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.echo = stack.start(cls.addClassCleanup, origin=ORIGIN, start_registry=False).echo

    def tearDown(self):
        self.echo.answer()
        self.echo.set_origin(ORIGIN)
        self.echo.use_certificate("server")
        self.echo.stall = False

    def ipv4(self, env=None):
        result = harness.run_loopback(["ipv4"], env=env or harness.clean_env())
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"", "nothing is logged, whatever happens")
        return result.stdout

    def test_echoed_origin_is_printed_whatever_the_status(self):
        for status in (200, 500):
            with self.subTest(status=status):
                self.echo.answer(status=status)
                self.assertEqual(self.ipv4(), status_line(ORIGIN.encode()))
        request = self.echo.requests[-1]
        self.assertEqual((request.method, request.path), ("GET", "/ip"))
        self.assertEqual(request.headers.get("accept-encoding"), "gzip")

    def test_gzip_reply_is_decoded(self):
        self.echo.answer(gzip=True)
        self.assertEqual(self.ipv4(), status_line(ORIGIN.encode()))

    def test_origin_is_kept_whole_and_escaped_as_json(self):
        cases = [
            ("203.0.113.7, 198.51.100.1", b"203.0.113.7, 198.51.100.1"),
            ('1.2.3.4"}, "x":"', b'1.2.3.4\\"}, \\"x\\":\\"'),
            ("a\\b<c>&\n", b"a\\\\b\\u003cc\\u003e\\u0026\\n"),
        ]
        for origin, data in cases:
            with self.subTest(origin=origin):
                self.echo.set_origin(origin)
                self.assertEqual(self.ipv4(), status_line(data))

    def test_replies_without_a_text_origin_give_empty_data(self):
        bodies = [b"203.0.113.7", b'{"origin": 203}', b"{}", b'["203.0.113.7"]', b"",
                  b'{"origin": "203.0.113.7", "pad": "' + b"x" * 70000 + b'"}']
        for body in bodies:
            with self.subTest(body=body[:40]):
                self.echo.answer(body=body)
                self.assertEqual(self.ipv4(), status_line(b""))

    def test_untrusted_certificates_give_empty_data(self):
        for name in ("other_ca", "wrong_host", "expired"):
            with self.subTest(certificate=name):
                self.echo.use_certificate(name)
                self.assertEqual(self.ipv4(), status_line(b""))

    def test_handshake_that_never_ends_gives_up(self):
        self.echo.stall = True
        started = time.monotonic()
        self.assertEqual(self.ipv4(), status_line(b""))
        # The handshake limit is 10 s; the bound only shows that it was not the 60 s total.
        self.assertLess(time.monotonic() - started, 40)

    def test_no_service_gives_empty_data(self):
        self.echo.stop()
        try:
            self.assertEqual(self.ipv4(), status_line(b""))
        finally:
            self.echo.start()

    def test_loopback_is_never_proxied(self):
        env = harness.clean_env()
        env.update(HTTPS_PROXY="http://127.0.0.1:1", https_proxy="http://127.0.0.1:1")
        self.assertEqual(self.ipv4(env), status_line(ORIGIN.encode()))


if __name__ == "__main__":
    unittest.main()
