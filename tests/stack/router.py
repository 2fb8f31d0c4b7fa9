"""A router for the tests and the benchmark of the IPv4 source: a network namespace of its own
behind a veth pair, with the host's default route through it, where miniupnpd (the real NAT-PMP
gateway) or the stand-in of natpmp.py runs. Make it only inside a namespace of the caller's own
(scripts/isolated): it adds interfaces and a default route.
"""
import json
import os
import shutil
import subprocess
import tempfile

import harness
from daemon import wait_for
from stack import STACK_DIR

HOST = "192.168.7.2"
GATEWAY = "192.168.7.1"
IMPOSTOR = "192.168.7.3"  # another address on the router's side of the link
NATPMP = os.path.join(STACK_DIR, "natpmp.py")


def answer(external, result=0):
    """The hexadecimal bytes of a gateway's answer: version 0, opcode 128, result, epoch 7."""
    return "0080" + f"{result:04x}" + "00000007" + "".join(f"{int(b):02x}"
                                                           for b in external.split("."))


class Router:
    """A network namespace behind the veth pair dyg0 (here, HOST) and dyr0 (there, GATEWAY and
    IMPOSTOR), with an outside interface dyx0 and the host's default route through it. Runs
    miniupnpd or the NAT-PMP stand-in there; everything stops at the test's cleanup."""

    def __init__(self, test):
        """`test` (a TestCase, or anything with addCleanup, assertTrue, assertEqual and
        skipTest) stops what the router started."""
        self.test = test
        self.folder = tempfile.mkdtemp(prefix="dynamicdns-router-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        own = os.readlink("/proc/self/ns/net")
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "3600"],
                                       stdin=subprocess.DEVNULL)
        test.addCleanup(self._end, self.holder)
        self.namespace = f"/proc/{self.holder.pid}/ns/net"
        test.assertTrue(wait_for(lambda: os.readlink(self.namespace) != own, 10))
        test.addCleanup(harness.remove_interface, "dyg0")
        if harness.ip("link", "add", "dyg0", "type", "veth", "peer", "name", "dyr0", "netns",
                      str(self.holder.pid), check=False).returncode != 0:
            test.skipTest("the kernel adds no veth interface here")
        harness.ip("address", "add", f"{HOST}/24", "dev", "dyg0")
        harness.ip("link", "set", "dyg0", "up")
        self.ip("link", "set", "lo", "up")
        self.ip("address", "add", f"{GATEWAY}/24", "dev", "dyr0")
        self.ip("address", "add", f"{IMPOSTOR}/24", "dev", "dyr0")
        self.ip("link", "set", "dyr0", "up")
        self.ip("link", "add", "dyx0", "type", "veth", "peer", "name", "dyx1")
        self.ip("link", "set", "dyx1", "up")
        self.ip("link", "set", "dyx0", "up")
        harness.ip("route", "add", "default", "via", GATEWAY)
        self.outside = None
        self.miniupnpd = None
        self.standin = None

    @staticmethod
    def _end(process):
        if process.poll() is None:
            process.kill()
        process.wait(timeout=30)

    def command(self, *argv):
        return ["nsenter", f"--net={self.namespace}", *argv]

    def ip(self, *args):
        subprocess.run(self.command(harness.ip_utility(), *args), check=True, timeout=30,
                       capture_output=True)

    def set_outside(self, address):
        if self.outside:
            self.ip("address", "del", f"{self.outside}/24", "dev", "dyx0")
        self.ip("address", "add", f"{address}/24", "dev", "dyx0")
        self.outside = address

    def start_miniupnpd(self, outside):
        """miniupnpd with NAT-PMP only, its outside interface holding `outside`."""
        self.set_outside(outside)
        config = os.path.join(self.folder, "miniupnpd.conf")
        with open(config, "w", encoding="ascii") as f:
            f.write("ext_ifname=dyx0\nlistening_ip=dyr0\nenable_natpmp=yes\nenable_upnp=no\n"
                    "secure_mode=yes\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6b3d1b7e\n"
                    "allow 1024-65535 192.168.7.0/24 1024-65535\n"
                    "deny 0-65535 0.0.0.0/0 0-65535\n")
        self.log = os.path.join(self.folder, "miniupnpd.log")
        with open(self.log, "wb") as log:
            # A pid file of its own: with the machine's (in /run), a miniupnpd that another test
            # runs side by side makes this one refuse to start ("already running").
            pid_file = os.path.join(self.folder, "miniupnpd.pid")
            self.miniupnpd = subprocess.Popen(self.command("miniupnpd", "-f", config, "-d", "-P",
                                                           pid_file),
                                              stdin=subprocess.DEVNULL, stdout=log,
                                              stderr=subprocess.STDOUT)
        self.test.addCleanup(self._end, self.miniupnpd)
        self.test.assertTrue(wait_for(lambda: "Listening for NAT-PMP" in self.miniupnpd_log(),
                                      10), self.miniupnpd_log())

    def miniupnpd_log(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop_miniupnpd(self):
        self._end(self.miniupnpd)

    def start_standin(self, datagrams):
        """The stand-in on GATEWAY's port 5351, answering each request with `datagrams`."""
        self.control = os.path.join(self.folder, "control.json")
        self.requests_log = os.path.join(self.folder, "requests")
        open(self.requests_log, "w", encoding="ascii").close()
        self.answer_with(datagrams)
        self.standin = subprocess.Popen(
            self.command("python3", NATPMP, "serve", GATEWAY, self.control, self.requests_log),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.test.addCleanup(self._end, self.standin)
        self.test.assertEqual(self.standin.stdout.readline(), b"ready\n")

    def answer_with(self, datagrams):
        with open(self.control + ".new", "w", encoding="ascii") as f:
            json.dump(datagrams, f)
        os.replace(self.control + ".new", self.control)

    def requests(self):
        with open(self.requests_log, encoding="ascii") as f:
            return f.read().split()

    def announce(self, sender, external=None, data=None):
        """Multicasts, from `sender`, NAT-PMP's announcement of `external`, or the bytes `data`
        (hexadecimal)."""
        data = data or answer(external)
        subprocess.run(self.command("python3", NATPMP, "announce", sender, data), check=True,
                       timeout=30)
