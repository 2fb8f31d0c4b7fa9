"""Malformed input from outside: settings files, `ip` output and echo replies. Each one ends in
the documented status line or the empty address, in bounded time, never in a crash; a settings
file that cannot be read is never overwritten."""
import json
import os
import re
import unittest

import harness
from registry import DEFAULT_BODY
from harness import LOG_PREFIX, STARTUP, STATUS_LINES
from stack import SETTING, ip_output, setting_bytes, start

BOUND = 60  # seconds for one run, however bad its input
GOOD = json.dumps(SETTING).encode()
DEEP = 1_000_000
DEEP_SETTINGS = 500_000  # within the 1 MiB a settings file may take


def with_member(key, value_text):
    """The good settings with one member's value replaced by raw JSON text."""
    members = [f"{json.dumps(k)}: {value_text if k == key else json.dumps(v)}"
               for k, v in SETTING.items()]
    return ("{" + ", ".join(members) + "}").encode()


# Settings files that give a status line: nothing is looked up, sent or written.
REFUSED_SETTINGS = [
    ("empty file", b"", 2010),
    ("byte-order mark", b"\xef\xbb\xbf" + GOOD, 2010),
    ("truncated", GOOD[: len(GOOD) // 2], 2010),
    ("truncated after the last member", GOOD[:-1], 2010),
    ("binary garbage", bytes(range(256)) * 64, 2010),
    ("NUL bytes", b"\0" * 4096, 2010),
    ("a NUL byte after the document", GOOD + b"\0 not json at all", 2010),
    ("a list", b"[" + GOOD + b"]", 2010),
    ("a string", b'"eth0"', 2010),
    ("deeply nested",
     b'{"interface": ' + b"[" * DEEP_SETTINGS + b"]" * DEEP_SETTINGS + b"}", 2010),
    ("deeply nested and unclosed", b"[" * DEEP, 2010),
    ("interface of the wrong type", with_member("interface", '["eth0"]'), 2010),
    ("name of the wrong type", with_member("name", "7"), 2011),
    ("domain null", with_member("domain", "null"), 2012),
    ("no stored address", json.dumps({**SETTING, "ipv4": "", "ipv6": 6}).encode(), 2013),
    ("two documents", GOOD + b" " + GOOD, 2010),
    ("comment", b"// settings\n" + GOOD, 2010),
]

# Settings files that read well enough to register: the request carries the user's fields and
# the file is rewritten in the program's form.
READABLE_SETTINGS = [
    ("very large foreign member",
     GOOD[:-1] + b', "padding": "' + b"x" * ((1 << 20) - 1024) + b'"}', SETTING),
    ("wrong types beside good fields",
     with_member("enabled", '"yes"').replace(b'"sn": "S"', b'"sn": {"a": 1}'),
     {**SETTING, "enabled": False, "sn": ""}),
    ("bytes that are not UTF-8 in the licence",
     GOOD.replace(b'"license": "L"', b'"license": "L\xff\xfeL"'),
     {**SETTING, "license": "L\ufffd\ufffdL"}),
]

# `ip -json a` outputs from which no address can be taken.
NOT_JSON = "the ip utility's output is not well-formed JSON"
NO_INTERFACE = "there is no interface eth0"
NO_ADDRESS = "eth0 has no IPv6 address"
# Outputs of the ip utility with no address in them, and what the log says of each.
BAD_IP_OUTPUTS = [
    ("empty", b"", NOT_JSON),
    ("not JSON", b"Object \"address\" is unknown, try \"ip help\".\n", NOT_JSON),
    ("an object", b'{"ifname": "eth0"}', NO_INTERFACE),
    ("a list of strings", b'["eth0"]', NO_INTERFACE),
    ("addr_info of the wrong type", b'[{"ifname": "eth0", "addr_info": "2001:db8::2"}]',
     NO_ADDRESS),
    ("entries of the wrong types",
     b'[{"ifname": "eth0", "addr_info": [{"family": 6, "local": ["2001:db8::2"], '
     b'"scope": "global", "mngtmpaddr": "true"}]}]', NO_ADDRESS),
    ("truncated", ip_output("2001:db8::2").encode()[:300], NOT_JSON),
    ("binary garbage", bytes(range(256)) * 16, NOT_JSON),
    ("deeply nested", b"[" * DEEP + b"]" * DEEP, NOT_JSON),
    ("very large", b"[" + b'{"ifname": "lo", "addr_info": []},' * 200_000 + b"{}]", NO_INTERFACE),
]

# Echo replies with no address in them.
BAD_ECHO_BODIES = [
    ("empty", b""),
    ("HTML", b"<html><body>502 Bad Gateway</body></html>"),
    ("byte-order mark", b'\xef\xbb\xbf{"origin": "203.0.113.9"}'),
    ("truncated", b'{"origin": "203.0.113.9"'),
    ("origin a number", b'{"origin": 203}'),
    ("origin null", b'{"origin": null}'),
    ("origin a list", b'{"origin": ["203.0.113.9"]}'),
    ("an array", b'["203.0.113.9"]'),
    ("binary garbage", bytes(range(256)) * 16),
    ("deeply nested", b'{"origin": "203.0.113.9", "x": ' + b"[" * DEEP + b"]" * DEEP + b"}"),
    ("larger than any reply", b'{"origin": "203.0.113.9", "x": "' + b"y" * (1 << 20) + b'"}'),
]


class BadInputTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin="198.51.100.23")

    def write_raw_settings(self, content):
        harness.write_bytes(self.stack.settings_path, content)

    def run_program(self, *args):
        result = harness.run_loopback(list(args), timeout=BOUND, env=harness.clean_env())
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result

    def test_unreadable_or_incomplete_settings_give_the_status_line_and_stay_untouched(self):
        for name, content, code in REFUSED_SETTINGS:
            with self.subTest(name):
                self.write_raw_settings(content)
                self.stack.registry.clear()
                result = self.run_program("update")
                self.assertEqual(result.stdout, STARTUP + STATUS_LINES[code])
                self.assertEqual(result.stderr, b"")
                self.assertEqual(self.stack.read_settings(), content)
                self.assertEqual(self.stack.registry.requests, [])

    def test_readable_settings_with_odd_members_register_and_are_rewritten(self):
        for name, content, setting in READABLE_SETTINGS:
            with self.subTest(name):
                self.write_raw_settings(content)
                self.stack.registry.clear()
                result = self.run_program("update")
                self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
                (request,) = self.stack.registry.requests
                sent = json.loads(request.body)
                self.assertEqual((sent["name"], sent["license"], sent["enabled"]),
                                 (setting["name"], setting["license"], setting["enabled"]))
                self.assertEqual(self.stack.read_settings(),
                                 setting_bytes({**setting, "ipv4": "198.51.100.23"}))

    def test_ip_output_without_an_address_keeps_the_stored_one(self):
        for name, output, why in BAD_IP_OUTPUTS:
            with self.subTest(name):
                self.write_raw_settings(GOOD)
                self.stack.registry.clear()
                harness.write_bytes(os.path.join(self.stack.directory, "ip.out"), output)
                result = self.run_program("update")
                self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(
                    "no IPv6 address of eth0 qualifies (rule mngtmpaddr): " + why) + "\n$")
                (request,) = self.stack.registry.requests
                self.assertEqual(json.loads(request.body)["ipv6"], SETTING["ipv6"])
                self.assertEqual(self.stack.read_settings(),
                                 setting_bytes({**SETTING, "ipv4": "198.51.100.23"}))

    def test_echo_replies_without_an_address_give_empty_data(self):
        for status in (200, 500):
            for name, body in BAD_ECHO_BODIES:
                with self.subTest(name, status=status):
                    self.stack.echo.answer(status=status, body=body)
                    result = self.run_program("ipv4")
                    self.assertEqual(result.stdout, STARTUP + harness.ipv4_line(b""))
                    self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()
