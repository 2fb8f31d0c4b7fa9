"""`dynamicdns update`: the update decision end to end, against the loopback stand-ins."""
import json
import os
import re
import time
import unittest

import fakeip
import harness
import registry
import stack
from registry import Reply
from harness import LOG_PREFIX, STARTUP
from stack import ip_output, record_body, setting_bytes, start

# A license with <, > and &, which the program escapes when it writes JSON.
SETTING = {**stack.SETTING, "name": "www", "domain": "example.com",
           "domainList": ["example.com", "example.org"], "license": "LIC<1>&2", "sn": "SN-9"}
NEW_IPV4 = "198.51.100.23"


def setting(**changes):
    return {**SETTING, **changes}


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin=NEW_IPV4)

    def run_program(self, *args):
        before = int(time.time())
        result = harness.run_loopback(list(args), env=harness.clean_env())
        return result, before, int(time.time())

    def assert_registered(self, stored, ipv4, ipv6, before, after, request=None):
        """The one request carries the signed record; the file now holds what was sent."""
        request = request or self.stack.registry.requests[-1]
        self.assertEqual((request.method, request.path), ("POST", "/register"))
        self.assertEqual(request.headers.get("content-type"), "application/json")
        ts = int(re.search(rb'"ts":(-?\d+)}$', request.body).group(1))
        self.assertTrue(before <= ts <= after, ts)
        self.assertEqual(request.body, record_body(stored, ipv4, ipv6, ts))
        self.assertEqual(self.stack.read_settings(),
                         setting_bytes({**stored, "ipv4": ipv4, "ipv6": ipv6}))

    def test_forced_update_posts_signed_record_echoes_reply_and_stores_addresses(self):
        self.stack.write_settings(SETTING)
        self.stack.registry.default = Reply(200, b'{"code":0,"msg":"ok"}')
        result, before, after = self.run_program("update", "extra", "words")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, STARTUP + b'{"code":0,"msg":"ok"}\n')
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.assert_registered(SETTING, NEW_IPV4, "2001:db8:1::1", before, after)
        self.assertEqual(self.stack.ip_calls(), ["-json a"])

    def test_forced_update_registers_even_when_nothing_changed(self):
        stored = setting(ipv4=NEW_IPV4)
        self.stack.write_settings(stored)
        result, before, after = self.run_program("update")
        self.assertEqual(result.stdout, STARTUP + registry.DEFAULT_BODY + b"\n")
        self.assert_registered(stored, NEW_IPV4, "2001:db8:1::1", before, after)

    def test_incomplete_settings_stop_at_first_missing_field_without_lookups(self):
        cases = [
            ("no file", None, harness.NO_INTERFACE),
            ("no interface", setting(interface="", name=""), harness.NO_INTERFACE),
            ("no name", setting(name="", domain=""), harness.NO_NAME),
            ("no domain", setting(domain="", ipv4="", ipv6=""), harness.NO_DOMAIN),
            ("no stored address", setting(ipv4="", ipv6=""), harness.NO_ADDRESS),
        ]
        for what, stored, line in cases:
            with self.subTest(what):
                self.stack.remove_settings()
                if stored is not None:
                    self.stack.write_settings(stored)
                    before = self.stack.read_settings()
                asked = self.stack.echo_requests()
                result, _, _ = self.run_program("update")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, STARTUP + line)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(self.stack.registry.requests, [])
                self.assertEqual(self.stack.echo_requests(), asked)
                self.assertEqual(self.stack.ip_calls(), [])
                if stored is None:
                    self.assertFalse(os.path.exists(self.stack.settings_path))
                else:
                    self.assertEqual(self.stack.read_settings(), before)

    def test_disabled_family_is_sent_and_stored_empty(self):
        stored = setting(enabledIPv6=False)
        self.stack.write_settings(stored)
        result, before, after = self.run_program("update")
        self.assertEqual(result.returncode, 0)
        self.assert_registered(stored, NEW_IPV4, "", before, after)
        # Both lookups still ran, IPv6 included.
        self.assertEqual(self.stack.ip_calls(), ["-json a"])
        self.assertGreaterEqual(self.stack.echo_requests(), 1)

    def test_failed_lookups_keep_the_stored_addresses(self):
        self.stack.echo.stop()
        self.stack.echo = None
        self.stack.set_ipv6("")
        self.stack.write_settings(SETTING)
        result, before, after = self.run_program("update")
        self.assertEqual(result.returncode, 0)
        self.assert_registered(SETTING, SETTING["ipv4"], SETTING["ipv6"], before, after)

    def test_origin_that_is_not_one_ipv4_address_keeps_the_stored_one_and_is_logged(self):
        echo_url = f"https://127.0.0.1:{harness.ECHO_PORT}/ip"
        cases = [
            ("a proxy's list", "203.0.113.9, 198.51.100.1", '"203.0.113.9, 198.51.100.1"'),
            ("IPv6", "2001:db8::5", '"2001:db8::5"'),
            ("host name", "echo.example", '"echo.example"'),
            ("empty", "", '""'),
            ("padded", " 203.0.113.9\n", '" 203.0.113.9\\n"'),
            ("leading zero", "203.0.113.09", '"203.0.113.09"'),
            ("out of range", "203.0.113.256", '"203.0.113.256"'),
            ("control bytes", "\x1b[2J\x00", '"\\x1b[2J\\x00"'),
            ("long", "1" * 300, '"' + "1" * 64 + '"... (300 bytes)'),
        ]
        for what, origin, shown in cases:
            with self.subTest(what):
                self.stack.write_settings(SETTING)
                self.stack.set_origin(origin)
                result, before, after = self.run_program("update")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, STARTUP + registry.DEFAULT_BODY + b"\n")
                line = f"ignored the echo reply of {echo_url}: {shown} is not one IPv4 address"
                # Then the lookup, which found nothing, says so.
                failed = (f"IPv4 lookup failed, stored address kept: {echo_url}: "
                          "unusable reply (HTTP 200): not one IPv4 address")
                self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(line) + "\n"
                                 + LOG_PREFIX + re.escape(failed) + "\n$")
                self.assert_registered(SETTING, SETTING["ipv4"], SETTING["ipv6"], before, after)

    def test_ipv6_choice_passes_over_unusable_and_unique_local_addresses(self):
        def address(local, **flags):
            return {"family": "inet6", "local": local, "prefixlen": 64, "scope": "global",
                    "mngtmpaddr": True, "valid_life_time": 86000, "preferred_life_time": 14000,
                    **flags}

        cases = [
            ("tentative", [address("2001:db8:9::1", tentative=True), address("2001:db8:9::2")],
             "2001:db8:9::2"),
            ("dadfailed", [address("2001:db8:9::1", tentative=True, dadfailed=True),
                           address("2001:db8:9::3", dadfailed=True), address("2001:db8:9::2")],
             "2001:db8:9::2"),
            ("ULA before GUA", [address("fd00:1::1"), address("2001:db8:9::2")], "2001:db8:9::2"),
            ("ULA before a deprecated GUA",
             [address("fd00:1::1"), address("2001:db8:9::2", preferred_life_time=0)],
             "2001:db8:9::2"),
            ("ULA only", [address("fd00:1::1", preferred_life_time=0), address("fd00:1::2")],
             "fd00:1::2"),
            ("nothing usable: the stored address is kept",
             [address("2001:db8:9::1", tentative=True), address("fd00:1::1", dadfailed=True)],
             SETTING["ipv6"]),
        ]
        for what, addresses, chosen in cases:
            with self.subTest(what):
                interfaces = json.loads(ip_output())
                interfaces[1]["addr_info"] = addresses
                fakeip.install(self.stack.directory, json.dumps(interfaces))
                self.stack.write_settings(SETTING)
                result, before, after = self.run_program("update")
                self.assertEqual(result.returncode, 0)
                if chosen == SETTING["ipv6"]:
                    # All passed over, and the log says why.
                    why = ("no IPv6 address of eth0 qualifies (rule mngtmpaddr): 2001:db8:9::1 is "
                           "tentative, fd00:1::1 failed duplicate address detection")
                    self.assertRegex(result.stderr.decode(),
                                     "^" + LOG_PREFIX + re.escape(why) + "\n$")
                else:
                    self.assertEqual(result.stderr, b"")
                self.assert_registered(SETTING, NEW_IPV4, chosen, before, after)

    def test_registration_not_accepted_leaves_file_untouched_and_says_why(self):
        cases = [
            ("500 reply", Reply(500, b"<html>oops</html>"), b"<html>oops</html>\n",
             "registration rejected: HTTP 500"),
            ("404 reply with empty body", Reply(404, b""), b"\n", "registration rejected: HTTP 404"),
            ("connection reset", Reply(reset=True), b"", "registration failed: "),
            ("redirect loop", Reply(302, b"", location="/register"), b"", "registration failed: "),
            ("reply cut short", Reply(200, b"partial", cut=True), b"partial\n",
             "registration failed: "),
            ("headers, then the connection closes", Reply(200, b"", cut=True), b"\n",
             "registration failed: "),
            ("500 headers, then a reset", Reply(500, b"", cut=True, reset=True), b"\n",
             "registration failed: "),
        ]
        self.stack.write_settings(SETTING)
        content = self.stack.read_settings()
        mtime = os.stat(self.stack.settings_path).st_mtime_ns
        for what, reply, echoed, reason in cases:
            with self.subTest(what):
                self.stack.registry.default = reply
                result, _, _ = self.run_program("update")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, STARTUP + echoed)
                self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(reason) + "[^\n]*\n$")
                self.assertEqual(self.stack.read_settings(), content)
                self.assertEqual(os.stat(self.stack.settings_path).st_mtime_ns, mtime)

    def test_refused_connection_prints_nothing_and_leaves_file_untouched(self):
        self.stack.registry.stop()
        self.stack.write_settings(SETTING)
        content = self.stack.read_settings()
        result, _, _ = self.run_program("update")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, STARTUP)
        self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + "registration failed: [^\n]+\n$")
        self.assertEqual(self.stack.read_settings(), content)

    def test_redirects_307_repeats_the_post_and_302_turns_into_get(self):
        cases = [(307, "POST", True), (302, "GET", False)]
        for status, method, with_body in cases:
            with self.subTest(status):
                self.stack.write_settings(SETTING)
                self.stack.registry.clear()
                self.stack.registry.answer("/register", Reply(status, b"", location="/moved"))
                self.stack.registry.answer("/moved", Reply(200, b"moved ok"))
                result, before, after = self.run_program("update")
                self.assertEqual(result.stdout, STARTUP + b"moved ok\n")
                first, second = self.stack.registry.requests
                self.assertEqual((second.method, second.path), (method, "/moved"))
                self.assertEqual(second.body, first.body if with_body else b"")
                self.assertEqual("content-length" in second.headers, with_body)
                self.assert_registered(SETTING, NEW_IPV4, "2001:db8:1::1", before, after, first)


if __name__ == "__main__":
    unittest.main()
