"""The `ip` child of a run: what it starts dies with it on a timeout, waiting on what it started
costs no CPU, the worst output it may print keeps the run within 64 MiB of memory, and too much
output from it, or an address too long to carry, ends the run with one fatal log line."""
import json
import os
import re
import signal
import unittest

import harness
from harness import LOG_PREFIX, STARTUP
from registry import DEFAULT_BODY
from daemon import ended, wait_for
from stack import SETTING, Stack

STAMP = LOG_PREFIX.encode()
# Seconds for which a process that ip started keeps its output open after ip has exited.
HOLD = 3

CAP = 64 << 20  # the most output the program reads from ip
PEAK_BOUND_KIB = 64 << 10
# A run that would take far more memory than the bound fails at once under this instead.
ADDRESS_SPACE = 1 << 30
LONGEST_ADDRESS = 64 << 10  # bytes of the longest address taken, as read
TAKEN = b'{"family":"inet6","local":"2001:db8::1","prefixlen":64,"scope":"global",' \
        b'"mngtmpaddr":true,"valid_life_time":86400,"preferred_life_time":14400}'
OTHER = (b'{"ifindex":7,"ifname":"veth0a1b2c3","flags":["BROADCAST","MULTICAST","UP","LOWER_UP"],'
         b'"mtu":1500,"qdisc":"noqueue","master":"docker0","operstate":"UP","group":"default",'
         b'"txqlen":1000,"link_type":"ether","address":"aa:bb:cc:dd:ee:ff",'
         b'"broadcast":"ff:ff:ff:ff:ff:ff","link_netnsid":0,"addr_info":[{"family":"inet6",'
         b'"local":"fe80::a8bb:ccff:fedd:eeff","prefixlen":64,"scope":"link",'
         b'"valid_life_time":4294967295,"preferred_life_time":4294967295},{"family":"inet6",'
         b'"local":"2001:db8:9::1","prefixlen":64,"scope":"global","mngtmpaddr":true,'
         b'"valid_life_time":86400,"preferred_life_time":14400}]}')


def eth0(members=b"", addresses=TAKEN):
    """eth0 with the address the run takes after its addresses, and more members before them."""
    return b'{"ifname":"eth0",' + members + b'"addr_info":[' + addresses + b"]}"


def repeated(unit, room, last=b""):
    """unit as many times as fits in room bytes, separated by commas, then last."""
    count = (room - len(last)) // (len(unit) + 1)
    return (unit + b",") * count + last


def filled(make):
    """The output that make(room) completes to just under the cap (made only when a test needs
    it: each is nearly 64 MiB)."""
    base = len(make(0))
    output = make(CAP - base)
    assert CAP - 1024 < len(output) <= CAP, len(output)
    return output


# The worst outputs within the cap for the memory of the run that decodes them, each made by
# filled(): the sheer number of interfaces, addresses or values, and long texts where the run
# reads only a part or nothing.
WORST_OUTPUTS = [
    ("many interfaces with addresses",
     lambda room: b"[" + repeated(OTHER, room, eth0()) + b"]"),
    ("a huge list of empty interfaces",
     lambda room: b"[" + repeated(b"{}", room, eth0()) + b"]"),
    ("a huge list of empty addresses",
     lambda room: b"[" + eth0(addresses=repeated(b"{}", room, TAKEN)) + b"]"),
    ("an unknown member holding a huge array of small values",
     lambda room: b"[" + eth0(b'"x":[' + repeated(b"0", room, b"0") + b"],") + b"]"),
    ("an unknown member nested as deeply as is read",
     lambda room: b"[" + eth0(b'"x":' + b"[" * 998 + b"]" * 998 + b" " * room + b",") + b"]"),
    ("an unknown text of bytes that are not UTF-8",
     lambda room: b"[" + eth0(b'"x":"' + b"\x80" * room + b'",') + b"]"),
    ("an unknown text of escapes",
     lambda room: b"[" + eth0(b'"x":"' + b"\\u00e9" * (room // 6) + b'",') + b"]"),
    ("a long unknown key", lambda room: b"[" + eth0(b'"' + b"k" * room + b'":1,') + b"]"),
    ("a long number", lambda room: b"[" + eth0(b'"mtu":1' + b"0" * room + b",") + b"]"),
    ("a long name of another interface",
     lambda room: b'[{"ifname":"' + b"\x80" * room + b'"},' + eth0() + b"]"),
    ("a long address that does not qualify",
     lambda room: b"[" + eth0(addresses=b'{"family":"inet6","scope":"link","local":"' +
                              b"\x80" * room + b'"},' + TAKEN) + b"]"),
    ("a long address of another interface",
     lambda room: b'[{"ifname":"eth1","addr_info":[' + TAKEN[:-1] + b',"local":"' +
     b"\x80" * room + b'"}]},' + eth0() + b"]"),
]


def taking(local):
    """Output in which eth0's one address that qualifies is the raw JSON string text local."""
    return b"[" + eth0(addresses=TAKEN[:-1] + b',"local":"' + local + b'"}') + b"]"


def install_ip(body):
    """Replaces the loopback variant's ip utility with a shell script running body."""
    temporary = harness.IP_PATH + ".new"
    if os.path.lexists(temporary):
        os.remove(temporary)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o755)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.replace(temporary, harness.IP_PATH)


class IpChildTest(unittest.TestCase):
    def setUp(self):
        self.stack = Stack().__enter__()
        self.addCleanup(self.stack.__exit__, None, None, None)
        self.stack.write_settings(SETTING)
        self.pid_file = os.path.join(self.stack.directory, "ip.left")
        if os.path.exists(self.pid_file):
            os.remove(self.pid_file)

    def test_a_timeout_kills_what_ip_started(self):
        # The fake leaves a process behind that holds its standard output, then hangs or exits.
        for ending in ("exec sleep 1000", "echo '[]'"):
            with self.subTest(ending=ending):
                install_ip(f"sleep 1000 &\necho $! > '{self.pid_file}'\n{ending}")
                result = harness.run_loopback(["update"])
                with open(self.pid_file, encoding="ascii") as f:
                    left = int(f.read())
                try:
                    self.assertEqual(result.returncode, 1)
                    self.assertRegex(result.stderr,
                                     rb"^" + STAMP + rb"\S*/ip: timed out after 10s(, killed)?\n$")
                    self.assertTrue(wait_for(lambda: ended(left), 10),
                                    f"process {left} that ip started survived")
                finally:
                    if not ended(left):
                        os.kill(left, signal.SIGKILL)

    def test_waiting_on_what_ip_left_holding_its_output_costs_no_cpu(self):
        # ip prints the usual list and exits at once, but what it started holds its output open
        # for a while: the run waits for the end of that output without spinning, then goes on.
        listing = os.path.join(self.stack.directory, "ip.out")
        install_ip(f"sleep {HOLD} &\ncat '{listing}'")
        result, cpu, _, wall = harness.run_measured(["update"], env=harness.clean_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.assertGreaterEqual(wall, HOLD, "the run did not wait for the end of the output")
        self.assertLess(cpu, wall / 10, f"{cpu:.2f} s of CPU in {wall:.2f} s")

    def install_output(self, output, errors=0):
        """Makes ip print output, after errors bytes on its standard error."""
        path = os.path.join(self.stack.directory, "ip.big")
        if not os.path.exists(path):
            self.addCleanup(os.remove, path)
        with open(path, "wb") as f:
            f.write(output)
        install_ip(f"head -c {errors} /dev/zero >&2\nexec cat '{path}'")

    def run_measured(self):
        self.stack.registry.clear()
        result, _, peak, _ = harness.run_measured(["update"], env=harness.clean_env(),
                                                  address_space=ADDRESS_SPACE)
        return result, peak

    def sent_ipv6(self):
        (request,) = self.stack.registry.requests
        return json.loads(request.body)["ipv6"]

    def test_the_worst_output_within_the_cap_keeps_the_run_under_64_mib(self):
        if harness.sanitized(harness.LOOPBACK_BIN):
            self.skipTest("memory figures of a sanitized build mean little")
        cases = [(name, lambda make=make: filled(make), 0) for name, make in WORST_OUTPUTS]
        cases.append(("a short output after as much on standard error",
                      lambda: b"[" + eth0() + b"]", CAP))
        for name, output, errors in cases:
            with self.subTest(name):
                self.stack.write_settings(SETTING)
                self.install_output(output(), errors)
                result, peak = self.run_measured()
                self.assertEqual(result.returncode, 0, result.stderr[-300:])
                self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
                self.assertEqual(self.sent_ipv6(), "2001:db8::1")
                self.assertLess(peak, PEAK_BOUND_KIB, f"{peak} KiB")

    def test_an_address_is_taken_up_to_64_kib_and_a_longer_one_is_fatal(self):
        sanitized = harness.sanitized(harness.LOOPBACK_BIN)
        cases = [
            ("the longest", b"a" * LONGEST_ADDRESS, "a" * LONGEST_ADDRESS),
            ("bytes that are not UTF-8, each read as three", b"\x80" * (LONGEST_ADDRESS // 3),
             "\ufffd" * (LONGEST_ADDRESS // 3)),
            ("one byte longer", b"a" * (LONGEST_ADDRESS + 1), None),
            ("longer as read", b"\x80" * (LONGEST_ADDRESS // 3 + 1), None),
            ("nearly as long as the whole output may be", b"a" * (CAP - 1024), None),
        ]
        for name, local, taken in cases:
            with self.subTest(name):
                self.stack.write_settings(SETTING)
                self.install_output(taking(local))
                result, peak = self.run_measured()
                if taken is not None:
                    self.assertEqual(result.returncode, 0, result.stderr[-300:])
                    self.assertEqual(self.sent_ipv6(), taken)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertRegex(result.stderr,
                                     rb"^" + STAMP + re.escape(harness.IP_PATH.encode()) +
                                     rb": address too long \(over 64 KiB\)\n$")
                    self.assertEqual(self.stack.registry.requests, [], "nothing may be sent")
                if not sanitized:
                    self.assertLess(peak, PEAK_BOUND_KIB, f"{peak} KiB")

    def test_output_over_64_mib_is_fatal(self):
        install_ip("head -c 67108865 /dev/zero\nexec sleep 1000")
        result = harness.run_loopback(["update"])
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr,
                         rb"^" + STAMP + re.escape(harness.IP_PATH.encode()) +
                         rb": output too large \(over 64 MiB\), killed\n$")
        self.assertEqual(self.stack.registry.requests, [], "nothing may be sent")


if __name__ == "__main__":
    unittest.main()
