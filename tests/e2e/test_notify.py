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
from harness import STAMP, STARTUP, UNCHANGED, status
# The service manager's stand-in; test_daemon_timing takes it from here as Listener too.
from harness import NotifyListener as Listener
import registry
from registry import Reply
import stack
from daemon import BOUND, CHILD_PERIOD, Daemon, ended, wait_for
from stack import Stack

ORIGIN = "198.51.100.23"
IPV6 = "2001:db8:1::1"
BOTH = f"IPv4 {ORIGIN}, IPv6 {IPV6}"
# A licence that no status and no log line may show.
SETTING = {**stack.SETTING, "ipv6": IPV6, "license": "LICENCE-SECRET"}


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
        listener = Listener(self)
        daemon = Daemon(env=env_with(NOTIFY_SOCKET=listener.address), cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 3),
                        listener.texts())
        self.assertEqual(daemon.terminate(), -signal.SIGTERM)
        self.assertTrue(listener.wait_for(lambda: "STOPPING=1" in listener.texts()))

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
        listener = Listener(self, abstract=True)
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
        self.assertTrue(listener.wait_for(lambda: "STOPPING=1" in listener.texts()))
        self.assertNotIn("LICENCE-SECRET", "".join(listener.texts()))

    def test_settings_text_never_adds_a_field_to_the_datagram(self):
        # Whoever writes the settings file chooses the stored address, which the status shows
        # when the lookup finds nothing; its line breaks must not start fields of their own.
        forged = "2001:db8::5\nMAINPID=1\nWATCHDOG=trigger"
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN, "ipv6": forged})
        self.stack.set_ipv6("")
        listener = Listener(self)
        daemon = Daemon(env=env_with(NOTIFY_SOCKET=listener.address), cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 2),
                        listener.texts())
        daemon.stop()
        for text in listener.texts():
            with self.subTest(text):
                self.assertRegex(text, r"\A(READY=1|STATUS=[^\n]*)\Z")
        self.assertRegex(listener.statuses()[-1], status(
            f"no change (IPv4 {ORIGIN}, IPv6 2001:db8::5 MAINPID=1 WATCHDOG=trigger); "
            "IPv6 lookup found nothing, stored address kept"))

    def test_a_proxys_password_reaches_neither_the_status_nor_the_log(self):
        # The service sends the request on to a host that is not loopback, so the proxy is used
        # for it; no proxy can be parsed, so nothing is sent (and 0.0.0.0 is this machine).
        self.stack.write_settings(SETTING)
        self.stack.registry.default = Reply(307, b"", location="http://0.0.0.0:9/register")
        for password in ("Sx1 Sx2", "Sx1#Sx2", "Sx1'Sx2@Sx3"):
            with self.subTest(password):
                proxy = f"http://Ux0:{password}@127.0.0.1:1"
                env = env_with(HTTP_PROXY=proxy)
                update = harness.run_loopback(["update"], env=env)
                self.assertEqual(update.returncode, 0)
                listener = Listener(self)
                daemon = Daemon(env={**env, "NOTIFY_SOCKET": listener.address},
                                cleanup=self.addCleanup)
                self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 1),
                                listener.texts())
                daemon.stop()
                self.assertRegex(listener.statuses()[0], re.compile(
                    rf"STATUS=Last run {STAMP}: registration failed: [^\n]+ "
                    rf"\({re.escape(BOTH)}\), will retry$"))
                for err in (update.stderr, daemon.errors()):
                    self.assertRegex(err.decode(), rf"\A{STAMP} registration failed: [^\n]+\n\Z")
                shown = "".join(listener.texts()) + (update.stderr + daemon.errors()).decode()
                self.assertNotIn("Ux0", shown)
                self.assertNotIn("Sx", shown)

    def test_a_failed_lookup_shows_in_the_status_at_every_period(self):
        # The echo service names no address: the stored IPv4 address is kept, nothing changed.
        self.stack.echo.answer(body=b"{}")
        self.stack.write_settings(SETTING)
        for period in ("1", CHILD_PERIOD):
            with self.subTest(period=period):
                listener = Listener(self)
                daemon = Daemon(period, env=env_with(NOTIFY_SOCKET=listener.address),
                                cleanup=self.addCleanup)
                self.assertTrue(daemon.wait_until(lambda: listener.statuses()), listener.texts())
                daemon.stop()
                self.assertRegex(listener.statuses()[0], status(
                    "no change (IPv4 203.0.113.7, IPv6 2001:db8:1::1); IPv4 lookup failed, "
                    "stored address kept"))

    def test_sigterm_mid_run_ends_the_run_then_says_stopping(self):
        # The stored IPv4 address differs: once the echo service answers, the run would register.
        self.stack.write_settings(SETTING)
        before = self.stack.read_settings()
        arrived, release = self.stack.slow_echo(BOUND, self.addCleanup)
        for period in ("1", CHILD_PERIOD):
            with self.subTest(period=period):
                arrived.clear()
                release.clear()
                listener = Listener(self)
                daemon = Daemon(period, env=env_with(NOTIFY_SOCKET=listener.address),
                                cleanup=self.addCleanup)
                self.assertTrue(daemon.wait_until(arrived.is_set), daemon.output())
                children = daemon.children()
                self.assertEqual(daemon.terminate(), -signal.SIGTERM)
                self.assertTrue(listener.wait_for(lambda: "STOPPING=1" in listener.texts()))
                self.assertEqual(listener.texts(), ["READY=1", "STOPPING=1"])
                self.assertEqual(listener.sent_by(), {daemon.proc.pid})
                # A run left behind would go on as soon as the echo service answers.
                release.set()
                self.assertTrue(wait_for(lambda c=children: all(ended(pid) for pid in c)))
                self.assertEqual(self.stack.registry.requests, [])
                self.assertEqual(self.stack.read_settings(), before)

    def test_sigterm_to_the_run_alone_loses_that_run_and_the_daemon_goes_on(self):
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        arrived, release = self.stack.slow_echo(BOUND, self.addCleanup)
        listener = Listener(self)
        daemon = Daemon(CHILD_PERIOD, env=env_with(NOTIFY_SOCKET=listener.address),
                        cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(arrived.is_set), daemon.output())
        (child,) = daemon.children()
        os.kill(child, signal.SIGTERM)
        self.assertTrue(daemon.wait_until(lambda: listener.statuses()), listener.texts())
        self.assertRegex(listener.statuses()[0], status(
            "update run ended without a result: signal: terminated, will retry"))
        # Only the daemon speaks for the service, and it has not stopped.
        release.set()
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 2),
                        listener.texts())
        self.assertRegex(listener.statuses()[1], status(f"no change ({BOTH})"))
        self.assertNotIn("STOPPING=1", listener.texts())
        self.assertEqual(listener.sent_by(), {daemon.proc.pid})
        self.assertIsNone(daemon.proc.poll())

    def test_watchdog_hears_pings_all_through_a_long_run(self):
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        # Each run waits 1.5 s for the echo service, several times the watchdog's 0.4 s.
        self.stack.slow_echo(1.5, self.addCleanup)
        for period in ("1", CHILD_PERIOD):
            with self.subTest(period=period):
                listener = Listener(self)
                daemon = Daemon(period, env=env_with(NOTIFY_SOCKET=listener.address,
                                                     WATCHDOG_USEC="400000"),
                                cleanup=self.addCleanup)

                def first_run_and_a_ping_after_it():
                    texts = listener.texts()
                    statuses = [i for i, text in enumerate(texts) if text.startswith("STATUS=")]
                    return statuses and "WATCHDOG=1" in texts[statuses[0]:]

                self.assertTrue(daemon.wait_until(first_run_and_a_ping_after_it),
                                listener.texts())
                daemon.stop()
                with listener.lock:
                    messages = list(listener.messages)
                (ready,) = listener.times("READY=1")
                ended = [when for when, text in messages if text.startswith("STATUS=")][0]
                self.assertRegex(listener.statuses()[0], status(f"no change ({BOTH})"))
                self.assertGreater(ended - ready, int(period) + 1.5)
                pings = [when for when, text in messages if text == "WATCHDOG=1"]
                through = [when for when in pings if when <= ended]
                through += [when for when in pings if when > ended][:1]
                gaps = [b - a for a, b in zip([ready] + through, through)]
                # From READY to the ping after the first run, never a silence near 0.4 s.
                self.assertLess(max(gaps), 0.35, gaps)

    def test_watchdog_pings_at_half_its_period_without_moving_the_runs(self):
        self.stack.echo.stop()
        run_starts = []  # each run begins with its echo request
        self.stack.start_echo(on_request=lambda _: run_starts.append(time.monotonic()))
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        listener = Listener(self)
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
                listener = Listener(self)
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

    def test_reply_lines_are_informational_when_stdout_is_the_journal(self):
        """journald reads a leading <N> of every line, and of every piece of a line it cuts at a
        NUL or at its LineMax (79 bytes at the least), as the line's priority: each line of the
        reply is written whole with its own prefix, and every "<" in it escaped."""
        self.stack.write_settings(SETTING)
        wide = "\u7f51".encode() * 30  # 90 bytes of three-byte characters
        cases = [
            ("registered", registry.DEFAULT_BODY, b"<6>" + registry.DEFAULT_BODY + b"\n"),
            ("forged priorities", b"<0>emergency\n<3>error",
             b"<6>\\u003c0>emergency\n<6>\\u003c3>error\n"),
            ("empty reply", b"", b"<6>\n"),
            ("reply ending in a line break", b"line\n", b"<6>line\n<6>\n"),
            ("NUL", b"a\x00<0>b", b"<6>a\x00<6>\\u003c0>b\n"),
            # Longer than journald's least LineMax, and one line all the same.
            ("long line", b"x" * 100 + b"<0>y", b"<6>" + b"x" * 100 + b"\\u003c0>y\n"),
            ("wide characters", wide, b"<6>" + wide + b"\n"),
            ("long line at the bound", b"x" * 4092 + b"<0>y",
             b"<6>" + b"x" * 4092 + b"\n<6>\\u003c0>y\n"),
        ]
        for name, body, journal in cases:
            with self.subTest(name):
                self.stack.registry.default = Reply(200, body)
                for named in (False, True):
                    with self.stderr_file() as f, self.stderr_file() as other:
                        stream = self.names(f if named else other)
                        result = subprocess.run(
                            [harness.LOOPBACK_BIN, "update"], stdin=subprocess.DEVNULL, stdout=f,
                            stderr=subprocess.PIPE, timeout=90,
                            env=env_with(JOURNAL_STREAM=stream))
                        f.seek(0)
                        out = f.read()
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    # Only the reply's lines: the start-up line stays as it is.
                    self.assertEqual(out, STARTUP + (journal if named else body + b"\n"))
                    if named:
                        harness.assert_no_forged_priority(self, out[len(STARTUP):])

    def test_daemon_reply_lines_are_informational_when_stdout_is_the_journal(self):
        self.stack.registry.default = Reply(200, b"<0>boom")
        for period in ("1", "5"):  # the run in the daemon's process, and in a child
            with self.subTest(period=period):
                self.stack.write_settings(SETTING)
                with self.stderr_file() as f:
                    command = ["sh", "-c", 'exec "$0" daemon "$1" >"$2"', harness.LOOPBACK_BIN,
                               period, f.name]
                    daemon = Daemon(env=env_with(JOURNAL_STREAM=self.names(f)), command=command,
                                    cleanup=self.addCleanup)
                    self.assertTrue(daemon.wait_until(
                        lambda f=f: UNCHANGED in harness.read_bytes(f.name), 2 * BOUND))
                    daemon.stop()
                    self.assertRegex(harness.read_bytes(f.name), re.compile(
                        re.escape(STARTUP + b"<6>\\u003c0>boom\n") + b"(" + re.escape(UNCHANGED)
                        + b")+\\Z"))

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
