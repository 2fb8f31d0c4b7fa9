"""Lines under the journal (standard error a file that JOURNAL_STREAM names): each line the
program writes is one journal record under the line's priority, however long the sentence, and no
text from outside (an echo reply, an interface name, a value from the environment or the command
line) begins a record of its own, wherever journald cuts a line. Each in `update`, and in the
daemon's own process (1 s) and in a child per run (5 s)."""
import re
import subprocess
import unittest

import harness
from daemon import BOUND, Daemon
from harness import LOG_PREFIX
from router import GATEWAY, Router, answer
from stack import SETTING, start
from test_lookup_warning import journal_stderr

ORIGIN = "198.51.100.23"
COMMANDS = (["update"], ["daemon", "1"], ["daemon", "5"])
NO_IPV6 = (LOG_PREFIX + re.escape(
    "no IPv6 address of eth0 qualifies (rule mngtmpaddr): 2001:db8:1::9d3c:77e1 is temporary, "
    "2001:db8:1::1 has no mngtmpaddr mark, fe80::5054:ff:fe12:3456 is link-local; "
    "DYNAMICDNS_IPV6_CHOICE=stable takes static and DHCPv6 addresses") + "\n")
# Outside text with a priority in it, long enough that journald's least LineMax cuts the line
# inside it.
FORGED = "x" * 30 + "<0>" + "y" * 30


def logged(test, command, env, done):
    """What `command` wrote on standard error under the journal: for `update` all of it, for a
    daemon what it wrote once `done(bytes)` holds, at which it is stopped."""
    f, journal = journal_stderr(test)
    env = {**journal, **env}
    if command[0] == "update":
        subprocess.run([harness.LOOPBACK_BIN, *command], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=f, timeout=90)
    else:
        daemon = Daemon(*command[1:], env=env, stderr=f, cleanup=test.addCleanup)
        test.assertTrue(daemon.wait_until(lambda: done(harness.read_bytes(f.name)), BOUND),
                        harness.read_bytes(f.name))
        daemon.stop()
    return harness.read_bytes(f.name)


def whole_lines(pattern):
    """A condition on what a daemon wrote: lines that end, and match `pattern` (bytes)."""
    return lambda data: data.endswith(b"\n") and re.search(pattern, data) is not None


class JournalTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin=ORIGIN)

    def test_no_ipv6_address_qualifies_is_one_record(self):
        self.stack.write_settings(SETTING)
        self.stack.set_ipv6("")  # eth0's addresses without the mngtmpaddr mark
        for command in COMMANDS:
            with self.subTest(command=command):
                data = logged(self, command, {}, whole_lines(rb"qualifies"))
                self.assertRegex(harness.assert_one_record(self, data, 4), "\\A" + NO_IPV6[:-1])

    def test_no_outside_text_begins_a_record_of_its_own(self):
        cases = (
            ("interface name", {**SETTING, "interface": FORGED}, ORIGIN, {},
             rb"there is no interface"),
            ("echo reply", SETTING, FORGED, {}, rb"IPv4 lookup failed"),
        )
        for name, setting, origin, env, last in cases:
            for command in COMMANDS:
                with self.subTest(name, command=command):
                    self.stack.write_settings(setting)
                    self.stack.set_origin(origin)
                    data = logged(self, command, env, whole_lines(last))
                    self.check(data, 4)
        # Refused before any run: in every command alike.
        for name, args, env in (
                ("environment value", ["update"], {"DYNAMICDNS_IPV4_SOURCE": FORGED}),
                ("environment value to the daemon", ["daemon", "5"],
                 {"DYNAMICDNS_SPREAD_PERCENT": FORGED}),
                ("interval", ["daemon", FORGED], {}),
                ("command", [FORGED], {}),
                ("flag", ["update", "--" + FORGED], {})):
            with self.subTest(name):
                f, journal = journal_stderr(self)
                result = subprocess.run([harness.LOOPBACK_BIN, *args], env={**journal, **env},
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=f, timeout=30)
                self.assertNotEqual(result.returncode, 0)
                self.check(harness.read_bytes(f.name), 3)

    def check(self, data, priority):
        """Every line of `data` is one record of `priority` that quotes the outside text with its
        "<" escaped, and no piece of a line begins a record at any LineMax."""
        self.assertIn(b"x\\u003c0>y", data)
        self.assertNotIn(b"<0>", data)
        for _, record_priority, _ in harness.journal_records(data):
            self.assertEqual(record_priority, priority, data)
        harness.assert_no_forged_priority(self, data)


class CarrierGradeNatTest(unittest.TestCase):
    """The warning needs a gateway that answers: a router namespace behind a veth pair, with the
    NAT-PMP stand-in in it (router.py)."""

    def setUp(self):
        if not harness.only_loopback():
            self.skipTest("needs a network namespace of its own (run through scripts/isolated)")
        self.stack = start(self.addCleanup, origin=ORIGIN)
        self.stack.write_settings(SETTING)
        self.router = Router(self)
        self.router.start_standin([{"hex": answer("100.64.3.4")}])
        self.line = LOG_PREFIX + re.escape(
            f"network: carrier-grade NAT (the gateway {GATEWAY} reports 100.64.3.4, the echo "
            f"services see {ORIGIN}): the registered address is shared with other customers and "
            "will not reach this host")

    def test_the_warning_is_one_record(self):
        for command in COMMANDS:
            with self.subTest(command=command):
                env = {"DYNAMICDNS_IPV4_SOURCE": "gateway", "DYNAMICDNS_WATCH_ADDRESSES": "off"}
                data = logged(self, command, env, whole_lines(rb"network: "))
                self.assertRegex(harness.assert_one_record(self, data, 4), "\\A" + self.line)


if __name__ == "__main__":
    unittest.main()
