"""The network module (libcurl and OpenSSL) is loaded only by a run that sends something, found
beside the program, and its absence or breakage is a fatal log line naming its path. Only a module
that no account but root and the program's own can change is loaded."""
import os
import re
import shutil
import subprocess
import sys
import unittest

import harness
import stack
from harness import LOG_PREFIX, NO_INTERFACE, STARTUP

ORIGIN = "198.51.100.23"
SETTING = {**stack.SETTING, "ipv6": ""}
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
                self.assertIn(harness.built_net_module(), objects)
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
        shutil.copy2(harness.built_net_module(), self.module)
        result = self.run_copy(["ipv4"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, STARTUP + harness.ipv4_line(ORIGIN.encode()))


NOBODY = 65534
MARKER = "DYNAMICDNS_PLANTED_MARKER"
WRITABLE = "is writable by other accounts"
OWNED = "is owned by another account"


def as_account(uid, command):
    """command as run by the account uid (its own group, no other groups)."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--", *command]


class TrustTest(unittest.TestCase):
    """Copies of the loopback variant and the module in layouts of their own, run as root."""

    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root, to hand files to another account, and setpriv")
        self.stack = stack.start(self.addCleanup, origin=ORIGIN)
        self.root = harness.temporary_folder(self.addCleanup)
        os.chmod(self.root, 0o755)
        self.marker = os.path.join(harness.temporary_folder(self.addCleanup), "planted-code-ran")

    @staticmethod
    def place(source, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy2(source, path)
        return path

    def run_ipv4(self, program, uid=None):
        command = [program, "ipv4"]
        return subprocess.run(as_account(uid, command) if uid is not None else command,
                              capture_output=True, timeout=30, stdin=subprocess.DEVNULL,
                              env={**harness.clean_env(), MARKER: self.marker})

    def assert_loaded(self, result):
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, STARTUP + harness.ipv4_line(ORIGIN.encode()))

    def assert_refused(self, result, module, reason):
        self.assertEqual((result.returncode, result.stdout), (1, STARTUP))
        self.assertRegex(result.stderr.decode(), "^" + LOG_PREFIX + re.escape(
            f"cannot load the network module {module}: {reason}") + "\n$")


class PlantedBesideBuildTreeTest(TrustTest):
    """A build tree in a folder that everyone may write (root's, with the sticky bit, like the
    temporary folder), and a library that another account planted beside it where an installed
    program would look: <build>/../<libdir>/dynamicdns."""

    def setUp(self):
        super().setUp()
        os.chmod(self.root, 0o1777)
        build = os.path.join(self.root, "build")
        # The loopback variant stands at the top of the build tree, where `dynamicdns` is built.
        self.program = self.place(harness.LOOPBACK_BIN, os.path.join(build, "dynamicdns-loopback"))
        self.own = self.place(harness.built_net_module(),
                              os.path.join(build, harness.net_module_folder(), harness.NET_MODULE))
        self.planted = os.path.join(self.root, harness.net_module_folder(), harness.NET_MODULE)
        subprocess.run(as_account(NOBODY, [
            "sh", "-c", 'mkdir -p "${1%/*}" && cp "$2" "$1"', "plant", self.planted,
            harness.PLANTED_MODULE]), check=True, timeout=30)

    def test_the_planted_library_would_leave_its_marker(self):
        """The marker means something: loading the planted library writes it."""
        subprocess.run([sys.executable, "-c", "import ctypes, sys; ctypes.CDLL(sys.argv[1])",
                        self.planted], check=True, timeout=30,
                       env={**harness.clean_env(), MARKER: self.marker})
        self.assertTrue(os.path.exists(self.marker))

    def test_the_build_trees_own_module_is_taken_and_the_planted_one_never_runs(self):
        self.assert_loaded(self.run_ipv4(self.program))
        self.assertFalse(os.path.exists(self.marker), "the planted library's code ran")
        # Without a module of its own the build's program comes to the planted one and refuses
        # it: it belongs to another account, as does the folder it was planted in.
        os.remove(self.own)
        first_folder = os.path.join(self.root, harness.net_module_folder().split(os.sep)[0])
        self.assert_refused(self.run_ipv4(self.program), self.planted, f"{first_folder} {OWNED}")
        self.assertFalse(os.path.exists(self.marker), "the planted library's code ran")
        self.assertEqual(self.stack.echo_requests(), 1)


class ChangeableModuleTest(TrustTest):
    """An installed layout (<prefix>/bin and <prefix>/<libdir>/dynamicdns) in which the module,
    or a folder on its path, can or cannot be changed by an account other than root and the one
    running the program."""

    def layout(self, name):
        prefix = os.path.join(self.root, name)
        program = self.place(harness.LOOPBACK_BIN,
                             os.path.join(prefix, "bin", "dynamicdns-loopback"))
        module = self.place(harness.built_net_module(),
                            os.path.join(prefix, harness.net_module_folder(), harness.NET_MODULE))
        return prefix, program, module

    def test_only_what_root_or_the_running_account_alone_can_change_is_loaded(self):
        elsewhere = os.path.join(self.root, "elsewhere")

        def link_to_open_folder(prefix, module):
            # The module's folder is a link to a folder that others may write.
            folder = os.path.dirname(module)
            os.makedirs(elsewhere)
            os.chmod(elsewhere, 0o777)
            shutil.move(folder, elsewhere)
            os.symlink(os.path.join(elsewhere, os.path.basename(folder)), folder)
            return elsewhere

        # (case, change made to the layout: returns the path refused or None, the account
        # running the program, the reason)
        cases = (
            ("as installed", lambda prefix, module: None, None, None),
            ("group may write the module",
             lambda prefix, module: os.chmod(module, 0o775) or module, None, WRITABLE),
            ("others may write the module",
             lambda prefix, module: os.chmod(module, 0o757) or module, None, WRITABLE),
            ("the module is another account's",
             lambda prefix, module: os.chown(module, NOBODY, NOBODY) or module, None, OWNED),
            ("others may write the module's folder",
             lambda prefix, module: os.chmod(os.path.dirname(module), 0o777)
             or os.path.dirname(module), None, WRITABLE),
            ("the group may write a folder above",
             lambda prefix, module: os.chmod(os.path.join(prefix, "lib"), 0o775)
             or os.path.join(prefix, "lib"), None, WRITABLE),
            ("the prefix is another account's",
             lambda prefix, module: os.chown(prefix, NOBODY, NOBODY) or prefix, None, OWNED),
            ("a sticky folder everyone may write, of another account",
             lambda prefix, module: os.chown(prefix, NOBODY, NOBODY)
             or os.chmod(prefix, 0o1777) or prefix, None, OWNED),
            ("a sticky folder everyone may write, of root",
             lambda prefix, module: os.chmod(prefix, 0o1777), None, None),
            ("a link to a folder others may write", link_to_open_folder, None, WRITABLE),
            ("the running account's own module",
             lambda prefix, module: os.chown(module, NOBODY, NOBODY), NOBODY, None),
        )
        for number, (case, change, uid, reason) in enumerate(cases):
            with self.subTest(case=case):
                prefix, program, module = self.layout(str(number))
                refused = change(prefix, module)
                requests = self.stack.echo_requests()
                result = self.run_ipv4(program, uid)
                if reason is None:
                    self.assert_loaded(result)
                else:
                    self.assert_refused(result, module, f"{refused} {reason}")
                    self.assertEqual(self.stack.echo_requests(), requests)


if __name__ == "__main__":
    unittest.main()
