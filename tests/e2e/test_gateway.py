"""The public IPv4 address from the default gateway over NAT-PMP (DYNAMICDNS_IPV4_SOURCE both and
gateway) and the network it names: against a real miniupnpd, and against a stand-in for what
miniupnpd never sends (an address that is not public, malformed answers, impostors), each in a
router namespace that the test makes behind a veth pair, with the host's default route through
it. The echo and registration stand-ins answer on 127.0.0.1 as in every other test, the echo
with the address the test sets: the machine has no nftables tool to translate addresses, so
no datagram is ever forwarded past the router, whose outside interface leads nowhere.

The tests add interfaces and routes, so they run only in a network namespace of their own
(scripts/isolated).
"""
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import time
import unittest

import harness
from daemon import BOUND, Daemon, wait_for
from harness import LOG_PREFIX, STARTUP
from natpmp import pcp_announce
from router import GATEWAY, HOST, IMPOSTOR, Router, answer
from stack import SETTING, start

# The router's outside address: public, as miniupnpd requires (it refuses the documentation
# ranges too), and never routed anywhere but inside this test's namespaces.
PUBLIC = "11.22.33.44"
ORIGIN = "198.51.100.23"  # what the echo stand-in answers
# The gateway is asked for at most 2 s; what the rest of a run takes on a busy machine.
ASK_BOUND = 2.0
RUN_MARGIN = 2.5
REACTION = 2.0  # an announcement's run asks the gateway within this
LATE_ROUTE_REACTION = 3.0  # the same after the route came late, on a machine under load
QUIET = REACTION + 1.0


def network_line(text):
    return re.compile("^" + LOG_PREFIX + re.escape("network: " + text) + "\n$")


ONE_NAT = f"one NAT (the gateway {GATEWAY} reports {PUBLIC})"
SILENT = f"unknown (the gateway {GATEWAY} gave no NAT-PMP answer)"
NO_PUBLIC = (f"NAT upstream of the gateway (the gateway {GATEWAY} answered NAT-PMP result 3): "
             "the registered address belongs to a router further out, which will not pass "
             "connections on to this host unless it is told to")
SHARED = ("the registered address is shared with other customers and will not reach this host")
WAITING = ("gateway announcements waiting for a default IPv4 route, running on the period and "
           "address events until one appears")
# The all-hosts group as /proc/net/igmp shows it: the address's 32 bits read in the host's order.
ALL_HOSTS = f"{struct.unpack('=I', socket.inet_aton('224.0.0.1'))[0]:08X}"


def members(interface):
    """How many members the all-hosts group has on `interface`: the kernel itself, and each socket
    that joined it there (0: the interface is not listed)."""
    with open("/proc/self/net/igmp", encoding="ascii") as f:
        lines = f.read().splitlines()[1:]
    device = None
    for line in lines:
        fields = line.split()
        if not line.startswith("\t"):  # "<index>\t<device> : <count> <querier>"
            device = fields[1]
        elif device == interface and fields[0] == ALL_HOSTS:
            return int(fields[1])
    return 0


class GatewayTest(unittest.TestCase):
    def setUp(self):
        if not harness.only_loopback():
            self.skipTest("needs a network namespace of its own (run through scripts/isolated)")
        self.assertTrue(shutil.which("miniupnpd") or os.access("/usr/sbin/miniupnpd", os.X_OK),
                        "miniupnpd is not installed (scripts/install-deps installs it)")
        self.stack = start(self.addCleanup, origin=ORIGIN)
        self.stack.write_settings(SETTING)
        self.router = Router(self)

    def update(self, source=None, env=None):
        """A forced update with the source given (none: the variable is not set); the result and
        how long it took."""
        env = {**(env or harness.clean_env())}
        if source is not None:
            env["DYNAMICDNS_IPV4_SOURCE"] = source
        self.stack.registry.clear()
        began = time.monotonic()
        result = subprocess.run([harness.LOOPBACK_BIN, "update"], env=env, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        return result, time.monotonic() - began

    def registered(self):
        (request,) = self.stack.registry.requests
        return json.loads(request.body)["ipv4"]

    def test_echo_sends_nothing_to_the_gateway(self):
        self.router.start_standin([{"hex": answer(PUBLIC)}])
        outputs = []
        for source in (None, "echo"):
            with self.subTest(source=source):
                result, _ = self.update(source)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.registered(), ORIGIN)
                outputs.append(result.stdout)
        self.assertEqual(outputs[0], outputs[1])
        self.assertTrue(outputs[0].startswith(STARTUP))
        self.assertEqual(self.router.requests(), [])

    def test_one_nat_with_miniupnpd(self):
        self.router.start_miniupnpd(PUBLIC)
        cases = (
            # The gateway's public answer is registered; the echo services are not asked.
            ("gateway", ORIGIN, PUBLIC, 0, ONE_NAT),
            # The echo services decide; the gateway's address is not theirs.
            ("both", ORIGIN, ORIGIN, 1,
             f"another NAT or route upstream (the gateway {GATEWAY} reports {PUBLIC}, "
             f"the echo services see {ORIGIN})"),
            ("both", PUBLIC, PUBLIC, 1, ONE_NAT),
        )
        for source, echoed, registered, echo_requests, line in cases:
            with self.subTest(source=source, echoed=echoed):
                self.stack.set_origin(echoed)
                before = self.stack.echo_requests()
                result, _ = self.update(source)
                self.assertEqual(result.returncode, 0)
                self.assertRegex(result.stderr.decode(), network_line(line))
                self.assertEqual(self.registered(), registered)
                self.assertEqual(self.stack.echo_requests() - before, echo_requests)
        self.assertIn("NAT-PMP public address request", self.router.miniupnpd_log())

    def test_miniupnpd_without_a_public_address(self):
        # Behind a carrier's NAT or a second router, miniupnpd refuses to tell its outside
        # address (result 3, network failure): the echo's address is registered, with a warning.
        for outside in ("100.64.3.4", "10.9.9.9"):
            with self.subTest(outside=outside):
                self.router.start_miniupnpd(outside)
                for source in ("gateway", "both"):
                    result, _ = self.update(source)
                    self.assertEqual(result.returncode, 0)
                    self.assertRegex(result.stderr.decode(), network_line(NO_PUBLIC))
                    self.assertEqual(self.registered(), ORIGIN)
                self.router.stop_miniupnpd()

    def test_an_address_that_is_not_public_is_named_and_never_registered(self):
        # What other gateways answer behind a carrier's NAT or a second router.
        self.router.start_standin([])
        cases = (
            ("100.64.3.4", f"carrier-grade NAT (the gateway {GATEWAY} reports 100.64.3.4, the "
                           f"echo services see {ORIGIN}): {SHARED}"),
            ("10.9.9.9", f"double NAT (the gateway {GATEWAY} reports 10.9.9.9, the echo services "
                         f"see {ORIGIN}): the registered address belongs to the router in front "
                         "of the gateway, which will not pass connections on to this host unless "
                         "it is told to"),
        )
        for external, line in cases:
            with self.subTest(external=external):
                self.router.answer_with([{"hex": answer(external)}])
                result, _ = self.update("gateway")
                self.assertEqual(result.returncode, 0)
                self.assertRegex(result.stderr.decode(), network_line(line))
                self.assertEqual(self.registered(), ORIGIN)
        # Under the journal, the line is a warning.
        self.router.answer_with([{"hex": answer("100.64.3.4")}])
        stderr = os.path.join(self.router.folder, "stderr")
        with open(stderr, "w+b") as f:
            status = os.fstat(f.fileno())
            env = {**harness.clean_env(), "JOURNAL_STREAM": f"{status.st_dev}:{status.st_ino}",
                   "DYNAMICDNS_IPV4_SOURCE": "gateway"}
            subprocess.run([harness.LOOPBACK_BIN, "update"], env=env, stdout=subprocess.DEVNULL,
                           stderr=f, stdin=subprocess.DEVNULL, timeout=60, check=True)
            f.seek(0)
            logged = harness.from_journal(self, f.read().decode(), prefix="<4>")
        self.assertIn(SHARED, logged)

    def test_a_host_that_holds_the_public_address_is_direct(self):
        # A server with its public address on an interface: its gateway speaks no NAT-PMP.
        harness.ip("address", "add", f"{ORIGIN}/32", "dev", "dyg0")
        result, _ = self.update("both")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stderr.decode(), network_line(f"direct (the host holds {ORIGIN})"))
        self.assertEqual(self.registered(), ORIGIN)

    def test_no_answer_is_waited_for_two_seconds_at_most(self):
        # Nothing listens on the router: its ICMP port unreachable ends the wait at once.
        result, took = self.update("gateway")
        self.assertRegex(result.stderr.decode(), network_line(SILENT))
        self.assertEqual(self.registered(), ORIGIN)
        self.assertLess(took, ASK_BOUND)
        # A gateway that answers nothing: the request is sent again 250, 750 and 1750 ms after
        # the first, then the echo services are asked.
        self.router.start_standin([])
        result, took = self.update("gateway")
        self.assertRegex(result.stderr.decode(), network_line(SILENT))
        self.assertEqual(self.registered(), ORIGIN)
        self.assertEqual(self.router.requests(), [HOST] * 4)
        self.assertGreaterEqual(took, ASK_BOUND)
        self.assertLess(took, ASK_BOUND + RUN_MARGIN)

    def test_answers_that_are_not_the_gateways_are_ignored(self):
        self.router.start_standin([])
        good = answer(PUBLIC)
        cases = (
            ("from another address", [{"hex": good, "from": [IMPOSTOR, 5351]}], SILENT),
            ("from another port", [{"hex": good, "from": [GATEWAY, 5352]}], SILENT),
            ("too short", [{"hex": good[:16]}], SILENT),
            ("too long", [{"hex": good + "00"}], SILENT),
            ("another version", [{"hex": "01" + good[2:]}], SILENT),
            ("an error code", [{"hex": answer(PUBLIC, result=2)}],
             f"unknown (the gateway {GATEWAY} answered NAT-PMP result 2)"),
        )
        for name, datagrams, line in cases:
            with self.subTest(name):
                self.router.answer_with(datagrams)
                result, _ = self.update("gateway")
                self.assertRegex(result.stderr.decode(), network_line(line))
                self.assertEqual(self.registered(), ORIGIN)
        # The gateway's own answer after all the others (an error code is an answer too) is
        # taken.
        self.router.answer_with([d for _, ds, line in cases if line == SILENT for d in ds] +
                                [{"hex": good}])
        result, _ = self.update("gateway")
        self.assertRegex(result.stderr.decode(), network_line(ONE_NAT))
        self.assertEqual(self.registered(), PUBLIC)

    def start_daemon(self, period, source, watching=False):
        listener = harness.NotifyListener(self)
        env = {**harness.clean_env(), "NOTIFY_SOCKET": listener.address,
               "DYNAMICDNS_IPV4_SOURCE": source,
               "DYNAMICDNS_WATCH_ADDRESSES": "on" if watching else "off"}
        daemon = Daemon(command=[harness.LOOPBACK_BIN, "daemon", period], env=env,
                        cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: "READY=1" in listener.texts()),
                        daemon.output())
        return daemon, listener

    def test_the_daemon_names_the_network_once_and_again_when_it_changes(self):
        self.router.start_standin([{"hex": answer(PUBLIC)}])
        self.stack.set_origin(PUBLIC)
        for period in ("1", "5"):  # in the daemon's own process, and in a child
            with self.subTest(period=period):
                self.router.answer_with([{"hex": answer(PUBLIC)}])
                daemon, listener = self.start_daemon(period, "both")

                def runs():
                    return [s for s in listener.statuses() if s.startswith("STATUS=Last run")]

                self.assertTrue(daemon.wait_until(lambda: len(runs()) >= 2, BOUND))
                self.router.answer_with([{"hex": answer("100.64.3.4")}])
                seen = len(runs())
                self.assertTrue(daemon.wait_until(lambda: len(runs()) >= seen + 2, BOUND))
                daemon.stop()
                lines = [line for line in daemon.errors().decode().splitlines()
                         if "network: " in line]
                self.assertEqual(len(lines), 2, daemon.errors())
                self.assertRegex(lines[0] + "\n", network_line(ONE_NAT))
                self.assertRegex(lines[1] + "\n", network_line(
                    f"carrier-grade NAT (the gateway {GATEWAY} reports 100.64.3.4, the echo "
                    f"services see {PUBLIC}): {SHARED}"))
                self.assertTrue(runs()[0].endswith("; network: one NAT"), runs())
                self.assertTrue(runs()[-1].endswith("; network: carrier-grade NAT"), runs())

    def test_an_announcement_starts_a_run_that_asks_again(self):
        self.router.start_miniupnpd(PUBLIC)
        daemon, listener = self.start_daemon("300", "gateway", watching=True)
        # An announcement from another address on the link is not taken, in either form.
        self.router.announce(IMPOSTOR, "11.22.33.46")
        self.router.announce(IMPOSTOR, data=pcp_announce())
        self.assertFalse(daemon.wait_until(lambda: self.stack.registry.requests, QUIET))
        # The router's outside address changes, and miniupnpd is told to announce it.
        self.router.set_outside("11.22.33.45")

        def asked():
            return self.router.miniupnpd_log().count("NAT-PMP public address request")

        before = asked()
        changed = time.monotonic()
        self.router.miniupnpd.send_signal(signal.SIGUSR1)
        # The run begins by asking the gateway.
        self.assertTrue(daemon.wait_until(lambda: asked() > before, BOUND))
        self.assertLessEqual(time.monotonic() - changed, REACTION)
        self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
        self.assertEqual(self.registered(), "11.22.33.45")
        # An announcement is not registered as such: the run asks the gateway again.
        self.stack.registry.clear()
        self.router.stop_miniupnpd()
        self.router.start_standin([{"hex": answer(PUBLIC)}])
        self.router.announce(GATEWAY, "11.99.99.99")
        self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
        self.assertEqual(self.registered(), PUBLIC)
        daemon.stop()
        self.assertNotIn("announcements unavailable", daemon.errors().decode())

    def test_a_restarted_miniupnpd_is_heard(self):
        # miniupnpd announces its start in PCP's form only; a restart can bring a new outside
        # address.
        for period in ("4", "300"):  # in the daemon's own process, and in a child
            with self.subTest(period=period):
                self.stack.write_settings(SETTING)
                self.router.start_miniupnpd(PUBLIC)
                daemon, listener = self.start_daemon(period, "gateway", watching=True)
                try:
                    ready = listener.times("READY=1")[0]
                    self.stack.registry.clear()
                    self.router.stop_miniupnpd()
                    restarted = time.monotonic()
                    self.router.start_miniupnpd("11.22.33.45")
                    self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests,
                                                      BOUND))
                    self.assertLessEqual(time.monotonic() - restarted, REACTION)
                    # Before the first tick of a short period: the announcement started the run.
                    self.assertLess(time.monotonic() - ready, int(period) - 0.1)
                    self.assertEqual(self.registered(), "11.22.33.45")
                finally:
                    daemon.stop()
                    self.router.stop_miniupnpd()

    def test_a_route_that_comes_after_the_daemon_brings_its_announcements(self):
        # At boot the daemon often starts before DHCP has added the default route.
        self.router.start_standin([{"hex": answer(PUBLIC)}])
        self.stack.set_origin(PUBLIC)
        for period in ("4", "300"):  # in the daemon's own process, and in a child
            with self.subTest(period=period):
                harness.ip("route", "del", "default")
                started = []
                try:
                    # A second link, where the route moves later: there from the start, so that
                    # its address makes no address event.
                    self.assertTrue(harness.add_interface("dyd0", kinds=("dummy", "veth")))
                    harness.ip("address", "add", "192.168.8.2/24", "dev", "dyd0")
                    started.append(self.start_daemon(period, "both", watching=True))
                    self.check_late_route(period, *started[0])
                finally:
                    for daemon, _ in started:
                        daemon.stop()
                    harness.remove_interface("dyd0")
                    harness.ip("route", "replace", "default", "via", GATEWAY)

    def check_late_route(self, period, daemon, listener):
        ready = listener.times("READY=1")[0]
        self.assertRegex(daemon.errors().decode(), "^" + LOG_PREFIX + re.escape(WAITING) + "\n$")
        self.assertEqual(members("dyg0"), 1)
        harness.ip("route", "add", "default", "via", GATEWAY)
        asked = len(self.router.requests())
        announced = time.monotonic()
        self.router.announce(GATEWAY, PUBLIC)
        self.assertTrue(daemon.wait_until(lambda: len(self.router.requests()) > asked, BOUND))
        # The run follows the second the events gather in; a loaded machine adds to it, and what
        # shows that the announcement started it is the tick not yet due (period 4) or far off.
        self.assertLessEqual(time.monotonic() - announced, LATE_ROUTE_REACTION)
        # Before the first tick of a short period: the announcement started the run.
        self.assertLess(time.monotonic() - ready, int(period) - 0.1)
        # The socket has joined the group where the route goes.
        self.assertEqual((members("dyg0"), members("dyd0")), (2, 1))

        def runs():
            return len([s for s in listener.statuses() if s.startswith("STATUS=Last run")])

        self.assertTrue(daemon.wait_until(lambda: runs() >= 1, BOUND))  # the run has ended
        # The route moves to another interface (another lease, another link): the membership
        # follows it at the next announcement or run, and the old gateway is no longer heard.
        harness.ip("route", "replace", "default", "via", "192.168.8.1", "dev", "dyd0")
        ran = runs()
        for _ in range(5):  # the membership moves at most once a second
            self.router.announce(GATEWAY, PUBLIC)
            if wait_for(lambda: (members("dyg0"), members("dyd0")) == (1, 2), 1):
                break
        self.assertEqual((members("dyg0"), members("dyd0")), (1, 2))
        if period == "300":  # no tick falls in the wait
            self.assertFalse(daemon.wait_until(lambda: runs() > ran, QUIET))


if __name__ == "__main__":
    unittest.main()
