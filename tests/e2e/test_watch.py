"""`daemon` of a build that watches the kernel's address events (DYNAMICDNS_WATCH_ADDRESSES): a run
within two seconds of a change to an address a run could take, one run for a burst of changes,
none for addresses no run takes, periodic runs only when the events cannot be had, and nothing of
this in the default build.

The tests add interfaces and addresses, so they run only in a network namespace of their own
(scripts/isolated); the variant runs the real ip utility there.
"""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

import harness
import registry
import stack
from harness import LOG_PREFIX, NO_INTERFACE, STARTUP, addresses
from daemon import BOUND, Daemon
from stack import STACK_DIR, setting_bytes, start

WATCH_BIN = os.environ.get("DYNAMICDNS_WATCH_BIN", "")
NO_NETLINK = os.path.join(STACK_DIR, "no_netlink.py")

ORIGIN = "198.51.100.23"
OLD = "2001:db8:1::1"
NEW = "2001:db8:2::1"
WATCHED = "dyw0"  # the settings' interface
OTHER = "dyw1"
STAMP = harness.STAMP
# How soon after an event its run must have started.
REACTION = 2.0
# How long a test waits to be sure that an event started no run: the reaction time and a margin.
QUIET = REACTION + 0.5
UNAVAILABLE = "address events unavailable, running on the period only: "

SETTING = {**stack.SETTING, "interface": WATCHED, "ipv6": OLD, "ipv4": ORIGIN}


def status(text):
    return re.compile(rf"STATUS=Last run {STAMP}: {re.escape(text)}$")


def batch(lines):
    """Runs ip commands in one process, as fast as the kernel takes them; returns the seconds
    they took."""
    began = time.monotonic()
    subprocess.run([harness.ip_utility(), "-batch", "-"], input="\n".join(lines) + "\n",
                   text=True, capture_output=True, timeout=60, check=True)
    return time.monotonic() - began


class WatchBase(unittest.TestCase):
    """A namespace's own interfaces, the loopback services, and how to run a watching daemon and
    tell whether a run followed a change."""

    def setUp(self):
        if not harness.only_loopback():
            self.skipTest("needs a network namespace of its own (run through scripts/isolated)")
        self.stack = start(self.addCleanup, origin=ORIGIN)
        for name in (WATCHED, OTHER):
            self.addCleanup(harness.remove_interface, name)
            if not harness.add_interface(name):
                self.skipTest("the kernel adds no dummy, ifb or veth interface here")
        harness.ip("-6", "address", "add", f"{OLD}/64", "dev", WATCHED, "mngtmpaddr", "nodad")
        self.stack.write_settings(SETTING)

    def start_daemon(self, period="300", binary=None, environment=None):
        """`daemon <period>` under a stand-in service manager, once it has said it is ready;
        `environment` adds to the environment it runs in."""
        if not (binary or WATCH_BIN):
            self.skipTest("the variant that watches address events is not built (no ip utility)")
        listener = harness.NotifyListener(self)
        env = {**harness.clean_env(), **(environment or {})}
        env["NOTIFY_SOCKET"] = listener.address
        daemon = Daemon(command=[binary or WATCH_BIN, "daemon", period], env=env,
                        cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: "READY=1" in listener.texts()),
                        daemon.output())
        return daemon, listener

    def runs(self, listener):
        """Runs so far: each one tells the service manager how it went."""
        return len(listener.statuses())

    def assert_no_run_follows(self, daemon, listener):
        before, echoed = self.runs(listener), self.stack.echo_requests()
        self.assertFalse(daemon.wait_until(lambda: self.runs(listener) > before, QUIET),
                         listener.statuses())
        self.assertEqual(self.stack.echo_requests(), echoed)

    def assert_run_follows(self, daemon, listener, change):
        """Makes the change (a list of ip commands); asserts that a run started within the
        reaction time; returns the new runs' statuses."""
        before, echoed = self.runs(listener), self.stack.echo_requests()
        changed = time.monotonic()
        for command in change:
            harness.ip(*command)
        self.assertTrue(daemon.wait_until(lambda: self.stack.echo_requests() > echoed, BOUND))
        self.assertLessEqual(time.monotonic() - changed, REACTION)
        self.assertTrue(daemon.wait_until(lambda: self.runs(listener) > before, BOUND))
        return listener.statuses()[before:]


class WatchTest(WatchBase):
    def check_new_address_is_registered(self, period):
        daemon, listener = self.start_daemon(period)
        changed = time.monotonic()
        harness.ip("-6", "address", "add", f"{NEW}/64", "dev", WATCHED, "mngtmpaddr", "nodad")
        harness.ip("-6", "address", "del", f"{OLD}/64", "dev", WATCHED)
        self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
        self.assertLessEqual(time.monotonic() - changed, REACTION)
        (request,) = self.stack.registry.requests
        sent = json.loads(request.body)
        self.assertEqual((sent["ipv4"], sent["ipv6"]), (ORIGIN, NEW))
        # A run like a tick's: its output, its status for the service manager, the file.
        self.assertTrue(daemon.wait_until(lambda: self.runs(listener) >= 1))
        self.assertRegex(listener.statuses()[0], status(f"registered IPv4 {ORIGIN}, IPv6 {NEW}"))
        self.assertEqual(daemon.output(), (STARTUP + registry.DEFAULT_BODY + b"\n", b""))
        self.assertEqual(self.stack.read_settings(), setting_bytes({**SETTING, "ipv6": NEW}))
        return daemon, listener

    def test_a_new_managed_address_is_registered_within_two_seconds(self):
        daemon, listener = self.check_new_address_is_registered("300")
        self.assertEqual(self.runs(listener), 1)

    def test_in_process_runs_too_and_the_next_tick_keeps_its_time(self):
        # Below five seconds the runs are made in the daemon's own process.
        daemon, listener = self.check_new_address_is_registered("4")
        ready = listener.times("READY=1")[0]
        self.assertTrue(daemon.wait_until(lambda: self.runs(listener) >= 2, 4 + BOUND))
        tick, text = listener.status_times()[1]
        self.assertRegex(text, status(f"no change (IPv4 {ORIGIN}, IPv6 {NEW})"))
        # Four seconds after the start, not four seconds after the event's run (about 5 s).
        self.assertGreaterEqual(tick - ready, 3.9)
        self.assertLess(tick - ready, 4.8)

    def test_between_events_the_daemon_sleeps(self):
        daemon, listener = self.start_daemon("300")

        def wakeups():
            with open(f"/proc/{daemon.proc.pid}/status", encoding="ascii") as f:
                return [line for line in f if "ctxt_switches" in line]

        time.sleep(0.5)
        before = wakeups()
        # A change no run takes wakes it once; then nothing until the next event.
        harness.ip("-6", "address", "add", "fe80::1234/64", "dev", WATCHED)
        time.sleep(0.5)
        after_event = wakeups()
        self.assertNotEqual(after_event, before)
        time.sleep(QUIET)
        self.assertEqual(wakeups(), after_event)
        self.assertEqual(self.runs(listener), 0)

    def test_a_hundred_changes_within_a_second_give_at_most_two_runs(self):
        daemon, listener = self.start_daemon("300")
        prefix = "2001:db8:3::"
        took = batch([f"address add {prefix}{i:x}/64 dev {WATCHED} mngtmpaddr nodad"
                      for i in range(1, 51)] +
                     [f"address del {prefix}{i:x}/64 dev {WATCHED}" for i in range(1, 51)])
        self.assertLess(took, 1.0, "the changes must fall within one second")
        self.assertTrue(daemon.wait_until(lambda: self.runs(listener) >= 1, BOUND))
        self.assertFalse(daemon.wait_until(lambda: self.runs(listener) > 2, QUIET + 1))
        self.assertIn(self.runs(listener), (1, 2))
        self.assertEqual(daemon.errors(), b"")

    def test_addresses_no_run_takes_start_no_run(self):
        # The kernel makes temporary addresses from the managed one once it has lifetimes.
        with open(f"/proc/sys/net/ipv6/conf/{WATCHED}/use_tempaddr", "w", encoding="ascii") as f:
            f.write("2")
        renew = ["-6", "address", "change", f"{OLD}/64", "dev", WATCHED, "mngtmpaddr",
                 "valid_lft", "3600", "preferred_lft", "1800"]
        harness.ip(*renew)

        def temporary():
            return [a["local"] for a in addresses(WATCHED) if a.get("temporary")]

        if not temporary():
            self.skipTest("the kernel made no temporary address")
        daemon, listener = self.start_daemon("300")
        cases = [
            ("link-local", ["-6", "address", "add", "fe80::1234/64", "dev", WATCHED]),
            ("global without the mngtmpaddr mark",
             ["-6", "address", "add", "2001:db8:4::1/64", "dev", WATCHED, "nodad"]),
            ("managed global on another interface",
             ["-6", "address", "add", "2001:db8:5::1/64", "dev", OTHER, "mngtmpaddr", "nodad"]),
            ("a temporary address goes",
             ["-6", "address", "del", f"{temporary()[0]}/64", "dev", WATCHED]),
            # The kernel makes a new temporary address and sends the managed one with new
            # lifetimes, as a router advertisement does.
            ("a temporary address comes, the managed one is renewed", renew),
            ("IPv4 of host scope",
             ["address", "add", "10.9.9.9/8", "dev", OTHER, "scope", "host"]),
            ("IPv4 of link scope",
             ["address", "add", "169.254.7.7/16", "dev", OTHER, "scope", "link"]),
        ]
        for name, command in cases:
            with self.subTest(name):
                harness.ip(*command)
                self.assert_no_run_follows(daemon, listener)
        self.assertNotEqual(temporary(), [], "the kernel made a temporary address again")
        # The watch was listening all along: a change a run can see starts one.
        self.assert_run_follows(daemon, listener,
                                [["address", "add", "192.0.2.10/24", "dev", OTHER]])
        self.assertEqual(daemon.errors(), b"")

    def test_a_global_ipv4_address_on_any_interface_starts_a_run(self):
        for name, command in (("added", ["address", "add", "192.0.2.10/24", "dev", OTHER]),
                              ("removed", ["address", "del", "192.0.2.10/24", "dev", OTHER])):
            with self.subTest(name):
                # A daemon of its own for each change: a second change soon after the first is
                # the same burst, whose further runs wait longer (test_watch_limits).
                daemon, listener = self.start_daemon("300")
                (text,) = self.assert_run_follows(daemon, listener, [command])
                self.assertRegex(text, status(f"no change (IPv4 {ORIGIN}, IPv6 {OLD})"))
                self.assertEqual(daemon.errors(), b"")
                daemon.stop()
        self.assertEqual(self.stack.registry.requests, [])

    def test_a_tentative_address_counts_once_usable_on_the_interface_the_settings_name_now(self):
        # A veth device whose peer has never been up has never had a carrier: duplicate address
        # detection waits, and the address stays tentative until the peer comes up. (A device
        # that once had a carrier goes on with detection after losing it.)
        self.addCleanup(harness.remove_interface, "dywt0")
        if harness.ip("link", "add", "dywt0", "type", "veth", "peer", "name", "dywt0p",
                      check=False).returncode != 0:
            self.skipTest("the kernel adds no veth interface here")
        harness.ip("link", "set", "dywt0", "up")
        daemon, listener = self.start_daemon("300")
        # The settings are read again when the events come.
        self.stack.write_settings({**SETTING, "interface": "dywt0"})
        harness.ip("-6", "address", "add", f"{NEW}/64", "dev", "dywt0", "mngtmpaddr")
        tentative = [a for a in addresses("dywt0") if a["local"] == NEW]
        if not (tentative and tentative[0].get("tentative")):
            self.skipTest(f"the address is not tentative: {tentative}")
        self.assert_no_run_follows(daemon, listener)

        harness.ip("link", "set", "dywt0p", "up")
        self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
        (request,) = self.stack.registry.requests
        self.assertEqual(json.loads(request.body)["ipv6"], NEW)
        self.assertEqual(daemon.errors(), b"")

    def test_an_overrun_counts_as_one_event_and_the_watch_goes_on(self):
        daemon, listener = self.start_daemon("300")
        # Stopped, the daemon reads nothing while far more events come than its socket holds;
        # none of them is one a run could see.
        daemon.proc.send_signal(signal.SIGSTOP)
        self.addCleanup(lambda: daemon.proc.poll() is None and daemon.proc.send_signal(
            signal.SIGCONT))
        prefix = "2001:db8:6::"
        batch([f"address add {prefix}{i:x}/64 dev {OTHER} mngtmpaddr nodad"
               for i in range(1, 1501)] +
              [f"address del {prefix}{i:x}/64 dev {OTHER}" for i in range(1, 1501)])
        resumed = time.monotonic()
        daemon.proc.send_signal(signal.SIGCONT)
        self.assertTrue(daemon.wait_until(lambda: self.runs(listener) >= 1, BOUND))
        self.assertLessEqual(time.monotonic() - resumed, REACTION + 1)
        self.assertFalse(daemon.wait_until(lambda: self.runs(listener) > 1, QUIET))
        self.assert_run_follows(daemon, listener,
                                [["address", "add", "192.0.2.10/24", "dev", OTHER]])
        self.assertEqual(daemon.errors(), b"")

    def test_without_the_events_one_line_and_the_periodic_runs_go_on(self):
        if not WATCH_BIN:
            self.skipTest("the variant that watches address events is not built (no ip utility)")
        refused = subprocess.run([sys.executable, NO_NETLINK, "/bin/true"], capture_output=True,
                                 timeout=BOUND)
        if refused.returncode != 0:
            self.skipTest(refused.stderr.decode(errors="replace"))
        # No settings file: every run stops at its first check, before the ip utility (which
        # the filter would stop too).
        self.stack.remove_settings()
        for period in ("1", "5"):
            with self.subTest(period=period):
                daemon = Daemon(command=[sys.executable, NO_NETLINK, WATCH_BIN, "daemon", period],
                                cleanup=self.addCleanup)
                self.assertTrue(daemon.wait_until(
                    lambda: daemon.output()[0].count(NO_INTERFACE) >= 2,
                    3 * int(period) + BOUND), daemon.output())
                daemon.stop()
                out, err = daemon.output()
                self.assertEqual(out, STARTUP + NO_INTERFACE * out.count(NO_INTERFACE))
                self.assertRegex(err.decode(), "^" + LOG_PREFIX + re.escape(
                    UNAVAILABLE + "socket: Operation not permitted") + "\n$")

    def test_the_default_build_starts_no_run_on_events(self):
        daemon, listener = self.start_daemon("300", binary=harness.LOOPBACK_BIN)
        harness.ip("-6", "address", "add", f"{NEW}/64", "dev", WATCHED, "mngtmpaddr", "nodad")
        harness.ip("-6", "address", "del", f"{OLD}/64", "dev", WATCHED)
        harness.ip("address", "add", "192.0.2.10/24", "dev", OTHER)
        self.assert_no_run_follows(daemon, listener)
        self.assertEqual(daemon.output(), (STARTUP, b""))
        self.assertEqual(self.stack.ip_calls(), [])


if __name__ == "__main__":
    unittest.main()
