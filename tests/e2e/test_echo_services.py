"""The chain of echo services end to end, with the variant built with fallback services: the echo
service is asked over IPv4 even where it listens on IPv6 too, and the fallbacks are asked in
order, only while the services before them gave no usable address."""
import re
import time
import unittest

import echo
import harness
import stack
from harness import LOG_PREFIX, STARTUP
from stack import Stack, record_body, setting_bytes

PRIMARY_URL = f"https://localhost:{harness.ECHO_PORT}/ip"
FIRST_URL = f"https://127.0.0.1:{harness.FALLBACK_PORT}/first"
FIRST_ADDRESS = "198.51.100.1"
SECOND_ADDRESS = "198.51.100.2"
LIST = "203.0.113.7, 198.51.100.1"  # what a proxy in front of an echo service may answer

SETTING = {**stack.SETTING, "name": "www", "domain": "example.com", "domainList": None,
           "license": "", "sn": ""}


def status_line(data):
    return STARTUP + harness.ipv4_line(data.encode())


def ignored(url, shown):
    return LOG_PREFIX + re.escape(f"ignored the echo reply of {url}: {shown} is not one IPv4 address") + "\n"


class EchoServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = Stack(start_echo=False).__enter__()
        cls.asked = []

        def noting(name):
            return lambda request: cls.asked.append(name)

        ca = cls.stack.ca
        # The echo service listens on 127.0.0.1 and ::1 and echoes the caller's address.
        cls.primary = echo.Echo(harness.ECHO_PORT, ca, origin=echo.CALLER, on_request=noting("primary"),
                                hosts=("127.0.0.1", "::1")).start()
        cls.first = echo.Echo(harness.FALLBACK_PORT, ca, FIRST_ADDRESS, noting("first")).start()
        cls.second = echo.Echo(harness.FALLBACK_PORT + 1, ca, SECOND_ADDRESS, noting("second")).start()

    @classmethod
    def tearDownClass(cls):
        for service in (cls.primary, cls.first, cls.second):
            service.stop()
        cls.stack.__exit__(None, None, None)

    def setUp(self):
        for service, origin in ((self.primary, echo.CALLER), (self.first, FIRST_ADDRESS),
                                (self.second, SECOND_ADDRESS)):
            if service.port is None:
                service.start()
            service.answer()
            service.set_origin(origin)
            service.use_certificate("server")
            service.stall = False
        self.asked.clear()
        self.stack.registry.clear()

    def run_program(self, *args):
        return harness.run([*args], binary=harness.FALLBACK_BIN, timeout=120, env=harness.clean_env())

    def ipv4(self):
        result = self.run_program("ipv4")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"", "the ipv4 command logs nothing")
        return result.stdout

    def test_dual_stack_echo_service_sees_an_ipv4_caller_and_fallbacks_rest(self):
        self.assertEqual(self.ipv4(), status_line("127.0.0.1"))
        self.assertEqual(self.asked, ["primary"])
        self.assertEqual([r.client for r in self.primary.requests[-1:]], ["127.0.0.1"])

    def test_echo_service_is_never_asked_over_ipv6(self):
        # libcurl tries 127.0.0.1 before ::1 for localhost, so a service on both cannot show a
        # request made over IPv6; a service on ::1 alone can.
        self.primary.stop()
        only_ipv6 = echo.Echo(harness.ECHO_PORT, self.stack.ca, origin=echo.CALLER,
                              hosts=("::1",)).start()
        try:
            self.assertEqual(self.ipv4(), status_line(FIRST_ADDRESS))
            self.assertEqual(only_ipv6.requests, [])
        finally:
            only_ipv6.stop()

    def test_each_kind_of_failure_moves_on_to_the_next_service_in_order(self):
        # How the echo service and then the first fallback fail; each row is tried on both.
        failures = [
            ("no service", lambda s: s.stop()),
            ("untrusted certificate", lambda s: s.use_certificate("other_ca")),
            ("handshake never completes", lambda s: setattr(s, "stall", True)),
            ("not JSON", lambda s: s.answer(status=503, body=b"<html>busy</html>")),
            ("no origin", lambda s: s.answer(body=b"{}")),
            ("a list of addresses", lambda s: s.set_origin(LIST)),
            ("an IPv6 address", lambda s: s.set_origin("2001:db8::5")),
        ]
        for what, fail in failures:
            with self.subTest(what, failing="echo service"):
                self.setUp()
                fail(self.primary)
                started = time.monotonic()
                self.assertEqual(self.ipv4(), status_line(FIRST_ADDRESS))
                # Each request has the client's usual limits (10 s for a handshake), no more.
                self.assertLess(time.monotonic() - started, 40)
                # A request that never got through is not seen by the service.
                self.assertIn(self.asked, (["first"], ["primary", "first"]))
            with self.subTest(what, failing="first fallback"):
                self.setUp()
                self.primary.stop()
                fail(self.first)
                self.assertEqual(self.ipv4(), status_line(SECOND_ADDRESS))
                self.assertIn(self.asked, (["second"], ["first", "second"]))

    def test_fallback_reply_forms(self):
        cases = [
            ("echo JSON", dict(), FIRST_ADDRESS),
            ("ip member", dict(body=b'{"ip": "198.51.100.7"}'), "198.51.100.7"),
            ("plain text", dict(body=b"  198.51.100.8\r\n"), "198.51.100.8"),
            ("gzip plain text", dict(body=b"198.51.100.9\n", gzip=True), "198.51.100.9"),
            # Not usable: the second fallback is asked.
            ("ip member with a list", dict(body=b'{"ip": "' + LIST.encode() + b'"}'), SECOND_ADDRESS),
            ("plain text with two addresses", dict(body=b"198.51.100.8 198.51.100.9\n"), SECOND_ADDRESS),
            ("plain text IPv6", dict(body=b"2001:db8::5\n"), SECOND_ADDRESS),
            ("JSON array", dict(body=b'["198.51.100.8"]'), SECOND_ADDRESS),
        ]
        for what, answer, address in cases:
            with self.subTest(what):
                self.setUp()
                self.primary.answer(body=b'{"ip": "203.0.113.9"}')  # the echo service takes no other form
                self.first.answer(**answer)
                self.assertEqual(self.ipv4(), status_line(address))
                wanted = ["primary", "first"] + (["second"] if address == SECOND_ADDRESS else [])
                self.assertEqual(self.asked, wanted)

    def test_without_a_usable_address_ipv4_shows_the_echo_services_origin(self):
        self.primary.set_origin(LIST)
        self.first.stop()
        self.second.answer(body=b"<html>busy</html>")
        self.assertEqual(self.ipv4(), status_line(LIST))
        self.assertEqual(self.asked, ["primary", "second"])
        self.primary.stop()
        self.assertEqual(self.ipv4(), status_line(""))

    def assert_registered(self, ipv4):
        request = self.stack.registry.requests[-1]
        ts = int(re.search(rb'"ts":(-?\d+)}$', request.body).group(1))
        self.assertEqual(request.body, record_body(SETTING, ipv4, SETTING["ipv6"], ts))
        self.assertEqual(self.stack.read_settings(), setting_bytes({**SETTING, "ipv4": ipv4}))

    def test_update_registers_the_fallbacks_address_and_logs_what_it_ignored(self):
        self.stack.write_settings(SETTING)
        self.primary.set_origin("2001:db8::5")
        self.first.answer(body=b"198.51.100.8\n")
        result = self.run_program("update")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stderr.decode(), "^" + ignored(PRIMARY_URL, '"2001:db8::5"') + "$")
        self.assert_registered("198.51.100.8")

    def test_update_without_a_usable_address_keeps_the_stored_one(self):
        self.stack.write_settings(SETTING)
        self.primary.set_origin(LIST)
        self.first.answer(body=b'{"ip": ""}')
        self.second.stop()
        result = self.run_program("update")
        self.assertEqual(result.returncode, 0)
        second_url = f"https://127.0.0.1:{harness.FALLBACK_PORT + 1}/second"
        # Then one line for the lookup that found nothing, with each service's reason.
        failed = LOG_PREFIX + re.escape(
            f"IPv4 lookup failed, stored address kept: {PRIMARY_URL}: unusable reply (HTTP 200): "
            f"not one IPv4 address; {FIRST_URL}: unusable reply (HTTP 200): not one IPv4 "
            f"address; {second_url}: Failed to connect to 127.0.0.1 port "
            f"{harness.FALLBACK_PORT + 1}") + "[^\n;]*\n"
        self.assertRegex(result.stderr.decode(), "^" + ignored(PRIMARY_URL, f'"{LIST}"')
                         + ignored(FIRST_URL, '""') + failed + "$")
        self.assertEqual(self.asked, ["primary", "first"])
        self.assert_registered(SETTING["ipv4"])


if __name__ == "__main__":
    unittest.main()
