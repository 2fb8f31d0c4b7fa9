"""The real program under valgrind's memcheck: `ipv4`, a forced `update` and a few `daemon 1`
ticks against the loopback services, with no memory error and nothing definitely lost."""
import os
import re
import shutil
import signal
import subprocess
import threading
import unittest

import harness
import stack
from harness import UNCHANGED
from daemon import wait_for
from stack import start

BOUND = 180  # seconds; valgrind makes the program some twenty times slower
SETTING = {**stack.SETTING, "domainList": ["example.net"]}
MEMCHECK = ["valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
            "--errors-for-leak-kinds=definite", "--num-callers=30"]


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
@unittest.skipIf(harness.LOOPBACK_BIN and harness.sanitized(harness.LOOPBACK_BIN),
                 "a sanitizer build cannot run under valgrind")
class ValgrindTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin="198.51.100.23")
        self.stack.write_settings(SETTING)
        self.logs = harness.temporary_folder(self.addCleanup, "dynamicdns-valgrind-")

    def start(self, *args):
        log = os.path.join(self.logs, f"{args[0]}.log")
        proc = subprocess.Popen([*MEMCHECK, f"--log-file={log}", harness.LOOPBACK_BIN, *args],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=harness.clean_env())
        return proc, log

    def assert_clean(self, log):
        with open(log, encoding="utf-8", errors="replace") as f:
            report = f.read()
        self.assertRegex(report, r"ERROR SUMMARY: 0 errors from 0 contexts", report[-4000:])
        lost = re.search(r"definitely lost: ([\d,]+) bytes", report)
        self.assertTrue(lost is None or lost.group(1) == "0", report[-4000:])

    def test_ipv4_and_forced_update(self):
        for args, expected in ((["ipv4"], b'\n{"code": 0,"msg":  "", "data":"198.51.100.23"}'),
                               (["update"], b'\n{"code":0,"msg":"registered"}\n')):
            with self.subTest(args[0]):
                proc, log = self.start(*args)
                out, err = proc.communicate(timeout=BOUND)
                self.assertEqual((proc.returncode, out, err), (0, expected, b""))
                self.assert_clean(log)
        self.assertEqual(len(self.stack.registry.requests), 1)

    def test_daemon_ticks(self):
        proc, log = self.start("daemon", "1")
        out = bytearray()
        reader = threading.Thread(target=self.collect, args=(proc.stdout, out), daemon=True)
        reader.start()
        try:
            # One registration, then ticks with nothing to do.
            wait_for(lambda: out.count(UNCHANGED) >= 3 or proc.poll() is not None, BOUND)
            self.assertGreaterEqual(out.count(UNCHANGED), 3, bytes(out))
            self.assertEqual(len(self.stack.registry.requests), 1)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=BOUND)
            reader.join(timeout=BOUND)
        self.assertEqual(proc.stderr.read(), b"")
        self.assert_clean(log)

    @staticmethod
    def collect(stream, into):
        while chunk := os.read(stream.fileno(), 65536):
            into.extend(chunk)


if __name__ == "__main__":
    unittest.main()
