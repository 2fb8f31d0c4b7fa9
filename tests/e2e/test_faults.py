"""One `daemon 1` run against loopback services that fail in turn, each fault followed by recovery.

Through every fault the daemon stays alive, never records a registration the service did not
accept (the settings file keeps its bytes while failing), and registers on the first tick after
the service recovers. A failed echo lookup keeps the stored IPv4 address, so nothing is sent then.
"""
import json
import os
import re
import unittest

import harness
import stack
from registry import Reply
from harness import LOG_PREFIX, UNCHANGED
from daemon import Daemon
from stack import setting_bytes, start

SETTING = {**stack.SETTING, "domainList": ["example.net"]}
BOUND = 30  # seconds; generous for anything a 1-second daemon should do in one or two ticks
ECHO_BOUND = 90  # a handshake that never completes costs 10 s a tick
# A reply that never ends is given up after the client's overall limit of 60 s.
ENDLESS_BOUND = 150
LARGE = 50 * 1024 * 1024
ECHO_LIMIT = 1024 * 1024  # the most of a registration reply that is echoed
FAILURE_LINE = re.compile(("^" + LOG_PREFIX + "registration (failed|rejected): .+$").encode())
LOOKUP_FAILED = re.compile(
    ("^" + LOG_PREFIX + "IPv4 lookup failed, stored address kept: .+$").encode())
LOOKUP_WORKS = re.compile(("^" + LOG_PREFIX + "IPv4 lookup works again: .+$").encode())

# How the registration service fails: a name and the reply it gives (None: it is not running).
REGISTRY_FAULTS = [
    ("connection refused", None),
    ("connection reset mid-reply", Reply(200, b'{"code":0,"ms', cut=True, reset=True)),
    ("reply cut short", Reply(200, b'{"code":0,"ms', cut=True)),
    ("status 500", Reply(500, b"busy")),
    ("redirect loop", Reply(302, b"", location="/register")),
    ("very large reply", Reply(500, b"x" * LARGE)),
    ("reply that never ends", Reply(200, b"{", endless=True)),
]

# How the echo service fails, each set and cleared on the stand-in.
ECHO_FAULTS = [
    ("certificate from another CA",
     lambda echo: echo.use_certificate("other_ca"), lambda echo: echo.use_certificate("server")),
    ("handshake that never completes",
     lambda echo: setattr(echo, "stall", True), lambda echo: setattr(echo, "stall", False)),
    ("reply that is not JSON",
     lambda echo: echo.answer(body=b"<html>busy</html>"), lambda echo: echo.answer()),
    ("very large reply",
     lambda echo: echo.answer(body=b'{"origin": "' + b"1" * LARGE + b'"}'),
     lambda echo: echo.answer()),
    ("status 500 with an empty body",
     lambda echo: echo.answer(status=500, body=b""), lambda echo: echo.answer()),
]


class Echoed:
    """Counts what the daemon writes on standard output rather than keeping it (the very large
    replies are echoed to it): bytes, and success lines."""

    def __init__(self):
        self.received = 0
        self.unchanged = 0
        self.tail = b""

    def take(self, chunk):
        text = self.tail + chunk
        self.received += len(chunk)
        self.unchanged += text.count(UNCHANGED)
        # Keep what could begin a success line cut by the chunk's end.
        self.tail = text[-(len(UNCHANGED) - 1):]


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))


class FaultsTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin="198.51.100.1")
        self.stack.write_settings(SETTING)
        self.echoed = Echoed()
        self.daemon = Daemon(take_stdout=self.echoed.take, cleanup=self.addCleanup)
        self.origins = (f"198.51.100.{n}" for n in range(2, 250))
        # The first tick registers the echoed address: a healthy start.
        self.expect_registered("198.51.100.1", "start")

    def change_origin(self):
        self.origin = next(self.origins)
        self.stack.set_origin(self.origin)

    def log_lines(self, kind):
        """The log lines so far of one kind; every line is of one of the three kinds."""
        lines = self.daemon.errors().splitlines()
        for line in lines:
            self.assertTrue(any(k.match(line) for k in (FAILURE_LINE, LOOKUP_FAILED,
                                                         LOOKUP_WORKS)), line)
        return len([line for line in lines if kind.match(line)])

    def failures(self):
        """How many registrations failed so far, by the log."""
        return self.log_lines(FAILURE_LINE)

    def wait(self, condition, what, timeout=BOUND):
        held = self.daemon.wait_until(condition, timeout)
        self.assertIsNone(self.daemon.proc.poll(), f"{what}: the daemon ended")
        self.assertTrue(held, f"{what}: {self.daemon.errors()[-2000:]}")

    def expect_registered(self, origin, what):
        """Waits for the file to hold origin; returns the requests the service received."""
        expected = setting_bytes({**SETTING, "ipv4": origin})
        self.wait(lambda: self.stack.read_settings() == expected, f"{what}: registration")
        requests = self.stack.registry.requests
        self.assertEqual(json.loads(requests[-1].body)["ipv4"], origin)
        self.stack.registry.clear()
        return requests

    def assert_untouched(self, content, what):
        self.assertEqual(self.stack.read_settings(), content, f"{what}: settings file changed")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.stack.settings_path))),
                         self.files, f"{what}: files left beside the settings")

    def test_daemon_survives_every_fault_and_registers_once_recovered(self):
        self.files = sorted(os.listdir(os.path.dirname(self.stack.settings_path)))
        # In turn: a fault left behind by a failed step would only confuse the later ones.
        for name, reply in REGISTRY_FAULTS:
            self.registry_fault(f"registration service: {name}", reply)
        for name, fail, recover in ECHO_FAULTS:
            self.echo_fault(f"echo service: {name}", fail, recover)

    def registry_fault(self, name, reply):
        content = self.stack.read_settings()
        if reply is None:
            self.stack.registry.stop()
        else:
            self.stack.registry.default = reply
        rss_before = peak_rss_kib(self.daemon.proc.pid)
        received_before = self.echoed.received
        self.change_origin()
        failed = self.failures()
        if reply is not None and reply.endless:
            # Once the request is in, the service recovers behind it; the request itself is
            # given up after the client's overall limit.
            self.wait(lambda: any(r.reply.endless for r in self.stack.registry.requests), name)
            self.stack.registry.default = Reply()
            self.assert_untouched(content, name)
            expected = setting_bytes({**SETTING, "ipv4": self.origin})
            self.wait(lambda: self.stack.read_settings() == expected, name, ENDLESS_BOUND)
            # Had the endless request been recorded, the address would not have been sent again.
            replies = [r.reply.endless for r in self.stack.registry.requests]
            self.assertEqual(replies, [True, False], name)
            recovered = failed
        else:
            self.wait(lambda: self.failures() >= failed + 2, name)
            self.assert_untouched(content, name)
            recovered = self.failures()
            self.stack.registry.default = Reply()
            if reply is None:
                self.stack.registry.start()
        if reply is not None and len(reply.body) == LARGE:
            # Each reply was echoed as it arrived, never held whole, and only its first MiB.
            echoed = self.echoed.received - received_before
            self.assertGreaterEqual(echoed, 2 * ECHO_LIMIT, name)
            self.assertLess(echoed, LARGE, name)
            if not harness.sanitized(harness.LOOPBACK_BIN):
                grown = peak_rss_kib(self.daemon.proc.pid) - rss_before
                self.assertLess(grown, LARGE // 1024 // 4, f"{name}: peak memory grew {grown} KiB")

        self.expect_registered(self.origin, name)
        # Only a request already under way when the service recovered may have failed since.
        self.assertLessEqual(self.failures() - recovered, 1, name)

    def echo_fault(self, name, fail, recover):
        content = self.stack.read_settings()
        lookups_failed = self.log_lines(LOOKUP_FAILED)
        lookups_work = self.log_lines(LOOKUP_WORKS)
        fail(self.stack.echo)
        # Each tick fails to look up the address and keeps the stored one: nothing to send.
        seen = self.echoed.unchanged
        self.wait(lambda: self.echoed.unchanged >= seen + 2, name, ECHO_BOUND)
        # The second of those ticks began under the fault; now the address changes behind it.
        self.change_origin()
        seen = self.echoed.unchanged
        self.wait(lambda: self.echoed.unchanged >= seen + 1, name, ECHO_BOUND)
        self.assertEqual(self.stack.registry.requests, [], f"{name}: nothing may be sent")
        self.assert_untouched(content, name)

        # The log heard once that the lookups fail, not at every tick.
        self.assertEqual(self.log_lines(LOOKUP_FAILED), lookups_failed + 1, name)
        self.assertEqual(self.log_lines(LOOKUP_WORKS), lookups_work, name)

        recover(self.stack.echo)
        requests = self.expect_registered(self.origin, name)
        self.assertEqual(len(requests), 1, f"{name}: one registration after recovery")
        self.wait(lambda: self.log_lines(LOOKUP_WORKS) == lookups_work + 1,
                  f"{name}: the log hears that the lookups work again")
        self.assertEqual(self.log_lines(LOOKUP_FAILED), lookups_failed + 1, name)


if __name__ == "__main__":
    unittest.main()
