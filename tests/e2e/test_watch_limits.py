"""What keeps a watching daemon within bounds: a floor under the runs that events start, none
while backing off from a failing service or waiting as it asked (and the status says so), only
the kernel heard, a small waiting process with a large settings file, a fatal failure no sooner
than the first tick, and the switch at run time.

The tests add interfaces and addresses, so they run only in a network namespace of their own
(scripts/isolated), as test_watch does, whose setup and helpers they share.
"""
import json
import os
import re
import socket
import struct
import time
import unittest

import harness
import registry
from harness import LOG_PREFIX, STAMP, addresses
from daemon import BOUND, wait_for
from test_watch import NEW, OLD, OTHER, QUIET, SETTING, WATCHED, WatchBase

# What the status adds when a decision holds address events back (cmd/daemon/decide.h).
EVENTS_WAIT_BACKING_OFF = "; address events wait: backing off"
EVENTS_WAIT_RETRY_AFTER = "; address events wait: the registration service asked (Retry-After)"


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


def flap_an_ipv4_address(seconds):
    """A global IPv4 address that comes and goes on OTHER every half second, as a flapping link's
    lease would."""
    began = time.monotonic()
    flips = 0
    while time.monotonic() - began < seconds:
        harness.ip("address", "add" if flips % 2 == 0 else "del", "192.0.2.10/24", "dev", OTHER)
        flips += 1
        time.sleep(0.5)


def unit_setting(key):
    """A setting of the shipped unit's template, in seconds or as a number."""
    with open(os.path.join(harness.SOURCE_DIR, "packaging", "dynamicdns.service.in"),
              encoding="utf-8") as f:
        (value,) = [line.split("=", 1)[1].strip() for line in f if line.startswith(key + "=")]
    return int(value.removesuffix("s"))


def left_stopped_by_the_unit(lived):
    """Whether the shipped unit leaves stopped a daemon that ends `lived` seconds after each
    start: systemd refuses a start once StartLimitBurst starts came within StartLimitIntervalSec
    of the first, each RestartSec after the end before."""
    cycle = unit_setting("RestartSec") + lived
    return unit_setting("StartLimitBurst") * cycle <= unit_setting("StartLimitIntervalSec")


class WatchLimitsTest(WatchBase):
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
        flap_an_ipv4_address(30)
        self.assertGreaterEqual(len(self.stack.registry.requests), 2)
        self.assertLessEqual(len(self.stack.registry.requests), 6)

    def test_watching_is_switched_on_and_off_in_the_environment(self):
        # On in the default build, which has it off (its ip utility is the fake one).
        daemon, listener = self.start_daemon(
            "300", binary=harness.LOOPBACK_BIN,
            environment={"DYNAMICDNS_WATCH_ADDRESSES": "on"})
        # The status follows READY=1, and may reach the listener a moment after it.
        self.assertTrue(wait_for(lambda: len(listener.texts()) >= 2))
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
                # It lives at least until its first tick, as it would without the events.
                self.assertGreaterEqual(lived, int(period) - 0.05)
                if int(period) >= 5:
                    # From 5 s on, the shipped unit then starts it again for good.
                    self.assertFalse(left_stopped_by_the_unit(lived))
                self.assertRegex(daemon.errors().decode(), "^" + LOG_PREFIX + "[^\n]+\n$")

    def test_a_flapping_address_starts_no_run_while_backing_off(self):
        # The stored address is not the echoed one: every run tries to register, and fails.
        self.stack.write_settings({**SETTING, "ipv4": "203.0.113.1"})
        self.stack.registry.default = registry.Reply(503, b"busy")
        daemon, listener = self.start_daemon(
            "300", environment={"DYNAMICDNS_RETRY_CAP": "900"})
        flap_an_ipv4_address(30)
        # The first event's run fails; from then on the backoff times the runs, and the next
        # one is at least a period (300 s) away.
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.assertRegex(listener.statuses()[-1], "backing off after 1 failed attempt")

    def test_the_status_says_why_events_start_no_run(self):
        # The stored address is not the echoed one: every run tries to register, and fails.
        self.stack.write_settings({**SETTING, "ipv4": "203.0.113.1"})
        address = ["192.0.2.10/24", "dev", OTHER]
        # Backing off, events are held back as they come; under a Retry-After, when their run
        # falls due a second later.
        cases = [
            ("backing off", registry.Reply(503, b"busy"), {"DYNAMICDNS_RETRY_CAP": "900"},
             EVENTS_WAIT_BACKING_OFF, 0.5),
            ("Retry-After", registry.Reply(503, b"busy", headers={"Retry-After": "120"}), {},
             EVENTS_WAIT_RETRY_AFTER, QUIET),
        ]
        for name, reply, environment, said, settle in cases:
            # In the daemon's own process (4 s: while backing off, the tick that an event's run
            # kept follows a few seconds later), and in a child.
            for period in ("4", "300"):
                with self.subTest(name, period=period):
                    harness.ip("address", "del", *address, check=False)
                    self.stack.registry.clear()
                    self.stack.registry.default = reply
                    daemon, listener = self.start_daemon(period, environment=environment)

                    def runs():
                        # Not the status that names the values from the environment.
                        return [s for s in listener.statuses() if s.startswith("STATUS=Last run")]

                    # The first event's run fails.
                    harness.ip("address", "add", *address)
                    self.assertTrue(daemon.wait_until(lambda: len(runs()) >= 1, BOUND))
                    failed = runs()[0]
                    # The next event starts no run, and the status says why, once.
                    harness.ip("address", "del", *address)
                    self.assertTrue(daemon.wait_until(lambda: len(runs()) >= 2, QUIET), runs())
                    self.assertEqual(runs()[1], failed + said)
                    harness.ip("address", "add", *address)
                    time.sleep(settle)
                    self.assertEqual([s for s in runs() if s.endswith(said)], [failed + said])
                    self.assertEqual(len(self.stack.registry.requests), 1)
                    daemon.stop()

    def test_after_an_events_run_the_status_names_the_run_that_comes_next(self):
        # The stored address is not the echoed one: the run tries to register, and fails.
        self.stack.write_settings({**SETTING, "ipv4": "203.0.113.1"})
        address = ["192.0.2.10/24", "dev", OTHER]
        # The event's run keeps the first tick, a period after the start, unless the service
        # asked for longer.
        cases = [
            ("backing off, in a child", "300", registry.Reply(503, b"busy"),
             {"DYNAMICDNS_RETRY_CAP": "900"}, r"backing off after 1 failed attempt, next run at ",
             lambda ready, run: ready + 300),
            ("backing off, in process", "4", registry.Reply(503, b"busy"),
             {"DYNAMICDNS_RETRY_CAP": "900"}, r"backing off after 1 failed attempt, next run at ",
             lambda ready, run: ready + 4),
            ("asked for longer than the tick", "300",
             registry.Reply(503, b"busy", headers={"Retry-After": "400"}), {},
             r"waiting until ", lambda ready, run: run + 400),
        ]
        for name, period, reply, environment, said, next_run in cases:
            with self.subTest(name):
                harness.ip("address", "del", *address, check=False)
                self.stack.registry.clear()
                self.stack.registry.default = reply
                daemon, listener = self.start_daemon(period, environment=environment)
                # The wall-clock moment the daemon said it was ready, when it timed its first tick.
                ready = time.time() - (time.monotonic() - listener.times("READY=1")[0])
                harness.ip("address", "add", *address)
                self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
                run = time.time()
                self.assertTrue(daemon.wait_until(lambda: any(
                    s.startswith("STATUS=Last run") for s in listener.statuses()), BOUND))
                status = [s for s in listener.statuses() if s.startswith("STATUS=Last run")][0]
                match = re.search(said + f"({STAMP})", status)
                self.assertIsNotNone(match, status)
                named = time.mktime(time.strptime(match.group(1), "%Y/%m/%d %H:%M:%S"))
                # Named to the second, rounded up.
                self.assertGreaterEqual(named, next_run(ready, run) - 1.5, status)
                self.assertLessEqual(named, next_run(ready, run) + 2, status)
                daemon.stop()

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
        # daemon reads the file. How soon the run follows is not measured here: the run's child
        # decodes the whole file, which takes a while under the sanitizers.
        harness.ip("-6", "address", "add", f"{NEW}/64", "dev", WATCHED, "mngtmpaddr", "nodad")
        self.assertTrue(daemon.wait_until(lambda: self.runs(listener) >= 1, BOUND),
                        daemon.output())
        self.assertLess(peak_kib() - before, 512)


if __name__ == "__main__":
    unittest.main()
