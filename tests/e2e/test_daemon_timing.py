"""When `dynamicdns daemon` runs: a service's Retry-After on 429 and 503 replies (the registration
service: no run before then; an echo service: not asked before then, the runs going on), the
spread of a build with DYNAMICDNS_SPREAD_PERCENT, the backoff of a build with DYNAMICDNS_RETRY_CAP,
and the whole periods of the default build. Both daemon paths are covered: runs in-process below a
5 s period, in a child from 5 s on."""
import email.utils
import math
import os
import re
import time
import unittest

import harness
import registry
from registry import Reply
from harness import STARTUP, UNCHANGED
from daemon import BOUND, Daemon
from stack import SETTING, record_body, setting_bytes, start
from test_notify import Listener

SPREAD_BIN = os.environ.get("DYNAMICDNS_SPREAD_BIN", "")
BACKOFF_BIN = os.environ.get("DYNAMICDNS_BACKOFF_BIN", "")
BACKOFF_CAP = 8  # seconds: DYNAMICDNS_RETRY_CAP of the backoff variant (tests/CMakeLists.txt)

ORIGIN = "198.51.100.23"
IPV6 = "2001:db8:1::1"
# SETTING's stored IPv4 address differs from what the echo service says: every run registers.
STAMP = harness.STAMP
# Clocks of the machine are read a few milliseconds apart.
SLACK = 0.05
# A run's requests come some time after it began (the echo request, the ip utility), and that
# time varies from run to run on a busy machine.
JITTER = 0.4
# How much later than the least late of them a request may come and still be on its whole period:
# a run that heeded a Retry-After, or took no account of the period, is a whole period or more off.
ON_GRID = 0.75


def busy(retry_after):
    return Reply(503, b"busy", headers={"Retry-After": retry_after})


def times(requests):
    return [request.received for request in requests]


def gaps(moments):
    return [b - a for a, b in zip(moments, moments[1:])]


class Timed(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin=ORIGIN)

    def daemon(self, period, binary=harness.LOOPBACK_BIN, env=None):
        daemon = Daemon(command=[binary, "daemon", str(period)], env=env,
                        cleanup=self.addCleanup)
        return daemon

    def wait_for_registrations(self, daemon, count, timeout=BOUND):
        self.assertTrue(daemon.wait_until(lambda: len(self.stack.registry.requests) >= count,
                                          timeout), daemon.output())
        return self.stack.registry.requests

    def wait_for_echo_requests(self, daemon, count, timeout=BOUND):
        self.assertTrue(daemon.wait_until(lambda: len(self.stack.echo.requests) >= count,
                                          timeout), daemon.output())
        return self.stack.echo.requests

    def assert_on_grid(self, moments, period):
        """The requests fall on the daemon's whole periods. A request comes some time after its
        run began, never before, so the grid is set by the least late of them: one late request
        on a busy machine does not move where the others are expected."""
        origin = min(when - k * period for k, when in enumerate(moments))
        for k, when in enumerate(moments):
            self.assertLessEqual(when - k * period - origin, ON_GRID, (k, moments))


class RegistrationRetryAfterTest(Timed):
    """A 429 or 503 reply with Retry-After: no run, so no request of either service, before the
    moment it names; then the runs go on."""

    def check_quiet_until(self, daemon, status, until):
        """After the busy reply to the first registration, the next request of either service
        comes no earlier than `until` (time.monotonic()); that run registers, and the daemon goes
        on. The skipped ticks print nothing."""
        self.stack.registry.default = Reply()
        requests = self.wait_for_registrations(daemon, 2, until - time.monotonic() + BOUND)
        first, second = requests[:2]
        echo_after = [t for t in times(self.stack.echo.requests) if t > first.received]
        self.assertGreaterEqual(min(echo_after), until)
        self.assertGreaterEqual(second.received, until)
        ts = int(re.search(rb'"ts":(\d+)}$', second.body).group(1))
        self.assertEqual(second.body, record_body(SETTING, ORIGIN, IPV6, ts))
        self.assertTrue(daemon.wait_until(lambda: UNCHANGED in daemon.output()[0]))
        out, err = daemon.output()
        self.assertEqual(out, STARTUP + b"busy\n" + registry.DEFAULT_BODY + b"\n"
                         + UNCHANGED * out.count(UNCHANGED))
        self.assertRegex(err.decode(), "^" + harness.LOG_PREFIX +
                         f"registration rejected: HTTP {status}\n$")
        return first, second

    def test_delay_seconds_hold_every_request_back_then_the_runs_go_on(self):
        for status in (503, 429):
            with self.subTest(status):
                self.stack.write_settings(SETTING)
                self.stack.registry.clear()
                self.stack.registry.default = Reply(status, b"busy", headers={"Retry-After": "3"})
                listener = Listener(self)
                env = harness.clean_env()
                env["NOTIFY_SOCKET"] = listener.address
                daemon = self.daemon(1, env=env)
                (first,) = self.wait_for_registrations(daemon, 1)
                self.check_quiet_until(daemon, status, first.received + 3)
                daemon.stop()
                statuses = listener.statuses()
                self.assertRegex(statuses[0], re.compile(
                    rf"STATUS=Last run {STAMP}: registration rejected: HTTP {status} \(IPv4 "
                    rf"{re.escape(ORIGIN)}, IPv6 {re.escape(IPV6)}\), will retry; waiting until "
                    rf"{STAMP} as the registration service asked \(Retry-After\)$"))
                self.assertRegex(statuses[1], rf"^STATUS=Last run {STAMP}: registered [^;]*$")

    def test_an_http_date_holds_every_request_back_until_that_moment(self):
        self.stack.write_settings(SETTING)
        # Five whole seconds ahead: the first run, a second from now, is told to wait about four.
        wall = math.ceil(time.time()) + 5
        until = wall - time.time() + time.monotonic()
        self.stack.registry.default = busy(email.utils.formatdate(wall, usegmt=True))
        daemon = self.daemon(1)
        (first,) = self.wait_for_registrations(daemon, 1)
        self.assertGreaterEqual(until - first.received, 3)
        self.check_quiet_until(daemon, 503, until - SLACK)

    def test_in_a_child_at_five_seconds_the_tick_inside_the_wait_is_skipped(self):
        self.stack.write_settings(SETTING)
        self.stack.registry.default = busy("7")
        daemon = self.daemon(5)
        (first,) = self.wait_for_registrations(daemon, 1, 5 + BOUND)
        # The tick ten seconds after the start falls inside the wait; the run comes at twelve,
        # not at the tick of fifteen.
        _, second = self.check_quiet_until(daemon, 503, first.received + 7)
        self.assertLess(second.received, first.received + 7 + 2.5)

    def test_retry_after_on_any_other_reply_is_not_heeded(self):
        cases = [
            ("500", Reply(500, b"busy", headers={"Retry-After": "3"})),
            ("502", Reply(502, b"busy", headers={"Retry-After": "3"})),
            ("503 without it", Reply(503, b"busy")),
            ("503 with a date in the past",
             Reply(503, b"busy", headers={"Retry-After": "Thu, 01 Jan 1970 00:00:00 GMT"})),
            ("503 unreadable", Reply(503, b"busy", headers={"Retry-After": "soon"})),
        ]
        for name, reply in cases:
            with self.subTest(name):
                self.stack.write_settings(SETTING)
                self.stack.registry.clear()
                self.stack.registry.default = reply
                daemon = self.daemon(1)
                requests = self.wait_for_registrations(daemon, 3)
                daemon.stop()
                # The default build tries again on the next whole period.
                self.assert_on_grid(times(requests)[:3], 1)


class EchoRetryAfterTest(Timed):
    """An echo service that answers 429 or 503 with Retry-After is not asked until then; the
    runs go on, the stored IPv4 address is kept and an IPv6 change is still registered."""

    def check(self, period, retry_after, runs_between):
        setting = {**SETTING, "ipv4": ORIGIN}
        self.stack.write_settings(setting)
        self.stack.set_ipv6("2001:db8:1::2")
        self.stack.echo.answer(status=429, body=b"busy",
                               headers=[("Retry-After", str(retry_after))])
        daemon = self.daemon(period)
        (first_echo,) = self.wait_for_echo_requests(daemon, 1, period + BOUND)
        self.stack.echo.answer()
        (registered,) = self.wait_for_registrations(daemon, 1)
        # The failed lookup kept the stored IPv4 address; the IPv6 change went out.
        ts = int(re.search(rb'"ts":(\d+)}$', registered.body).group(1))
        self.assertEqual(registered.body, record_body(setting, ORIGIN, "2001:db8:1::2", ts))
        # Written once the service's reply has come.
        stored = setting_bytes({**setting, "ipv6": "2001:db8:1::2"})
        self.assertTrue(daemon.wait_until(lambda: self.stack.read_settings() == stored),
                        self.stack.read_settings())
        second_echo = self.wait_for_echo_requests(daemon, 2, retry_after + period + BOUND)[1]
        # The runs in between went on without the echo service, each with its success line.
        unchanged_before = daemon.output()[0].count(UNCHANGED)
        self.assertGreaterEqual(second_echo.received, first_echo.received + retry_after)
        self.assertGreaterEqual(unchanged_before, runs_between)
        # The run that asked the echo service again finds it working, and says so.
        self.assertTrue(daemon.wait_until(lambda: b"works again" in daemon.output()[1]),
                        daemon.output())
        daemon.stop()
        out, err = daemon.output()
        # The log hears once that the lookups failed, and once that they work again.
        echo_url = f"https://127.0.0.1:{harness.ECHO_PORT}/ip"
        self.assertRegex(err.decode(), re.compile(
            rf"\A{STAMP} " + re.escape(f"IPv4 lookup failed, stored address kept: {echo_url}: "
                                       "unusable reply (HTTP 429): no address in it") +
            rf"\n{STAMP} " + re.escape(f"IPv4 lookup works again: {ORIGIN}") + r"\n\Z"))
        self.assertEqual(out, STARTUP + registry.DEFAULT_BODY + b"\n"
                         + UNCHANGED * out.count(UNCHANGED))
        self.assertEqual(len(self.stack.registry.requests), 1)

    def test_in_process_the_runs_go_on_without_it(self):
        self.check(1, 3, runs_between=2)

    def test_in_a_child_the_runs_go_on_without_it(self):
        self.check(5, 7, runs_between=1)


class SpreadTest(Timed):
    # The variant built with a spread of 50 %; SpreadFromEnvironmentTest gives it at run time.
    BINARY = SPREAD_BIN
    ENVIRONMENT = {}

    def spread_daemon(self, period):
        return self.daemon(period, binary=self.BINARY,
                           env={**harness.clean_env(), **self.ENVIRONMENT})

    def test_first_run_comes_between_one_and_one_and_a_half_periods_after_the_start(self):
        self.stack.write_settings({**SETTING, "ipv4": ORIGIN})
        delays = []
        for attempt in range(6):
            with self.subTest(attempt):
                self.stack.echo.stop()
                self.stack.start_echo()
                started = time.monotonic()
                daemon = self.spread_daemon(1)
                (first,) = self.wait_for_echo_requests(daemon, 1)
                daemon.stop()
                delays.append(first.received - started)
        # Never before a whole period; the upper end allows for starting the process.
        for delay in delays:
            self.assertGreaterEqual(delay, 1.0)
            self.assertLess(delay, 1.5 + JITTER, delays)
        # Drawn afresh at each start: six draws all within a tenth of a second of the period
        # would be one chance in sixteen thousand.
        self.assertGreater(max(delays), 1.1, delays)


class BackoffTest(Timed):
    # The variant built with a retry cap of 8 s; BackoffFromEnvironmentTest gives it at run time.
    BINARY = BACKOFF_BIN
    ENVIRONMENT = {}

    def test_gaps_grow_against_a_failing_service_and_the_period_returns_after_it_recovers(self):
        self.stack.write_settings(SETTING)
        self.stack.registry.default = Reply(503, b"busy")
        daemon = self.daemon(1, binary=self.BINARY,
                             env={**harness.clean_env(), **self.ENVIRONMENT})
        attempts = 7
        failing = self.wait_for_registrations(daemon, attempts, attempts * BACKOFF_CAP + BOUND)
        self.stack.registry.default = Reply()
        recovered = self.wait_for_registrations(daemon, attempts + 1, BACKOFF_CAP + BOUND)
        moments = times(recovered)
        waits = gaps(moments)
        # After the k-th failure in a row the wait is drawn from [1, min(8, 2^k)] seconds.
        for k, wait in enumerate(waits, start=1):
            self.assertGreaterEqual(wait, 1 - JITTER, waits)
            self.assertLessEqual(wait, min(BACKOFF_CAP, 2 ** k) + JITTER, waits)
        # Without a backoff the five waits after the second failure would add up to five
        # seconds; with it, to about twenty, and less than seven seconds once in 27,000 times.
        self.assertGreater(sum(waits[1:6]), 7, waits)
        # Registered: the daemon is back on its period.
        self.assertTrue(daemon.wait_until(lambda: len(self.stack.echo.requests) >= attempts + 4),
                        daemon.output())
        echo = times(self.stack.echo.requests)[attempts:]
        for wait in gaps(echo)[:3]:
            self.assertAlmostEqual(wait, 1, delta=JITTER)
        self.assertEqual(len(self.stack.registry.requests), attempts + 1)
        self.assertEqual(len(failing), attempts)


class DefaultTimingTest(Timed):
    def test_a_failing_registration_is_tried_again_on_each_whole_period(self):
        for period in (1, 5):
            with self.subTest(period=period):
                self.stack.write_settings(SETTING)
                self.stack.registry.clear()
                self.stack.registry.default = Reply(503, b"busy")
                started = time.monotonic()
                daemon = self.daemon(period)
                requests = self.wait_for_registrations(daemon, 4, 4 * period + BOUND)
                daemon.stop()
                moments = times(requests)
                self.assertGreaterEqual(moments[0] - started, period)
                self.assert_on_grid(moments[:4], period)


if __name__ == "__main__":
    unittest.main()
