"""A reader of the program's output that goes away: the output is lost, nothing else.

`dynamicdns version | true` ends with status 0 (not killed by SIGPIPE), and a daemon whose
standard output and error readers are gone keeps registering and saving the settings file.
"""
import os
import subprocess
import unittest

import harness
from registry import Reply
from daemon import wait_for
from stack import SETTING, Stack, setting_bytes

BOUND = 30  # seconds; generous for anything a 1-second daemon should do in a few ticks


def closed_pipe():
    """The write end of a pipe whose read end is already closed."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


class OneShotTest(unittest.TestCase):
    def run_into(self, args, stdout, stderr):
        proc = subprocess.run([harness.BIN, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=stderr, timeout=30, check=False)
        return proc.returncode

    def test_commands_end_with_their_own_status_when_nobody_reads(self):
        # (what, arguments, status): version writes its start-up line, a bad command its error.
        cases = [("version", ["version"], 0), ("help", ["--help"], 0),
                 ("unknown command", ["nosuch"], 1)]
        for what, args, status in cases:
            for stream in ("stdout", "stderr", "both"):
                with self.subTest(what=what, closed=stream):
                    out = closed_pipe() if stream in ("stdout", "both") else subprocess.DEVNULL
                    err = closed_pipe() if stream in ("stderr", "both") else subprocess.DEVNULL
                    try:
                        self.assertEqual(self.run_into(args, out, err), status)
                    finally:
                        for fd in (out, err):
                            if fd != subprocess.DEVNULL:
                                os.close(fd)


class DaemonTest(unittest.TestCase):
    def setUp(self):
        self.stack = Stack(origin="198.51.100.1").__enter__()
        self.addCleanup(self.stack.__exit__, None, None, None)
        self.stack.write_settings(SETTING)

    def registered(self, origin):
        expected = setting_bytes({**SETTING, "ipv4": origin})
        return lambda: self.stack.read_settings() == expected

    def test_daemon_keeps_registering_after_its_readers_went_away(self):
        proc = subprocess.Popen([harness.LOOPBACK_BIN, "daemon", "1"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=harness.clean_env())
        self.addCleanup(proc.wait, BOUND)
        self.addCleanup(proc.kill)
        self.assertTrue(wait_for(self.registered("198.51.100.1")), "first registration")
        proc.stdout.close()
        proc.stderr.close()

        # A rejected request: its reply goes to the closed standard output and its log line to
        # the closed standard error; the address stays unsaved, so the next ticks try again.
        self.stack.registry.default = Reply(500, b"busy")
        self.stack.registry.clear()
        self.stack.set_origin("198.51.100.2")
        self.assertTrue(wait_for(lambda: len(self.stack.registry.requests) >= 2),
                        "requests after the readers went away")
        self.assertIsNone(proc.poll(), "the daemon ended")

        self.stack.registry.default = Reply()
        self.assertTrue(wait_for(self.registered("198.51.100.2")), "registration after recovery")
        self.stack.set_origin("198.51.100.3")
        self.assertTrue(wait_for(self.registered("198.51.100.3")), "a later registration")
        self.assertIsNone(proc.poll(), "the daemon ended")


if __name__ == "__main__":
    unittest.main()
