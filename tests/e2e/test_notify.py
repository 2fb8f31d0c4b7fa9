"""The daemon under a service manager: the notification protocol (READY=1, STATUS=, WATCHDOG=1,
STOPPING=1 to the datagram socket NOTIFY_SOCKET names) and syslog priority prefixes on standard
error when JOURNAL_STREAM names it."""
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import STARTUP, UNCHANGED, NotifyListener
import registry
from registry import Reply
from daemon import BOUND, Daemon
from stack import Stack

ORIGIN = "198.51.100.23"
IPV6 = "2001:db8:1::1"
BOTH = f"IPv4 {ORIGIN}, IPv6 {IPV6}"
STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"

SETTING = {
    "enabled": True,
    "enabledIPv4": True,
    "enabledIPv6": True,
    "name": "home",
    "domain": "example.net",
    "interface": "eth0",
    "ipv6": IPV6,
    "ipv4": "203.0.113.7",
    "license": "LICENCE-SECRET",
    "sn": "S",
}


def status(text):
    """A pattern for the STATUS= message of a run that came to `text`."""
    return re.compile(rf"STATUS=Last run {STAMP}: {re.escape(text)}")


def env_with(**values):
    env = harness.clean_env()
    env.update(values)
    return env


class NotificationTest(unittest.TestCase):
    def setUp(self):
        self.stack = Stack(origin=ORIGIN).__enter__()
        self.addCleanup(self.stack.__exit__, None, None, None)

    def test_ready_then_one_status_per_run_then_stopping_on_sigterm(self):
        self.stack.write_settings(SETTING)
        listener = NotifyListener(self)
        daemon = Daemon(env=env_with(NOTIFY_SOCKET=listener.address), cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 3),
                        listener.texts())
        self.assertEqual(daemon.terminate(), -signal.SIGTERM)
        self.assertTrue(daemon.wait_until(lambda: "STOPPING=1" in listener.texts(), 5))

        texts = listener.texts()
        self.assertEqual(texts[0], "READY=1")
        self.assertEqual(texts[-1], "STOPPING=1")
        middle = texts[1:-1]
        # No watchdog was asked for: only the runs' statuses between READY and STOPPING.
        self.assertEqual([t for t in middle if not t.startswith("STATUS=")], [])
        self.assertRegex(middle[0], status(f"registered {BOTH}"))
        for text in middle[1:]:
            self.assertRegex(text, status(f"no change ({BOTH})"))
        self.assertNotIn("LICENCE-SECRET", "".join(texts))
        # One status for each run: each run printed one line or echoed one reply.
        out, err = daemon.output()
        self.assertEqual(out, STARTUP + registry.DEFAULT_BODY + b"\n"
                         + UNCHANGED * (len(middle) - 1))
        self.assertEqual(err, b"")

    def test_abstract_socket_hears_why_runs_failed(self):
        self.stack.write_settings(SETTING)
        self.stack.registry.stop()  # connection refused first
        listener = NotifyListener(self, abstract=True)
        daemon = Daemon(env=env_with(NOTIFY_SOCKET=listener.address), cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 1))
        self.assertEqual(listener.texts()[0], "READY=1")
        self.assertRegex(listener.statuses()[0], re.compile(
            rf"STATUS=Last run {STAMP}: registration failed: [^\n]+ \({re.escape(BOTH)}\), "
            r"will retry$"))

        self.stack.registry.default = Reply(500, b"busy")
        self.stack.registry.start()
        self.assertTrue(daemon.wait_until(lambda: any(
            "HTTP 500" in text for text in listener.statuses())), listener.texts())
        self.assertRegex(listener.statuses()[-1],
                         status(f"registration rejected: HTTP 500 ({BOTH}), will retry"))

        # The echo service fails: the stored IPv4 address is kept, the change of IPv6 registered.
        self.stack.echo.answer(body=b"{}")
        self.stack.set_ipv6("2001:db8:1::2")
        seen = len(listener.statuses())
        self.stack.registry.default = Reply()
        self.assertTrue(daemon.wait_until(lambda: any(
            "registered" in text for text in listener.statuses()[seen:])), listener.texts())
        registered = [t for t in listener.statuses()[seen:] if "registered" in t][0]
        self.assertRegex(registered, status(
            "registered IPv4 203.0.113.7, IPv6 2001:db8:1::2; IPv4 lookup failed, "
            "stored address kept"))

        self.stack.remove_settings()
        seen = len(listener.statuses())
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) > seen + 1))
        self.assertRegex(listener.statuses()[-1],
                         status("settings incomplete: no network interface set"))
        self.assertEqual(daemon.terminate(), -signal.SIGTERM)
        self.assertTrue(daemon.wait_until(lambda: "STOPPING=1" in listener.texts(), 5))
        self.assertNotIn("LICENCE-SECRET", "".join(listener.texts()))

    def test_watchdog_pings_at_half_its_period_without_moving_the_runs(self):
        self.stack.echo.stop()
        run_starts = []  # each run begins with its echo request
        self.stack.start_echo(on_request=lambda _: run_starts.append(time.monotonic()))
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        listener = NotifyListener(self)
        daemon = Daemon(env=env_with(NOTIFY_SOCKET=listener.address, WATCHDOG_USEC="400000"),
                        cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: "READY=1" in listener.texts()))
        # Pings do not bring the first run forward: it comes one whole period after the start.
        time.sleep(0.5)
        self.assertEqual(run_starts, [])
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 4),
                        listener.texts())
        daemon.stop()
        stopped = time.monotonic()
        with listener.lock:
            messages = list(listener.messages)
        (ready,) = [when for when, text in messages if text == "READY=1"]
        # While waiting, a ping every 0.2 s: never a silence near the 0.4 s period. A run lies
        # between the ping as it begins and the one as it ends.
        waits = []
        last = ready
        for when, text in messages:
            if text == "WATCHDOG=1":
                if last is not None:
                    waits.append(when - last)
                last = when
            elif text.startswith("STATUS="):
                last = None
        self.assertLess(max(waits), 0.35, waits)
        pings = len([text for _, text in messages if text == "WATCHDOG=1"])
        self.assertGreaterEqual(pings, 3 * 5)
        self.assertLessEqual(pings, (stopped - ready) * 5 + 2 * 4)
        # The runs fall on whole periods after the start, however often the daemon pinged.
        self.assertGreater(run_starts[0] - ready, 0.9)
        for k, when in enumerate(run_starts):
            self.assertAlmostEqual(when - run_starts[0], k, delta=0.3)
        runs = len(listener.statuses())
        self.assertEqual(daemon.output(), (STARTUP + UNCHANGED * runs, b""))

    def test_watchdog_pid_decides_whose_watchdog_it_is(self):
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        cases = [
            ("another process", os.getpid(), False),
            ("this process", "$$", True),
        ]
        for name, pid, pings in cases:
            with self.subTest(name):
                listener = NotifyListener(self)
                # The shell's pid is the daemon's after exec.
                command = ["sh", "-c", f'WATCHDOG_PID={pid} exec "$0" daemon 1',
                           harness.LOOPBACK_BIN]
                daemon = Daemon(env=env_with(NOTIFY_SOCKET=listener.address,
                                             WATCHDOG_USEC="400000"),
                                command=command, cleanup=self.addCleanup)
                self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 1))
                daemon.stop()
                self.assertEqual("WATCHDOG=1" in listener.texts(), pings, listener.texts())

    def test_without_notify_socket_sigterm_ends_the_daemon_as_before(self):
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        for env in (env_with(), env_with(NOTIFY_SOCKET="")):
            with self.subTest(env.get("NOTIFY_SOCKET")):
                daemon = Daemon(env=env, cleanup=self.addCleanup)
                self.assertTrue(daemon.wait_until(lambda: UNCHANGED in daemon.output()[0]))
                self.assertEqual(daemon.terminate(), -signal.SIGTERM)
                self.assertEqual(daemon.output()[1], b"")


class JournalPriorityTest(unittest.TestCase):
    """Standard error is a file; JOURNAL_STREAM names its device and inode, or another file's."""

    def setUp(self):
        self.stack = Stack(origin=ORIGIN).__enter__()
        self.addCleanup(self.stack.__exit__, None, None, None)
        self.folder = tempfile.TemporaryDirectory(prefix="dynamicdns-journal-")
        self.addCleanup(self.folder.cleanup)
        self.count = 0

    def stderr_file(self):
        self.count += 1
        path = os.path.join(self.folder.name, f"stderr-{self.count}")
        f = open(path, "w+b")  # pylint: disable=consider-using-with
        self.addCleanup(f.close)
        return f

    @staticmethod
    def names(f):
        status = os.fstat(f.fileno())
        return f"{status.st_dev}:{status.st_ino}"

    def run_with_stderr(self, args, journal):
        """Runs the loopback variant with stderr a file, which JOURNAL_STREAM names or not;
        returns (status, stdout, stderr)."""
        with self.stderr_file() as f, self.stderr_file() as other:
            stream = self.names(f if journal else other)
            result = subprocess.run([harness.LOOPBACK_BIN, *args], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=f, timeout=90,
                                    env=env_with(JOURNAL_STREAM=stream))
            f.seek(0)
            return result.returncode, result.stdout, f.read()

    def test_lines_that_end_the_program_are_errors(self):
        self.stack.write_settings(SETTING)
        self.stack.set_ipv6(IPV6, status=1)  # the ip utility fails: fatal
        cases = [
            ("command-line error", ["bogus"], 1,
             b'Error: unknown command "bogus" for "dynamicdns"\n'
             b"Run 'dynamicdns --help' for usage.\n"),
            ("flag error and usage", ["version", "--nope"], 1, None),
            ("interval", ["daemon", "30s"], 2,
             b'strconv.ParseInt: parsing "30s": invalid syntax\n'),
            ("ip utility failed", ["update"], 1, None),
        ]
        stamp = re.compile(STAMP.encode())
        for name, args, code, plain in cases:
            with self.subTest(name):
                status_, out, err = self.run_with_stderr(args, journal=False)
                self.assertEqual(status_, code)
                if plain is not None:
                    self.assertEqual(err, plain)
                status_, out_journal, journal = self.run_with_stderr(args, journal=True)
                self.assertEqual((status_, out_journal), (code, out))
                lines = err.splitlines(keepends=True)
                self.assertGreaterEqual(len(lines), 1)
                # The same lines, each with the error prefix; only the time stamps may differ.
                self.assertEqual(stamp.sub(b"T", journal),
                                 b"".join(b"<3>" + stamp.sub(b"T", line) for line in lines))

    def test_failures_the_daemon_retries_are_warnings(self):
        self.stack.write_settings(SETTING)
        self.stack.registry.default = Reply(500, b"busy")
        for journal in (False, True):
            with self.subTest(journal=journal):
                with self.stderr_file() as f, self.stderr_file() as other:
                    env = env_with(JOURNAL_STREAM=self.names(f if journal else other))
                    daemon = Daemon(env=env, stderr=f, cleanup=self.addCleanup)
                    self.assertTrue(daemon.wait_until(
                        lambda f=f: os.fstat(f.fileno()).st_size > 0))
                    daemon.stop()
                    f.seek(0)
                    prefix = rb"<4>" if journal else rb""
                    self.assertRegex(f.read(), re.compile(
                        rb"\A(" + prefix + STAMP.encode() + rb" registration rejected: HTTP 500\n)+\Z"))


if __name__ == "__main__":
    unittest.main()
