"""The world each end-to-end script runs in: scripts/isolated gives it a network namespace and a
loopback folder of its own, so that two scripts use the same ports and the same settings path at
the same time without seeing each other's files or servers."""
import os
import subprocess
import sys
import unittest

import harness

ISOLATED = os.path.join(harness.SOURCE_DIR, "scripts", "isolated")

# One side: finds the loopback folder empty, writes its name into the settings file, serves its
# name on the echo port, and once both sides are up asks that port who answers and reads the
# settings file back. Neither side ends before both have looked.
SIDE = r"""
import os, socket, sys
from daemon import wait_for
name, rendezvous, folder, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def wait_for_sides(count):
    if not wait_for(lambda: len(os.listdir(rendezvous)) >= count, 60):
        sys.exit(f"{name}: the other side never came")

found = sorted(os.listdir(folder))
settings = os.path.join(folder, "setting.json")
with open(settings, "w") as f:
    f.write(name)
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen()
open(os.path.join(rendezvous, name + ".up"), "w").close()
wait_for_sides(2)
client = socket.create_connection(("127.0.0.1", port), timeout=10)
connection, _ = server.accept()
connection.sendall(name.encode())
heard = client.recv(100).decode()
with open(settings) as f:
    stored = f.read()
print(f"found={found} settings={stored} server={heard}")
open(os.path.join(rendezvous, name + ".done"), "w").close()
wait_for_sides(4)
"""


class SideBySideTest(unittest.TestCase):
    def test_two_scripts_share_ports_and_folder_without_meeting(self):
        folder = harness.LOOPBACK_DIR
        probe = subprocess.run([ISOLATED, "--probe", "--private", folder], timeout=30)
        if probe.returncode != 0:
            self.skipTest("no namespaces can be made here")
        rendezvous = harness.temporary_folder(self.addCleanup)
        sides = {
            name: subprocess.Popen(
                [ISOLATED, "--private", folder, sys.executable, "-c", SIDE, name, rendezvous,
                 folder, str(harness.ECHO_PORT)],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            for name in ("left", "right")
        }
        for name, side in sides.items():
            with self.subTest(side=name):
                out, err = side.communicate(timeout=120)
                self.assertEqual((side.returncode, out.decode(), err.decode()),
                                 (0, f"found=[] settings={name} server={name}\n", ""))


if __name__ == "__main__":
    unittest.main()
