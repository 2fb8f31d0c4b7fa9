"""A failing IPv4 lookup is heard of: `update` logs one warning line saying why on every run, the
daemon when its lookups start failing and once when they work again. Standard output stays as it
was, and the stored address is kept."""
import os
import re
import subprocess
import tempfile
import unittest

import harness
import registry
from harness import LOG_PREFIX, STARTUP, UNCHANGED
from daemon import BOUND, Daemon
from stack import SETTING, record_body, start

ORIGIN = "198.51.100.23"
ECHO_URL = f"https://127.0.0.1:{harness.ECHO_PORT}/ip"
FAILED = "IPv4 lookup failed, stored address kept: "
WORKS = f"IPv4 lookup works again: {ORIGIN}"


def failed(reason):
    """The log line of a failed lookup whose one service gave `reason` (a regular expression)."""
    return LOG_PREFIX + re.escape(FAILED + ECHO_URL + ": ") + reason + "\n"


def ignored(text):
    return LOG_PREFIX + re.escape(
        f'ignored the echo reply of {ECHO_URL}: "{text}" is not one IPv4 address') + "\n"


# How the echo service fails: a name, how to make it fail, and the reason the line gives.
FAULTS = [
    ("certificate from another CA", lambda s: s.echo.use_certificate("other_ca"),
     re.escape("SSL certificate problem: unable to get local issuer certificate")),
    ("expired certificate", lambda s: s.echo.use_certificate("expired"),
     re.escape("SSL certificate problem: certificate has expired")),
    ("certificate for another host", lambda s: s.echo.use_certificate("wrong_host"),
     "SSL: [^\n]*127\\.0\\.0\\.1[^\n]*"),
    ("service gone", lambda s: s.echo.stop(),
     re.escape("Failed to connect to 127.0.0.1 port ") + "[^\n]+"),
    ("handshake that never completes", lambda s: setattr(s.echo, "stall", True),
     re.escape("TLS handshake timeout")),
    ("reply without an address", lambda s: s.echo.answer(body=b'{"ip": "198.51.100.23"}'),
     re.escape("unusable reply (HTTP 200): no address in it")),
    ("status 500 with an empty body", lambda s: s.echo.answer(status=500, body=b""),
     re.escape("unusable reply (HTTP 500): no address in it")),
    ("reply too large", lambda s: s.echo.answer(body=b" " * (64 * 1024 + 1)),
     re.escape("unusable reply: larger than 65536 bytes")),
    ("not one IPv4 address", lambda s: s.echo.set_origin("2001:db8::5"),
     re.escape("unusable reply (HTTP 200): not one IPv4 address")),
]


def journal_stderr(test):
    """A file for standard error and the environment whose JOURNAL_STREAM names it."""
    folder = tempfile.TemporaryDirectory(prefix="dynamicdns-journal-")
    test.addCleanup(folder.cleanup)
    f = open(os.path.join(folder.name, "stderr"), "w+b")  # pylint: disable=consider-using-with
    test.addCleanup(f.close)
    status = os.fstat(f.fileno())
    env = harness.clean_env()
    env["JOURNAL_STREAM"] = f"{status.st_dev}:{status.st_ino}"
    return f, env


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin=ORIGIN)

    def test_each_failure_is_one_line_saying_why_and_the_stored_address_is_sent(self):
        for name, fail, reason in FAULTS:
            with self.subTest(name):
                self.stack.write_settings(SETTING)
                self.stack.registry.clear()
                fail(self.stack)
                try:
                    result = harness.run_loopback(["update"], env=harness.clean_env())
                finally:
                    self.restore_echo()
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, STARTUP + registry.DEFAULT_BODY + b"\n")
                before = ignored("2001:db8::5") if name == "not one IPv4 address" else ""
                self.assertRegex(result.stderr.decode(), "\\A" + before + failed(reason) + "\\Z")
                (request,) = self.stack.registry.requests
                ts = int(re.search(rb'"ts":(-?\d+)}$', request.body).group(1))
                self.assertEqual(request.body, record_body(SETTING, SETTING["ipv4"],
                                                           SETTING["ipv6"], ts))

    def restore_echo(self):
        if self.stack.echo.port is None:
            self.stack.echo.start()
        self.stack.echo.answer()
        self.stack.echo.set_origin(ORIGIN)
        self.stack.echo.use_certificate("server")
        self.stack.echo.stall = False

    def test_a_working_lookup_or_a_disabled_family_logs_nothing(self):
        for name, setting in (("lookup works", SETTING),
                              ("IPv4 disabled", {**SETTING, "enabledIPv4": False})):
            with self.subTest(name):
                self.stack.write_settings(setting)
                if name == "IPv4 disabled":
                    self.stack.echo.use_certificate("other_ca")
                self.addCleanup(self.stack.echo.use_certificate, "server")
                result = harness.run_loopback(["update"], env=harness.clean_env())
                self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_under_the_journal_the_line_is_a_warning(self):
        self.stack.write_settings(SETTING)
        self.stack.echo.use_certificate("other_ca")
        f, env = journal_stderr(self)
        result = subprocess.run([harness.LOOPBACK_BIN, "update"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=f, env=env, timeout=90)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, STARTUP + registry.DEFAULT_BODY + b"\n")
        f.seek(0)
        self.assertRegex(harness.from_journal(self, f.read().decode()), "\\A" + failed(
            re.escape("SSL certificate problem: unable to get local issuer certificate")) + "\\Z")

    def test_under_the_journal_no_reply_text_begins_a_line_of_its_own(self):
        self.stack.write_settings(SETTING)
        # Where the reply's text begins in the "ignored the echo reply" line.
        begins = len("2026/12/18 04:00:00 " + f'ignored the echo reply of {ECHO_URL}: "')
        # journald's shortest LineMax is 79 bytes: "<0>" there, counted with the line's own
        # prefix and without it.
        for at in (76, 79):
            with self.subTest(at=at):
                origin = "x" * (at - begins) + "<0>" + "y" * 30
                self.stack.echo.set_origin(origin)
                f, env = journal_stderr(self)
                result = subprocess.run([harness.LOOPBACK_BIN, "update"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=f, env=env, timeout=90)
                self.assertEqual(result.returncode, 0)
                f.seek(0)
                written = f.read()
                # Two lines, each whole, the reply's "<" escaped: no piece of either begins a
                # record of its own at any LineMax.
                harness.assert_no_forged_priority(self, written)
                shown = origin.replace("<", "\\u003c")
                self.assertRegex(harness.from_journal(self, written.decode()), "\\A" + ignored(
                    shown) + failed(re.escape("unusable reply (HTTP 200): not one IPv4 address"))
                    + "\\Z")
                self.assertEqual(written.count(b"\n"), 2, written)


class DaemonTest(unittest.TestCase):
    """In the daemon's own process (1 s) and in a child per run (5 s): a line when the lookups
    start failing, one when they work again, and none for the runs between."""

    def setUp(self):
        self.stack = start(self.addCleanup, origin=ORIGIN)
        # The stored address is the echoed one: every run is unchanged, failing or not.
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})

    def test_the_log_hears_when_lookups_start_failing_and_when_they_work_again(self):
        for period in ("1", "5"):
            with self.subTest(period=period):
                f, env = journal_stderr(self)
                daemon = Daemon(period, env=env, stderr=f, cleanup=self.addCleanup)
                bound = BOUND + 4 * int(period)

                def runs():
                    return daemon.output()[0].count(UNCHANGED)

                def after_runs(count):
                    seen = runs()
                    self.assertTrue(daemon.wait_until(lambda: runs() >= seen + count, bound),
                                    daemon.output())

                def log():
                    return harness.from_journal(self, harness.read_bytes(f.name).decode())

                after_runs(1)
                self.assertEqual(log(), "")
                self.stack.echo.use_certificate("other_ca")
                after_runs(3)
                line = failed(re.escape(
                    "SSL certificate problem: unable to get local issuer certificate"))
                self.assertRegex(log(), "\\A" + line + "\\Z")
                self.stack.echo.use_certificate("server")
                after_runs(2)
                works = LOG_PREFIX + re.escape(WORKS) + "\n"
                self.assertRegex(log(), "\\A" + line + works + "\\Z")
                # Failing again is heard of again.
                self.stack.echo.use_certificate("other_ca")
                after_runs(2)
                self.assertRegex(log(), "\\A" + line + works + line + "\\Z")
                daemon.stop()
                self.stack.echo.use_certificate("server")
                out = daemon.output()[0]
                self.assertEqual(out, STARTUP + UNCHANGED * runs())
                self.assertEqual(self.stack.registry.requests, [])


if __name__ == "__main__":
    unittest.main()
