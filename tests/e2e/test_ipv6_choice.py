"""DYNAMICDNS_IPV6_CHOICE with the real ip utility: each rule takes what it should among static,
DHCPv6-like, router-advertised (with a fixed host part from `ip token`), temporary, deprecated,
unique-local and link-local addresses; host: publishes a machine behind the host only once it
answers on the link, and its probe never leaves the link; when no address qualifies, the log says
why, once in the daemon and at every `update`.

The tests add interfaces and addresses, so they run only in a network namespace of their own
(scripts/isolated); further namespaces hold the machine that host: publishes, a router and a
network behind it.
"""
import json
import os
import re
import socket
import subprocess
import time
import unittest

import harness
import registry
import stack
from daemon import BOUND, CHILD_PERIOD, Daemon, wait_for
from harness import LOG_PREFIX, STARTUP, addresses
from stack import STACK_DIR, start
from test_lookup_warning import journal_stderr
from test_watch_limits import Advertiser

WATCH_BIN = os.environ.get("DYNAMICDNS_WATCH_BIN", "")

ORIGIN = "198.51.100.23"
OLD = "2001:db8:ffff::1"  # the stored address
ROUTED = "dyc0"  # router advertisements, a token, temporary addresses
PLAIN = "dys0"  # static, DHCPv6-like, deprecated and unique-local addresses, no mark
LINKED = "dyh0"  # a link to the machine host: publishes
UPLINK = "dyu0"  # a DHCPv6-like /128 and the default route through a router
ROUTER = "fe80::1"
ON_LINK = "2001:db8:9::99"  # host:::99 under LINKED's 2001:db8:9::5/64
OFF_LINK = "2001:db8:6::99"  # host:::99 under UPLINK's 2001:db8:6::6/128: behind the router
NOT_ON_LINK = (f"IPv6 host {OFF_LINK} (rule host:::99) is not on the link of {UPLINK} "
               f"(route via {ROUTER})")
DISCARD = os.path.join(STACK_DIR, "discard.py")
REACTION = 2.0  # how soon after an address event its run starts

SETTING = {**stack.SETTING, "interface": PLAIN, "ipv6": OLD, "ipv4": ORIGIN}

NONE_ON_PLAIN = (
    f"no IPv6 address of {PLAIN} qualifies (rule mngtmpaddr): fd00:5::1:2 has no mngtmpaddr mark, "
    "2001:db8:7::7 has no mngtmpaddr mark, 2001:db8:6::6 has no mngtmpaddr mark, 2001:db8:5::5 "
    "has no mngtmpaddr mark, fe80::")


def sysctl(interface, name, value):
    with open(f"/proc/sys/net/ipv6/conf/{interface}/{name}", "w", encoding="ascii") as f:
        f.write(value)


def as_today(interface):
    """The address the mngtmpaddr rule has always taken, worked out here from `ip -json a`: the
    first inet6, global, mngtmpaddr entry that is neither tentative nor dadfailed, global unicast
    before unique-local and current before deprecated."""
    best = None
    for entry in addresses(interface):
        if (entry.get("family") != "inet6" or entry.get("scope") != "global"
                or entry.get("mngtmpaddr") is not True or entry.get("tentative") is True
                or entry.get("dadfailed") is True):
            continue
        rank = (2 if entry["local"].lower()[:2] in ("fc", "fd") else 0) + (
            1 if entry.get("preferred_life_time") == 0 else 0)
        if best is None or rank < best[0]:
            best = (rank, entry["local"])
    return best[1] if best else ""


class Namespace:
    """A network namespace of its own, held by a sleeping process that the test's cleanup ends;
    skips the test where none can be made."""

    def __init__(self, test):
        own = os.readlink("/proc/self/ns/net")
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "3600"],
                                       stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self.holder.wait, 30)
        test.addCleanup(self.holder.kill)
        self.pid = self.holder.pid
        self.path = f"/proc/{self.pid}/ns/net"

        def made():
            try:
                return os.readlink(self.path) != own
            except OSError:
                return False

        if not wait_for(lambda: made() or self.holder.poll() is not None, 10) or not made():
            test.skipTest("no network namespace can be made here")

    def command(self, *argv):
        return ["nsenter", f"--net={self.path}", *argv]

    def ip(self, *args):
        subprocess.run(self.command(harness.ip_utility(), *args), check=True, timeout=30,
                       capture_output=True)

    def forward(self):
        subprocess.run(self.command("sh", "-c", "echo 1 > /proc/sys/net/ipv6/conf/all/forwarding"),
                       check=True, timeout=30)


class Listener:
    """discard.py in a namespace: what arrived on the discard port, datagram by datagram."""

    def __init__(self, test, namespace, folder, name):
        self.file = os.path.join(folder, name)
        process = subprocess.Popen(namespace.command("python3", DISCARD, self.file),
                                   stdin=subprocess.DEVNULL)
        test.addCleanup(process.wait, 30)
        test.addCleanup(process.kill)
        test.assertTrue(wait_for(lambda: os.path.exists(self.file) or process.poll() is not None,
                                 10) and os.path.exists(self.file), "the listener did not start")

    def seen(self):
        with open(self.file, encoding="ascii") as f:
            return [json.loads(line) for line in f]

    def probes(self):
        """The empty datagrams: what the host: probe sends."""
        return [datagram for datagram in self.seen() if datagram["data"] == ""]


class Links:
    """The host (the test's namespace) on two links. LINKED, with 2001:db8:9::5/64, leads to a
    namespace of its own where the machine ON_LINK is. UPLINK, with a DHCPv6-like
    2001:db8:6::6/128, leads to a router (ROUTER) that the host's default route goes through,
    which forwards to a further namespace holding OFF_LINK, the address host:::99 makes of
    UPLINK's. The further namespace holds ON_LINK as well, and the host routes ON_LINK alone
    through the router: a datagram for it that does not go out of LINKED ends up there. A
    discard-port listener waits in the machine's namespace (`machine`) and in the further one
    (`behind`)."""

    def __init__(self, test):
        self.test = test
        self.machine_ns = Namespace(test)
        self.router_ns = Namespace(test)
        self.behind_ns = Namespace(test)
        for here, there in ((LINKED, self.machine_ns), (UPLINK, self.router_ns)):
            test.addCleanup(harness.remove_interface, here)
            if harness.ip("link", "add", here, "type", "veth", "peer", "name", here + "p",
                          "netns", str(there.pid), check=False).returncode != 0:
                test.skipTest("the kernel adds no veth interface here")
            there.ip("link", "set", here + "p", "up")
            harness.ip("link", "set", here, "up")
        harness.ip("-6", "address", "add", "2001:db8:9::5/64", "dev", LINKED, "nodad")
        self.machine_ns.ip("-6", "address", "add", ON_LINK + "/64", "dev", LINKED + "p", "nodad")
        harness.ip("-6", "address", "add", "2001:db8:6::6/128", "dev", UPLINK, "nodad")
        self.router_ns.ip("-6", "address", "add", ROUTER + "/64", "dev", UPLINK + "p", "nodad")
        harness.ip("-6", "route", "add", "default", "via", ROUTER, "dev", UPLINK)
        harness.ip("-6", "route", "add", ON_LINK + "/128", "via", ROUTER, "dev", UPLINK)
        self.router_ns.forward()
        self.router_ns.ip("link", "add", "dyb0", "type", "veth", "peer", "name", "dyb0p", "netns",
                          str(self.behind_ns.pid))
        self.router_ns.ip("link", "set", "dyb0", "up")
        self.behind_ns.ip("link", "set", "dyb0p", "up")
        for address in ("2001:db8:6::1/64", "2001:db8:9::1/64"):
            self.router_ns.ip("-6", "address", "add", address, "dev", "dyb0", "nodad")
        for address in (OFF_LINK + "/64", ON_LINK + "/64"):
            self.behind_ns.ip("-6", "address", "add", address, "dev", "dyb0p", "nodad")
        folder = harness.temporary_folder(test.addCleanup, "dynamicdns-discard-")
        self.machine = Listener(test, self.machine_ns, folder, "machine")
        self.behind = Listener(test, self.behind_ns, folder, "behind")

    def nothing_went_behind(self, address):
        """Asserts that no probe reached the network behind the router, once a datagram to
        `address` sent the ordinary way has arrived there: the path works, and whatever went
        before it has arrived too."""
        marker = os.urandom(8)
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as sender:
            sender.sendto(marker, (address, 9))
        self.test.assertTrue(wait_for(lambda: any(datagram["data"] == marker.hex()
                                                  for datagram in self.behind.seen()), 10),
                             self.behind.seen())
        self.test.assertEqual(self.behind.probes(), [])


class IPv6ChoiceTest(unittest.TestCase):
    def setUp(self):
        if not harness.only_loopback():
            self.skipTest("needs a network namespace of its own (run through scripts/isolated)")
        if not WATCH_BIN:
            self.skipTest("the variant that runs the real ip utility is not built")
        self.stack = start(self.addCleanup, origin=ORIGIN)
        self.stack.write_settings(SETTING)

    def plain_interface(self):
        """PLAIN with a static address, a DHCPv6-like one (a /128 with finite lifetimes), a
        deprecated one and a unique-local one, none marked mngtmpaddr."""
        self.addCleanup(harness.remove_interface, PLAIN)
        if not harness.add_interface(PLAIN):
            self.skipTest("the kernel adds no dummy, ifb or veth interface here")
        for address, lifetimes in (("2001:db8:5::5/64", ()),
                                   ("2001:db8:6::6/128", ("valid_lft", "7200",
                                                          "preferred_lft", "3600")),
                                   ("2001:db8:7::7/64", ("valid_lft", "600", "preferred_lft", "0")),
                                   ("fd00:5::1:2/64", ())):
            harness.ip("-6", "address", "add", address, "dev", PLAIN, *lifetimes, "nodad")

    def routed_interface(self):
        """ROUTED takes router advertisements from its veth peer, with the host part ::1:2 set by
        `ip token` and temporary addresses made beside each, under the prefixes 2001:db8:a::
        (preferred 1800 s), 2001:db8:b:: (3000 s) and 2001:db8:c:: (deprecated). Returns the
        Advertiser."""
        self.addCleanup(harness.remove_interface, ROUTED)
        if harness.ip("link", "add", ROUTED, "type", "veth", "peer", "name", ROUTED + "p",
                      check=False).returncode != 0:
            self.skipTest("the kernel adds no veth interface here")
        for name, value in (("accept_ra", "2"), ("autoconf", "1"), ("use_tempaddr", "2"),
                            ("accept_dad", "0")):
            for interface in (ROUTED, ROUTED + "p"):
                sysctl(interface, name, value)
        harness.ip("token", "set", "::1:2", "dev", ROUTED)
        harness.ip("link", "set", ROUTED, "up")
        harness.ip("link", "set", ROUTED + "p", "up")
        self.assertTrue(wait_for(lambda: any(a.get("scope") == "link" and not a.get("tentative")
                                             for a in addresses(ROUTED + "p")), 10))
        advertiser = Advertiser(ROUTED + "p")
        self.addCleanup(advertiser.close)
        for prefix, preferred in (("2001:db8:a::", 1800), ("2001:db8:b::", 3000),
                                  ("2001:db8:c::", 0)):
            advertiser.send(prefix, preferred)
        self.assertTrue(wait_for(lambda: len([a for a in addresses(ROUTED)
                                              if a.get("scope") == "global"]) >= 5, 10),
                        addresses(ROUTED))
        return advertiser

    def update(self, rule, interface):
        """`update` under the rule, for the settings' interface; returns the run and the IPv6
        address it sent."""
        self.stack.write_settings({**SETTING, "interface": interface})
        self.stack.registry.clear()
        env = {**harness.clean_env(), "DYNAMICDNS_IPV6_CHOICE": rule}
        result = harness.run(["update"], binary=WATCH_BIN, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        (request,) = self.stack.registry.requests
        return result, json.loads(request.body)["ipv6"]

    def test_each_rule_takes_what_it_should(self):
        self.plain_interface()
        advertiser = self.routed_interface()
        temporary = [a["local"] for a in addresses(ROUTED) if a.get("temporary")]
        self.assertEqual(len(temporary), 2, addresses(ROUTED))
        cases = [
            # As always: the marked address the kernel forms from the advertisements.
            ("mngtmpaddr", ROUTED, as_today(ROUTED)),
            # The static address, whose lifetime is forever, before the DHCPv6-like one; never
            # the deprecated, the unique-local or the link-local one.
            ("stable", PLAIN, "2001:db8:5::5"),
            ("suffix:::6", PLAIN, "2001:db8:6::6"),
            # The token's host part under the prefix preferred for longest; never the temporary
            # addresses beside them or the deprecated one.
            ("stable", ROUTED, "2001:db8:b::1:2"),
            ("suffix:::1:2", ROUTED, "2001:db8:b::1:2"),
            ("suffix:0:0:0:0:0:0:1:2", ROUTED, "2001:db8:b::1:2"),
        ]
        for rule, interface, want in cases:
            with self.subTest(rule=rule, interface=interface):
                self.assertIn(want, [a["local"] for a in addresses(interface)])
                result, sent = self.update(rule, interface)
                self.assertEqual(sent, want)
                self.assertEqual(result.stderr, b"")
        # The provider withdraws the prefix in use: the name stays on the same host part.
        advertiser.send("2001:db8:b::", 0)
        self.assertTrue(wait_for(lambda: any(a["local"] == "2001:db8:b::1:2"
                                             and a.get("preferred_life_time") == 0
                                             for a in addresses(ROUTED)), 10))
        for rule in ("suffix:::1:2", "stable"):
            with self.subTest(rule=rule, withdrawn="2001:db8:b::"):
                self.assertEqual(self.update(rule, ROUTED)[1], "2001:db8:a::1:2")
        self.assertEqual(self.update("mngtmpaddr", ROUTED)[1], as_today(ROUTED))

    def test_update_says_why_no_address_qualifies_at_every_run(self):
        self.plain_interface()
        for _ in range(2):
            result, sent = self.update("mngtmpaddr", PLAIN)
            self.assertEqual(sent, OLD)  # the stored address, kept
            lines = result.stderr.decode().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], "^" + LOG_PREFIX + re.escape(NONE_ON_PLAIN)
                             + r"[0-9a-f:]+ is link-local; DYNAMICDNS_IPV6_CHOICE=stable takes "
                             r"static and DHCPv6 addresses$")
            self.assertEqual(result.stdout, STARTUP + registry.DEFAULT_BODY + b"\n")
        result, _ = self.update("suffix:::9", PLAIN)
        self.assertIn(b"(rule suffix:::9): fd00:5::1:2 has another host part, 2001:db8:7::7 is "
                      b"deprecated, ", result.stderr)
        self.assertIn(b"; ip token set ::9 dev dys0 makes the addresses from router "
                      b"advertisements end in ::9\n", result.stderr)
        # Under the journal, a warning.
        f, env = journal_stderr(self)
        self.stack.write_settings({**SETTING, "interface": PLAIN})
        subprocess.run([WATCH_BIN, "update"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=f, env=env, timeout=60, check=True)
        f.seek(0)
        self.assertRegex(harness.from_journal(self, f.read().decode()),
                         r"\A" + LOG_PREFIX + re.escape(NONE_ON_PLAIN) + r"[^\n]*stable takes "
                         r"static and DHCPv6 addresses\n\Z")
        # IPv6 not enabled: nothing to say.
        self.stack.write_settings({**SETTING, "enabledIPv6": False})
        result = harness.run(["update"], binary=WATCH_BIN, env=harness.clean_env(), timeout=60)
        self.assertEqual(result.stderr, b"")

    def check_daemon_says_it_once(self, period):
        self.plain_interface()
        listener = harness.NotifyListener(self)
        env = {**harness.clean_env(), "NOTIFY_SOCKET": listener.address}
        daemon = Daemon(command=[WATCH_BIN, "daemon", period], env=env, cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 3, BOUND),
                        listener.texts())
        self.assertRegex(listener.statuses()[-1], re.escape(
            f"no change (IPv4 {ORIGIN}, IPv6 {OLD}); IPv6 lookup found nothing, stored address "
            "kept: " + NONE_ON_PLAIN) + "[0-9a-f:]+" + re.escape(
                " is link-local; DYNAMICDNS_IPV6_CHOICE=stable takes static and DHCPv6 addresses")
            + "$")
        found = "IPv6 address found again: 2001:db8:8::8"
        harness.ip("-6", "address", "add", "2001:db8:8::8/64", "dev", PLAIN, "mngtmpaddr", "nodad")
        self.assertTrue(daemon.wait_until(lambda: found.encode() in daemon.output()[1], BOUND))
        count = len(listener.statuses())
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= count + 1, BOUND))
        daemon.stop()
        lines = daemon.output()[1].decode().splitlines()
        self.assertEqual(len([line for line in lines if "qualifies" in line]), 1, lines)
        self.assertEqual(len([line for line in lines if found in line]), 1, lines)

    def test_the_daemon_says_it_once_and_when_an_address_qualifies_again_in_process(self):
        self.check_daemon_says_it_once("1")

    def test_the_daemon_says_it_once_and_when_an_address_qualifies_again_in_a_child(self):
        self.check_daemon_says_it_once("5")

    def check_a_static_address_starts_a_run_under_stable(self, period):
        self.plain_interface()
        self.stack.write_settings({**SETTING, "interface": PLAIN, "ipv6": "2001:db8:5::5"})
        listener = harness.NotifyListener(self)
        env = {**harness.clean_env(), "NOTIFY_SOCKET": listener.address,
               "DYNAMICDNS_IPV6_CHOICE": "stable"}
        daemon = Daemon(command=[WATCH_BIN, "daemon", period], env=env, cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 1, BOUND))
        self.assertEqual(self.stack.registry.requests, [])  # nothing changed
        # A static address lower than the one registered, which stable then prefers; the event
        # starts the run, long before the next tick.
        changed = time.monotonic()
        harness.ip("-6", "address", "add", "2001:db8:4::4/64", "dev", PLAIN, "nodad")
        self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
        self.assertLessEqual(time.monotonic() - changed, REACTION)
        (request,) = self.stack.registry.requests
        self.assertEqual(json.loads(request.body)["ipv6"], "2001:db8:4::4")
        # Going, it starts a run again, which goes back to the other.
        self.stack.registry.clear()
        harness.ip("-6", "address", "del", "2001:db8:4::4/64", "dev", PLAIN)
        self.assertTrue(daemon.wait_until(lambda: self.stack.registry.requests, BOUND))
        (request,) = self.stack.registry.requests
        self.assertEqual(json.loads(request.body)["ipv6"], "2001:db8:5::5")
        if period == "300":  # no tick came between: the first run and one for each event
            self.assertTrue(daemon.wait_until(lambda: len(listener.statuses()) >= 3, BOUND))
            self.assertEqual(len(listener.statuses()), 3, listener.statuses())

    def test_a_static_address_starts_a_run_under_stable_in_a_child(self):
        self.check_a_static_address_starts_a_run_under_stable("300")

    def test_a_static_address_starts_a_run_under_stable_in_process(self):
        self.check_a_static_address_starts_a_run_under_stable("4")

    def test_host_publishes_a_machine_behind_only_once_it_answers(self):
        # The machine: the peer of LINKED, in a namespace of its own.
        holder = subprocess.Popen(["unshare", "--net", "sleep", "120"])
        self.addCleanup(holder.wait, 30)
        self.addCleanup(holder.kill)
        self.addCleanup(harness.remove_interface, LINKED)
        if harness.ip("link", "add", LINKED, "type", "veth", "peer", "name", LINKED + "p",
                      check=False).returncode != 0:
            self.skipTest("the kernel adds no veth interface here")
        self.assertTrue(wait_for(lambda: os.readlink(f"/proc/{holder.pid}/ns/net")
                                 != os.readlink("/proc/self/ns/net"), 10))
        harness.ip("link", "set", LINKED + "p", "netns", str(holder.pid))
        machine = ["nsenter", "--net", "--target", str(holder.pid), harness.ip_utility()]
        subprocess.run([*machine, "link", "set", LINKED + "p", "up"], check=True, timeout=30)
        harness.ip("link", "set", LINKED, "up")
        harness.ip("-6", "address", "add", "2001:db8:9::5/64", "dev", LINKED, "nodad")

        # Not there yet: the stored address stays, and the log says why.
        result, sent = self.update("host:::99", LINKED)
        self.assertEqual(sent, OLD)
        self.assertRegex(result.stderr.decode(),
                         "^" + LOG_PREFIX + re.escape("IPv6 host 2001:db8:9::99 (rule host:::99) "
                                                      f"does not answer on {LINKED} (neighbour ")
                         + r"[A-Z,]+\)\n$")
        self.assertIn(OLD.encode(), self.stack.read_settings())

        subprocess.run([*machine, "-6", "address", "add", "2001:db8:9::99/64", "dev",
                        LINKED + "p", "nodad"], check=True, timeout=30)
        result, sent = self.update("host:::99", LINKED)
        self.assertEqual(sent, "2001:db8:9::99")
        self.assertEqual(result.stderr, b"")
        self.assertIn(b"2001:db8:9::99", self.stack.read_settings())

    def probes_on_the_link(self, links):
        """Where the probes the machine heard were sent, where they arrived and their hop
        limits."""
        return [(probe["to"], probe["interface"], probe["hops"])
                for probe in links.machine.probes()]

    def test_the_probe_stays_on_the_link_of_the_interface(self):
        links = Links(self)
        # Off the link: the kernel would send it through the router. Nothing is sent, and the
        # line says why.
        result, sent = self.update("host:::99", UPLINK)
        self.assertEqual(sent, OLD)
        self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(NOT_ON_LINK) + "\n$")
        links.nothing_went_behind(OFF_LINK)
        # On the link: out of LINKED only, although the host routes that one address through
        # the router, and with hop limit 1, so that no router would pass it on.
        result, sent = self.update("host:::99", LINKED)
        self.assertEqual(sent, ON_LINK)
        self.assertEqual(result.stderr, b"")
        self.assertTrue(wait_for(lambda: links.machine.probes(), 10))
        self.assertEqual(self.probes_on_the_link(links), [(ON_LINK, LINKED + "p", 1)])
        links.nothing_went_behind(ON_LINK)

    def check_the_daemon_probes_only_on_the_link(self, period):
        links = Links(self)
        self.stack.write_settings({**SETTING, "interface": UPLINK})
        env = {**harness.clean_env(), "DYNAMICDNS_IPV6_CHOICE": "host:::99"}
        daemon = Daemon(command=[WATCH_BIN, "daemon", period], env=env, cleanup=self.addCleanup)
        self.assertTrue(daemon.wait_until(lambda: NOT_ON_LINK.encode() in daemon.output()[1],
                                          BOUND), daemon.output()[1])
        links.nothing_went_behind(OFF_LINK)
        # The settings name the machine's link: the next run probes there and publishes it.
        self.stack.write_settings({**SETTING, "interface": LINKED})
        found = f"IPv6 address found again: {ON_LINK}"
        self.assertTrue(daemon.wait_until(lambda: found.encode() in daemon.output()[1], BOUND),
                        daemon.output()[1])
        self.assertTrue(wait_for(lambda: self.stack.registry.requests, 10))
        self.assertEqual(json.loads(self.stack.registry.requests[-1].body)["ipv6"], ON_LINK)
        daemon.stop()
        self.assertEqual(self.probes_on_the_link(links), [(ON_LINK, LINKED + "p", 1)])
        links.nothing_went_behind(ON_LINK)
        lines = daemon.output()[1].decode().splitlines()
        self.assertEqual(len([line for line in lines if NOT_ON_LINK in line]), 1, lines)

    def test_the_daemon_probes_only_on_the_link_in_process(self):
        self.check_the_daemon_probes_only_on_the_link("1")

    def test_the_daemon_probes_only_on_the_link_in_a_child(self):
        self.check_the_daemon_probes_only_on_the_link(CHILD_PERIOD)


if __name__ == "__main__":
    unittest.main()
