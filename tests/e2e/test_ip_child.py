"""The `ip` child of a run: what it starts dies with it on a timeout, waiting on what it started
costs no CPU, and too much output from it ends the run with one fatal log line."""
import os
import re
import signal
import time
import unittest

import harness
from harness import LOG_PREFIX, STARTUP
from registry import DEFAULT_BODY
from stack import Stack

SETTING = {
    "enabled": True, "enabledIPv4": True, "enabledIPv6": True, "name": "home",
    "domain": "example.net", "interface": "eth0", "ipv6": "2001:db8:1::1",
    "ipv4": "203.0.113.7", "license": "L", "sn": "S",
}
STAMP = LOG_PREFIX.encode()
# Seconds for which a process that ip started keeps its output open after ip has exited.
HOLD = 3


def install_ip(body):
    """Replaces the loopback variant's ip utility with a shell script running body."""
    temporary = harness.IP_PATH + ".new"
    if os.path.lexists(temporary):
        os.remove(temporary)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o755)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.replace(temporary, harness.IP_PATH)


def dead(pid):
    """Whether pid is gone, or a zombie waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            stat = f.read()
    except FileNotFoundError:
        return True
    return stat[stat.rindex(")") + 2] == "Z"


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
                    deadline = time.monotonic() + 10
                    while not dead(left) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertTrue(dead(left), f"process {left} that ip started survived")
                finally:
                    if not dead(left):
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
