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
import socket
import struct
import subprocess
import sys
import time
import unittest

import harness
import registry
from harness import LOG_PREFIX, NO_INTERFACE, STARTUP
from daemon import BOUND, Daemon, wait_for
from stack import STACK_DIR, setting_bytes, start

WATCH_BIN = os.environ.get("DYNAMICDNS_WATCH_BIN", "")
NO_NETLINK = os.path.join(STACK_DIR, "no_netlink.py")

ORIGIN = "198.51.100.23"
OLD = "2001:db8:1::1"
NEW = "2001:db8:2::1"
WATCHED = "dyw0"  # the settings' interface
OTHER = "dyw1"
STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"
# How soon after an event its run must have started.
REACTION = 2.0
# How long a test waits to be sure that an event started no run: the reaction time and a margin.
QUIET = REACTION + 0.5
UNAVAILABLE = "address events unavailable, running on the period only: "

SETTING = {
    "enabled": True,
    "enabledIPv4": True,
    "enabledIPv6": True,
    "name": "home",
    "domain": "example.net",
    "interface": WATCHED,
    "ipv6": OLD,
    "ipv4": ORIGIN,
    "license": "L",
    "sn": "S",
}


def status(text):
    return re.compile(rf"STATUS=Last run {STAMP}: {re.escape(text)}$")


def addresses(interface):
    """The addr_info entries of interface, as `ip -json` shows them."""
    shown = json.loads(harness.ip("-json", "address", "show", "dev", interface).stdout)
    return shown[0]["addr_info"] if shown else []


def netlink_port(pid):
    """The port id of the rtnetlink socket a process holds (the daemon's event socket)."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        target = os.readlink(f"/proc/{pid}/fd/{fd}")
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    with open("/proc/net/netlink", encoding="ascii") as f:
        next(f)
        for line in f:
            fields = line.split()
            # sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
            if fields[1] == "0" and fields[9] in inodes:
                return int(fields[2])
    return None


def router_advertisement(prefix, preferred):
    """An ICMPv6 router advertisement (hop limit 255 is the socket's) offering the /64 `prefix`
    for address autoconfiguration, preferred for `preferred` seconds (0: deprecated)."""
    header = struct.pack("!BBHBBHII", 134, 0, 0, 64, 0, 0, 0, 0)
    option = struct.pack("!BBBBIII", 3, 4, 64, 0xC0, 3600, preferred, 0)
    return header + option + socket.inet_pton(socket.AF_INET6, prefix)


class Advertiser:
    """Sends router advertisements out of one end of a veth pair, as a neighbour on the link
    would: no privilege on the host is needed to do that."""

    def __init__(self, interface):
        self.interface = interface
        self.sock = socket.socket(socket.AF_INET6, socket.SOCK_RAW, socket.IPPROTO_ICMPV6)
        self.sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_HOPS, 255)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, interface.encode())

    def send(self, prefix, preferred):
        self.sock.sendto(router_advertisement(prefix, preferred),
                         ("ff02::1", 0, 0, socket.if_nametoindex(self.interface)))

    def close(self):
        self.sock.close()


def batch(lines):
    """Runs ip commands in one process, as fast as the kernel takes them; returns the seconds
    they took."""
    began = time.monotonic()
    subprocess.run([harness.ip_utility(), "-batch", "-"], input="\n".join(lines) + "\n",
                   text=True, capture_output=True, timeout=60, check=True)
    return time.monotonic() - began


class WatchTest(unittest.TestCase):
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

    def advertised_link(self):
        """A veth pair whose end dywr0 takes router advertisements (the settings name it) and
        whose peer sends them; returns the Advertiser."""
        self.addCleanup(harness.remove_interface, "dywr0")
        if harness.ip("link", "add", "dywr0", "type", "veth", "peer", "name", "dywr0p",
                      check=False).returncode != 0:
            self.skipTest("the kernel adds no veth interface here")
        for name, value in (("accept_ra", "2"), ("autoconf", "1"), ("use_tempaddr", "0"),
                            ("accept_dad", "0")):
            for interface in ("dywr0", "dywr0p"):
                with open(f"/proc/sys/net/ipv6/conf/{interface}/{name}", "w",
                          encoding="ascii") as f:
                    f.write(value)
        harness.ip("link", "set", "dywr0", "up")
        harness.ip("link", "set", "dywr0p", "up")
        # The advertisements come from the peer's link-local address.
        self.assertTrue(wait_for(lambda: any(a.get("scope") == "link" and not a.get("tentative")
                                             for a in addresses("dywr0p")), 10))
        advertiser = Advertiser("dywr0p")
        self.addCleanup(advertiser.close)
        self.stack.write_settings({**SETTING, "interface": "dywr0"})
        return advertiser

    def test_router_advertisements_that_toggle_a_prefix_start_few_runs(self):
        advertiser = self.advertised_link()
        prefix = "2001:db8:77::"
        advertiser.send(prefix, 1800)
        self.assertTrue(wait_for(lambda: any(a["local"].startswith("2001:db8:77:")
                                             for a in addresses("dywr0")), 10),
                        "the kernel made no address from the advertisement")
        # In a child per run (300 s), and in the daemon's own process (4 s), where the floor
        # stops at the period and the ticks run as well.
        for period, most in (("300", 6), ("4", 6 + 20 // 4 + 1)):
            with self.subTest(period=period):
                daemon, listener = self.start_daemon(period)
                began = time.monotonic()
                # Forty advertisements in twenty seconds, the prefix deprecated and preferred
                # again in turn: each one changes what a run takes.
                for sent in range(40):
                    advertiser.send(prefix, 0 if sent % 2 == 0 else 1800)
                    time.sleep(max(0.0, began + (sent + 1) * 0.5 - time.monotonic()))
                self.assertGreaterEqual(self.runs(listener), 2, listener.statuses())
                self.assertLessEqual(self.runs(listener), most, listener.statuses())
                daemon.stop()
                self.assertEqual(daemon.errors(), b"")

    def test_a_flapping_ipv4_address_against_a_failing_service_makes_few_attempts(self):
        # The stored address is not the echoed one: every run tries to register.
        self.stack.write_settings({**SETTING, "ipv4": "203.0.113.1"})
        daemon, listener = self.start_daemon("300")
        self.stack.registry.default = registry.Reply(503, b"busy")
        began = time.monotonic()
        flips = 0
        while time.monotonic() - began < 30:
            harness.ip("address", "add" if flips % 2 == 0 else "del", "192.0.2.10/24", "dev",
                       OTHER)
            flips += 1
            time.sleep(0.5)
        self.assertGreaterEqual(len(self.stack.registry.requests), 2)
        self.assertLessEqual(len(self.stack.registry.requests), 6)

    def test_watching_is_switched_on_and_off_in_the_environment(self):
        # On in the default build, which has it off (its ip utility is the fake one).
        daemon, listener = self.start_daemon(
            "300", binary=harness.LOOPBACK_BIN,
            environment={"DYNAMICDNS_WATCH_ADDRESSES": "on"})
        self.assertEqual(listener.texts()[1:2],
                         ["STATUS=address watching on (from the environment)"])
        self.assert_run_follows(daemon, listener,
                                [["address", "add", "192.0.2.10/24", "dev", OTHER]])
        daemon.stop()
        # Off in the build that has it on.
        daemon, listener = self.start_daemon(
            "300", environment={"DYNAMICDNS_WATCH_ADDRESSES": "off"})
        self.assertTrue(wait_for(lambda: len(listener.texts()) >= 2))
        self.assertEqual(listener.texts()[:2],
                         ["READY=1", "STATUS=address watching off (from the environment)"])
        harness.ip("address", "del", "192.0.2.10/24", "dev", OTHER)
        self.assert_no_run_follows(daemon, listener)
        self.assertEqual(daemon.errors(), b"")

    def test_a_fatal_failure_ends_the_daemon_no_sooner_than_its_first_tick(self):
        # The ip utility fails: every run that reaches it ends the daemon. An address event right
        # after the start makes the first run come before the first tick.
        self.stack.set_ipv6(OLD, status=1)
        for period in ("4", "5"):  # in the daemon's own process, and in a child
            with self.subTest(period=period):
                started = time.monotonic()
                daemon, listener = self.start_daemon(
                    period, binary=harness.LOOPBACK_BIN,
                    environment={"DYNAMICDNS_WATCH_ADDRESSES": "on"})
                harness.ip("address", "add", "192.0.2.10/24", "dev", OTHER)
                self.assertTrue(daemon.wait_until(lambda: self.runs(listener) >= 1, BOUND))
                self.assertLess(time.monotonic() - started, int(period) - 1,
                                "the run came before the first tick")
                self.assertEqual(daemon.proc.wait(timeout=BOUND), 1)
                lived = time.monotonic() - started
                harness.ip("address", "del", "192.0.2.10/24", "dev", OTHER)
                # The unit restarts the daemon 30 s after it ends, and leaves it stopped once it
                # started 5 times within 170 s: a daemon that lives a whole period of 5 s or more
                # each time never gets there (5 × 35 s > 170 s).
                self.assertGreaterEqual(lived, int(period) - 0.05)
                self.assertRegex(daemon.errors().decode(), "^" + LOG_PREFIX + "[^\n]+\n$")

    def test_a_flapping_address_starts_no_run_while_backing_off(self):
        # The stored address is not the echoed one: every run tries to register, and fails.
        self.stack.write_settings({**SETTING, "ipv4": "203.0.113.1"})
        self.stack.registry.default = registry.Reply(503, b"busy")
        daemon, listener = self.start_daemon(
            "300", environment={"DYNAMICDNS_RETRY_CAP": "900"})
        began = time.monotonic()
        flips = 0
        while time.monotonic() - began < 30:
            harness.ip("address", "add" if flips % 2 == 0 else "del", "192.0.2.10/24", "dev",
                       OTHER)
            flips += 1
            time.sleep(0.5)
        # The first event's run fails; from then on the backoff times the runs, and the next
        # one is at least a period (300 s) away.
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.assertRegex(listener.statuses()[-1], "backing off after 1 failed attempt")

    def test_a_message_another_process_sends_to_the_event_socket_starts_no_run(self):
        daemon, listener = self.start_daemon("300")
        port = netlink_port(daemon.proc.pid)
        self.assertIsNotNone(port, "the daemon has no rtnetlink socket")
        # What the kernel would send for a new managed address on the watched interface.
        address = socket.inet_pton(socket.AF_INET6, NEW)
        body = struct.pack("=BBBBI", socket.AF_INET6, 64, 0, 0, socket.if_nametoindex(WATCHED))
        body += struct.pack("=HH", 4 + len(address), 1) + address  # IFA_ADDRESS
        body += struct.pack("=HHI", 8, 8, 0x100)  # IFA_FLAGS: IFA_F_MANAGETEMPADDR
        message = struct.pack("=IHHII", 16 + len(body), 20, 0, 0, 0) + body  # RTM_NEWADDR
        with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0) as forger:
            forger.bind((0, 0))
            for _ in range(3):
                forger.sendto(message, (port, 0))
        self.assert_no_run_follows(daemon, listener)
        self.assertEqual(daemon.errors(), b"")

    def test_the_waiting_daemon_stays_small_when_events_make_it_read_a_large_file(self):
        # The worst file of at most 1 MiB for a decoder's memory: a domain list of empty texts.
        head = json.dumps(SETTING)[:-1] + ', "domainList": ['
        count = ((1 << 20) - len(head) - len('""]}')) // 3
        harness.write_bytes(self.stack.settings_path,
                            (head + '"",' * count + '""]}').encode())
        daemon, listener = self.start_daemon("300")

        def peak_kib():
            with open(f"/proc/{daemon.proc.pid}/status", encoding="ascii") as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))

        before = peak_kib()
        # Whether a managed address matters depends on the interface the settings name: the
        # daemon reads the file.
        self.assert_run_follows(daemon, listener, [
            ["-6", "address", "add", f"{NEW}/64", "dev", WATCHED, "mngtmpaddr", "nodad"]])
        self.assertLess(peak_kib() - before, 512)

    def test_a_global_ipv4_address_on_any_interface_starts_a_run(self):
        daemon, listener = self.start_daemon("300")
        for name, command in (("added", ["address", "add", "192.0.2.10/24", "dev", OTHER]),
                              ("removed", ["address", "del", "192.0.2.10/24", "dev", OTHER])):
            with self.subTest(name):
                (text,) = self.assert_run_follows(daemon, listener, [command])
                self.assertRegex(text, status(f"no change (IPv4 {ORIGIN}, IPv6 {OLD})"))
        self.assertEqual(self.stack.registry.requests, [])
        self.assertEqual(daemon.errors(), b"")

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
