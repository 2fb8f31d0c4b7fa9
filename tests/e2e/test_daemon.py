"""`dynamicdns daemon <seconds>`: the interval word, the periodic runs and their recovery."""
import os
import re
import signal
import unittest

import harness
import registry
from registry import Reply
from harness import LOG_PREFIX, NO_INTERFACE, STARTUP, UNCHANGED
from daemon import BOUND, CHILD_PERIOD, Daemon, ended, wait_for
from stack import SETTING, record_body, setting_bytes, start




class IntervalWordTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup)
        self.stack.write_settings(SETTING)

    def assert_nothing_ran(self):
        self.assertEqual(self.stack.registry.requests, [])
        self.assertEqual(self.stack.echo_requests(), 0)
        self.assertEqual(self.stack.ip_calls(), [])

    def test_malformed_or_unusable_intervals_end_with_status_2_before_any_run(self):
        def conversion(word, what):
            return f'strconv.ParseInt: parsing "{word}": {what}\n'.encode()

        cases = [
            (["30s"], conversion("30s", "invalid syntax")),
            (["1e3"], conversion("1e3", "invalid syntax")),
            (["0x10"], conversion("0x10", "invalid syntax")),
            (["1_0"], conversion("1_0", "invalid syntax")),
            ([""], conversion("", "invalid syntax")),
            (["99999999999999999999"], conversion("99999999999999999999", "value out of range")),
            (["0"], b'daemon interval must be at least 1 second, got "0"\n'),
            (["--", "-5"], b'daemon interval must be at least 1 second, got "-5"\n'),
            (["9223372037"], b'daemon interval must be at most 9223372036 seconds, got "9223372037"\n'),
            ([], b"daemon needs the interval in seconds as its first word, for example: "
                 b"dynamicdns daemon 60\n"),
        ]
        for args, error in cases:
            with self.subTest(args):
                result = harness.run_loopback(["daemon", *args], timeout=BOUND,
                                              env=harness.clean_env())
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, STARTUP)
                self.assertEqual(result.stderr, error)
        self.assert_nothing_ran()

    def test_negative_interval_without_double_dash_is_a_command_line_error(self):
        result = harness.run_loopback(["daemon", "-5"], timeout=BOUND, env=harness.clean_env())
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith(b"Error: unknown shorthand flag: '5' in -5\n"),
                        result.stderr)
        self.assert_nothing_ran()

    def test_signed_and_zero_padded_intervals_are_accepted_and_wait_a_full_period(self):
        for args in (["+30"], ["030"], ["30", "extra"]):
            with self.subTest(args):
                daemon = Daemon(*args)
                try:
                    # Still running, and silent after the start-up line, well inside the period.
                    self.assertFalse(daemon.wait_until(lambda: daemon.proc.poll() is not None, 2))
                    self.assertEqual(daemon.output(), (STARTUP, b""))
                finally:
                    daemon.stop()
        self.assert_nothing_ran()


class DaemonRunTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin="198.51.100.23")

    def start(self):
        daemon = Daemon("1")
        self.addCleanup(daemon.stop)
        return daemon

    def test_registers_on_change_then_reports_success_without_touching_the_file(self):
        self.stack.write_settings(SETTING)
        daemon = self.start()
        self.assertTrue(daemon.wait_until(lambda: UNCHANGED in daemon.output()[0]), daemon.output())
        registered = os.stat(self.stack.settings_path).st_mtime_ns
        self.assertTrue(daemon.wait_until(lambda: daemon.output()[0].count(UNCHANGED) >= 3),
                        daemon.output())
        self.assertEqual(os.stat(self.stack.settings_path).st_mtime_ns, registered)
        out, err = daemon.output()
        self.assertEqual(err, b"")
        # One registration (its reply echoed), then only success lines.
        first = STARTUP + registry.DEFAULT_BODY + b"\n"
        self.assertTrue(out.startswith(first), out)
        rest = out[len(first):]
        self.assertEqual(rest, UNCHANGED * (len(rest) // len(UNCHANGED)))
        (request,) = self.stack.registry.requests
        ts = int(re.search(rb'"ts":(\d+)}$', request.body).group(1))
        self.assertEqual(request.body, record_body(SETTING, "198.51.100.23", "2001:db8:1::1", ts))
        stored = self.stack.read_settings()
        self.assertEqual(stored, setting_bytes({**SETTING, "ipv4": "198.51.100.23"}))
        # Every unforced run looked up both addresses.
        self.assertGreaterEqual(len(self.stack.ip_calls()), 3)

    def test_failed_registration_is_retried_on_the_next_tick(self):
        self.stack.write_settings(SETTING)
        content = self.stack.read_settings()
        self.stack.registry.stop()  # connection refused first
        daemon = self.start()
        self.assertTrue(daemon.wait_until(lambda: daemon.output()[1].count(b"\n") >= 1))
        self.assertEqual(self.stack.read_settings(), content)

        self.stack.registry.default = Reply(500, b"busy")
        self.stack.registry.start()
        self.assertTrue(daemon.wait_until(lambda: b"busy\n" in daemon.output()[0]))
        self.assertTrue(daemon.wait_until(lambda: b"HTTP 500" in daemon.output()[1]))
        self.assertEqual(self.stack.read_settings(), content)

        self.stack.registry.default = Reply(200, b"fine")
        self.assertTrue(daemon.wait_until(lambda: UNCHANGED in daemon.output()[0]),
                        daemon.output())
        self.assertEqual(self.stack.read_settings(),
                         setting_bytes({**SETTING, "ipv4": "198.51.100.23"}))
        self.assertIsNone(daemon.proc.poll())

    def test_status_lines_do_not_stop_the_loop(self):
        daemon = self.start()  # no settings file: 2010 on every tick
        self.assertTrue(daemon.wait_until(lambda: daemon.output()[0].count(NO_INTERFACE) >= 2))
        self.assertIsNone(daemon.proc.poll())
        self.assertEqual(self.stack.registry.requests, [])


CHILD_BOUND = 3 * int(CHILD_PERIOD) + BOUND


def mapped_files(pid):
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        return {line.split()[-1] for line in f if len(line.split()) >= 6}


class DaemonChildRunTest(unittest.TestCase):
    """Long periods: each run in a short-lived child, the daemon itself never loading the network
    stack, with the output, the fatal path and the next tick as they are in-process."""

    def setUp(self):
        self.stack = start(self.addCleanup, origin="198.51.100.23")

    def start(self):
        daemon = Daemon(CHILD_PERIOD)
        self.addCleanup(daemon.stop)
        return daemon

    def test_runs_register_then_report_success_and_the_daemon_maps_no_network_stack(self):
        self.stack.write_settings(SETTING)
        daemon = self.start()
        self.assertTrue(daemon.wait_until(lambda: UNCHANGED in daemon.output()[0], CHILD_BOUND),
                        daemon.output())
        self.assertEqual(daemon.output(), (STARTUP + registry.DEFAULT_BODY + b"\n" + UNCHANGED, b""))
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.assertEqual(self.stack.read_settings(),
                         setting_bytes({**SETTING, "ipv4": "198.51.100.23"}))
        mapped = mapped_files(daemon.proc.pid)
        self.assertEqual({m for m in mapped if "curl" in m or "ssl" in m or "dynamicdns-net" in m},
                         set())

    def test_a_child_killed_by_a_signal_is_reported_and_the_next_tick_runs(self):
        self.stack.write_settings({**SETTING, "ipv4": "198.51.100.23"})
        marker = os.path.join(harness.LOOPBACK_DIR, "ip.killed")
        self.addCleanup(lambda: os.path.exists(marker) and os.remove(marker))
        # The first call kills the process that started it: the run's child.
        ip_out = os.path.join(harness.LOOPBACK_DIR, "ip.out")
        harness.write_text(harness.IP_PATH + ".new",
                           f'#!/bin/sh\nif [ ! -e "{marker}" ]; then : > "{marker}"; '
                           f'kill -KILL "$PPID"; exit 0; fi\ncat "{ip_out}"\n')
        os.chmod(harness.IP_PATH + ".new", 0o755)
        os.replace(harness.IP_PATH + ".new", harness.IP_PATH)
        daemon = self.start()
        self.assertTrue(daemon.wait_until(lambda: UNCHANGED in daemon.output()[0], CHILD_BOUND),
                        daemon.output())
        out, err = daemon.output()
        self.assertEqual(out, STARTUP + UNCHANGED)
        self.assertRegex(err.decode(), "^" + LOG_PREFIX +
                         re.escape("update run ended without a result: signal: killed") + "\n$")
        self.assertIsNone(daemon.proc.poll())

    def test_a_run_in_flight_ends_with_the_daemon_however_it_ends(self):
        # The stored IPv4 address differs: once the echo service answers, the run would register
        # and rewrite the settings file.
        self.stack.write_settings(SETTING)
        before = self.stack.read_settings()
        arrived, release = self.stack.slow_echo(BOUND, self.addCleanup)
        # SIGTERM: the daemon ends its run on the way out. SIGKILL: the kernel ends the run.
        for signum in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal.Signals(signum).name):
                arrived.clear()
                release.clear()
                daemon = self.start()
                self.assertTrue(arrived.wait(CHILD_BOUND), daemon.output())
                (child,) = daemon.children()
                daemon.proc.send_signal(signum)
                self.assertEqual(daemon.proc.wait(timeout=BOUND), -signum)
                # A run left behind would go on as soon as the echo service answers.
                release.set()
                self.assertTrue(wait_for(lambda child=child: ended(child)))
                self.assertEqual(self.stack.registry.requests, [])
                self.assertEqual(self.stack.read_settings(), before)
                daemon.stop()
                self.assertEqual(daemon.output(), (STARTUP, b""))

    def sleeping_ip(self):
        """An ip stand-in that starts a sleeper and waits for it; returns the file in which the
        two write their process ids."""
        pids = os.path.join(harness.LOOPBACK_DIR, "ip.pids")
        if os.path.exists(pids):
            os.remove(pids)
        self.addCleanup(lambda: os.path.exists(pids) and os.remove(pids))
        harness.write_text(harness.IP_PATH + ".new",
                           f'#!/bin/sh\necho $$ >> "{pids}"\nsleep 120 &\n'
                           f'echo $! >> "{pids}"\nwait\n')
        os.chmod(harness.IP_PATH + ".new", 0o755)
        os.replace(harness.IP_PATH + ".new", harness.IP_PATH)
        return pids

    def ip_processes(self, pids, daemon):
        self.assertTrue(daemon.wait_until(
            lambda: os.path.exists(pids) and len(harness.read_text(pids).split()) == 2,
            CHILD_BOUND), daemon.output())
        return [int(pid) for pid in harness.read_text(pids).split()]

    def test_the_ip_utility_ends_with_the_daemon_and_with_the_runs_child(self):
        self.stack.write_settings(SETTING)
        for period, stop in (("1", "the daemon ends"), (CHILD_PERIOD, "the daemon ends"),
                             (CHILD_PERIOD, "the run's child dies")):
            with self.subTest(period=period, stop=stop):
                pids = self.sleeping_ip()
                daemon = Daemon(period)
                self.addCleanup(daemon.stop)
                ip_processes = self.ip_processes(pids, daemon)
                if stop == "the daemon ends":
                    daemon.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(daemon.proc.wait(timeout=BOUND), -signal.SIGTERM)
                else:
                    (child,) = daemon.children()
                    os.kill(child, signal.SIGKILL)
                    self.assertTrue(daemon.wait_until(lambda: daemon.errors() != b""))
                    self.assertIsNone(daemon.proc.poll())
                for pid in ip_processes:
                    self.assertTrue(wait_for(lambda pid=pid: ended(pid), 5),
                                    f"{pid} outlived the run")
                daemon.stop()

    def test_a_fatal_run_ends_the_daemon_with_status_1_and_the_same_line_as_update(self):
        self.stack.write_settings(SETTING)
        self.stack.set_ipv6("2001:db8:1::1", status=1)
        update = harness.run_loopback(["update"])
        self.assertEqual(update.returncode, 1)
        daemon = self.start()
        self.assertEqual(daemon.proc.wait(timeout=CHILD_BOUND), 1)
        daemon.stop()
        out, err = daemon.output()
        self.assertEqual(out, STARTUP)
        self.assertRegex(err.decode(), "^" + LOG_PREFIX + "[^\n]+\n$")
        self.assertEqual(err[20:], update.stderr[20:])
        self.assertEqual(self.stack.registry.requests, [])


if __name__ == "__main__":
    unittest.main()
