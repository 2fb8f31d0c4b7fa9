"""The network module (libcurl and OpenSSL) is loaded only by a run that sends something, found
beside the program, and its absence or breakage is a fatal log line naming its path."""
import os
import re
import shutil
import unittest

import harness
import stack
from harness import LOG_PREFIX, NO_INTERFACE, STARTUP

ORIGIN = "198.51.100.23"
SETTING = {"enabled": True, "enabledIPv4": True, "enabledIPv6": True, "name": "home",
           "domain": "example.net", "interface": "eth0", "ipv4": "203.0.113.7", "ipv6": ""}
# What sends nothing: it must behave the same whether or not the module can be loaded.
SENDS_NOTHING = (["version"], ["--help"], ["__complete", ""], ["completion", "bash"],
                 ["no-such-command"], ["daemon", "x"])


def loaded_objects(args, binary):
    """The shared objects the dynamic loader maps for one run (its LD_DEBUG trace)."""
    env = {**harness.clean_env(), "LD_DEBUG": "files"}
    result = harness.run(args, binary=binary, env=env)
    return set(re.findall(r"file=(\S+)\s+\[0\];\s+(?:needed|dynamically loaded) by",
                          result.stderr.decode(errors="replace")))


class LoadedOnlyToSendTest(unittest.TestCase):
    def setUp(self):
        self.stack = stack.start(self.addCleanup, origin=ORIGIN)

    def test_only_runs_that_send_map_the_module_and_libcurl(self):
        network = ("dynamicdns-net.so", "libcurl.so.4")
        self.stack.remove_settings()  # `update` stops at the missing interface: it sends nothing
        for args in (*SENDS_NOTHING, ["update"]):
            with self.subTest(args=args):
                objects = {os.path.basename(name) for name in
                           loaded_objects(args, harness.LOOPBACK_BIN)}
                self.assertTrue(objects, "the loader's trace was read")
                self.assertEqual(objects & set(network), set())
        self.stack.write_settings(SETTING)
        for args in (["ipv4"], ["update"]):
            with self.subTest(args=args):
                objects = loaded_objects(args, harness.LOOPBACK_BIN)
                self.assertIn(os.path.join(os.path.dirname(harness.BIN),
                                           harness.net_module_folder(), harness.NET_MODULE),
                              objects)
                self.assertIn("libcurl.so.4", {os.path.basename(name) for name in objects})


class CopyWithoutModuleTest(unittest.TestCase):
    """A copy of the loopback variant in a folder of its own, with no module beside it."""

    def setUp(self):
        # The one place the program knows besides its own path: the package's module.
        installed = os.path.join("/usr", harness.net_module_folder(), harness.NET_MODULE)
        if os.path.exists(installed):
            self.skipTest(f"a module is installed at {installed}, which the copy would load")
        self.stack = stack.start(self.addCleanup, origin=ORIGIN)
        root = harness.temporary_folder(self.addCleanup)
        self.program = os.path.join(root, "bin", "dynamicdns-loopback")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy2(harness.LOOPBACK_BIN, self.program)
        self.module = os.path.join(root, harness.net_module_folder(), harness.NET_MODULE)

    def run_copy(self, args):
        return harness.run(args, binary=self.program, env=harness.clean_env())

    def assert_fatal(self, args, reason):
        result = self.run_copy(args)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, STARTUP)
        self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(
            f"cannot load the network module {self.module}: {reason}") + "\n$")

    def test_what_sends_nothing_is_unchanged(self):
        self.stack.remove_settings()
        for args in (*SENDS_NOTHING, ["update"]):
            with self.subTest(args=args):
                copy = self.run_copy(args)
                built = harness.run(args, binary=harness.LOOPBACK_BIN, env=harness.clean_env())
                self.assertEqual((copy.returncode, copy.stdout, copy.stderr),
                                 (built.returncode, built.stdout, built.stderr))
        self.assertEqual(self.run_copy(["update"]).stdout, STARTUP + NO_INTERFACE)

    def test_a_missing_module_is_fatal_before_any_request(self):
        self.stack.write_settings(SETTING)
        for args in (["ipv4"], ["update"]):
            with self.subTest(args=args):
                self.assert_fatal(args, "No such file or directory")
        self.assertEqual(self.stack.echo_requests(), 0)
        self.assertEqual(self.stack.registry.requests, [])
        self.assertEqual(self.stack.ip_calls(), [])

    def test_a_broken_module_is_fatal_and_named(self):
        self.stack.write_settings(SETTING)
        os.makedirs(os.path.dirname(self.module))
        harness.write_bytes(self.module, b"not a shared object\n")
        result = self.run_copy(["update"])
        self.assertEqual((result.returncode, result.stdout), (1, STARTUP))
        self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(
            f"cannot load the network module {self.module}: ") + r"\S[^\n]*\n$")
        # The module built with the program, put in its place, is found and used.
        shutil.copy2(os.path.join(os.path.dirname(harness.BIN), harness.net_module_folder(),
                                  harness.NET_MODULE), self.module)
        result = self.run_copy(["ipv4"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, STARTUP + harness.ipv4_line(ORIGIN.encode()))


if __name__ == "__main__":
    unittest.main()
