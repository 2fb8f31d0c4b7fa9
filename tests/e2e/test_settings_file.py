"""The settings file as real hosts leave it: a FIFO or a link where a file should be, a link
swapped during the run, a file too large to read, an edit by the host's configuration component
while the registration is under way, a folder the program may not write (on a full file system
too), and a file whose owner the program may not keep. Each run ends in bounded time and never writes where it should not."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness
import stack
from harness import LOG_PREFIX, STARTUP
from daemon import CHILD_PERIOD, Daemon, wait_for
from registry import DEFAULT_BODY
from stack import Stack, setting_bytes

BOUND = 30  # seconds: a run that blocks on a FIFO would never end
LINE_2010 = '{"code": 2010,"msg":  "未设置网卡"}\n'.encode()
STAMP = LOG_PREFIX.encode()
SETTING = {**stack.SETTING, "domainList": ["example.net"], "license": "L-1"}
ORIGIN = "198.51.100.23"
SAVED = setting_bytes({**SETTING, "ipv4": ORIGIN})
GOOD = json.dumps(SETTING).encode()
LIMIT = 1 << 20
PEAK_BOUND_KIB = 64 << 10
NO_CAPABILITIES = ["setpriv", "--inh-caps=-all", "--bounding-set=-all"]


def padded(member_text):
    """The good settings with one more member, its raw JSON text filling the file to the limit."""
    head = GOOD[:-1] + b', "x": '
    return head + member_text(LIMIT - len(head) - 1) + b"}"


# The worst files of at most 1 MiB for the decoder's memory, each read in full.
WORST_FILES = [
    ("an unknown member holding a huge array of small values",
     padded(lambda room: b"[" + b"0," * ((room - 3) // 2) + b"0]")),
    ("an unknown member holding a huge array of empty objects",
     padded(lambda room: b"[" + b"{}," * ((room - 4) // 3) + b"{}]")),
    ("an unknown member nested deeply", padded(lambda room: b"[" * 900 + b"]" * 900 + b" " *
                                         (room - 1800))),
    ("a domain list of empty texts",
     GOOD[:-1].replace(b'"domainList": ["example.net"]', b'"domainList": [' +
                       b'"",' * ((LIMIT - len(GOOD) - 2) // 3) + b'""]') + b"}"),
]


def peak_kib(args):
    """Runs args to their end; returns the peak resident memory of the child in KiB."""
    measure = ("import resource, subprocess, sys\n"
               "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
               "stderr=subprocess.DEVNULL, timeout=60)\n"
               "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", measure, *args], stdout=subprocess.PIPE,
                         timeout=90, env=harness.clean_env(), check=True)
    return int(out.stdout)


class SettingsFileTest(unittest.TestCase):
    def setUp(self):
        self.stack = Stack(origin=ORIGIN).__enter__()
        self.addCleanup(self.stack.__exit__, None, None, None)
        self.directory = self.stack.directory
        self.path = self.stack.settings_path
        self.clear_beside()
        self.addCleanup(self.clear_beside)

    def clear_beside(self):
        """Removes what a test put in place of or beside the settings file."""
        for name in (".setting.json.tmp", ".setting.json.lock", "setting.json", "a", "b", "ro",
                     "old.json", "after.json"):
            target = os.path.join(self.directory, name)
            if os.path.isdir(target) and not os.path.islink(target):
                os.chmod(target, 0o755)
                shutil.rmtree(target)
            elif os.path.lexists(target):
                os.remove(target)

    def write(self, path, content):
        with open(path, "wb") as f:
            f.write(content)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def run_update(self, prefix=()):
        env = harness.clean_env()
        return subprocess.run([*prefix, harness.LOOPBACK_BIN, "update"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=BOUND,
                              env=harness.without_leak_checks(env) if prefix else env)

    def assert_log_line(self, stderr, pattern):
        self.assertRegex(stderr, re.compile(b"^" + STAMP + pattern + b"\n$"))

    def test_a_fifo_at_the_settings_path_reads_as_unreadable_without_blocking(self):
        os.mkfifo(self.path)
        result = self.run_update()
        self.assertEqual(result.stdout, STARTUP + LINE_2010)
        self.assert_log_line(result.stderr, rb"settings not read: read \S+/setting\.json: "
                                            rb"not a regular file")
        self.assertEqual(self.stack.registry.requests, [])

    def test_a_fifo_or_link_at_the_temporary_name_is_never_opened(self):
        elsewhere = os.path.join(self.directory, "a")
        for name, make in [("fifo", os.mkfifo),
                           ("link", lambda path: os.symlink(elsewhere, path))]:
            with self.subTest(name):
                self.clear_beside()
                self.write(self.path, GOOD)
                temporary = os.path.join(self.directory, ".setting.json.tmp")
                make(temporary)
                result = self.run_update()
                self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
                self.assert_log_line(result.stderr,
                                     rb"settings not saved: create temporary file "
                                     rb"\S+/\.setting\.json\.tmp: File exists")
                self.assertEqual(self.read(self.path), GOOD)
                self.assertTrue(os.path.lexists(temporary))
                self.assertFalse(os.path.lexists(elsewhere))

    def test_a_link_swapped_during_the_run_does_not_move_the_write(self):
        for folder in ("a", "b"):
            os.mkdir(os.path.join(self.directory, folder))
        first = os.path.join(self.directory, "a", "setting.json")
        second = os.path.join(self.directory, "b", "setting.json")
        self.write(first, GOOD)
        self.write(second, b"the other file")
        os.symlink("a/setting.json", self.path)

        def swap(_request):
            os.symlink("b/setting.json", self.path + ".new")
            os.rename(self.path + ".new", self.path)
        self.stack.registry._on_request = swap
        result = self.run_update()
        self.assertEqual(result.stderr, b"")
        self.assertEqual(self.read(first), SAVED)
        self.assertEqual(self.read(second), b"the other file")
        self.assertEqual(os.readlink(self.path), "b/setting.json")

    def test_a_file_over_one_mebibyte_is_refused_untouched(self):
        content = padded(lambda room: b'"' + b"x" * (room - 2) + b'"')
        for name, size in [("at the limit", LIMIT), ("one byte over", LIMIT + 1)]:
            with self.subTest(name):
                data = content if size == LIMIT else content[:-1] + b" }"
                self.assertEqual(len(data), size)
                self.write(self.path, data)
                self.stack.registry.clear()
                result = self.run_update()
                if size == LIMIT:
                    self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
                    self.assertEqual(self.read(self.path), SAVED)
                    continue
                self.assertEqual(result.stdout, STARTUP + LINE_2010)
                self.assert_log_line(result.stderr, rb"settings not read: read \S+/setting\.json:"
                                                    rb" larger than 1048576 bytes")
                self.assertEqual(self.read(self.path), data)
                self.assertEqual(self.stack.registry.requests, [])

    def test_peak_memory_for_the_worst_files_stays_under_64_mib(self):
        if harness.sanitized(harness.LOOPBACK_BIN):
            self.skipTest("memory figures of a sanitized build mean little")
        for name, content in WORST_FILES:
            with self.subTest(name):
                self.assertLessEqual(len(content), LIMIT)
                self.write(self.path, content)
                self.stack.registry.clear()
                peak = peak_kib([harness.LOOPBACK_BIN, "update"])
                self.assertEqual(len(self.stack.registry.requests), 1)
                self.assertLess(peak, PEAK_BOUND_KIB, f"{name}: {peak} KiB")

    def test_an_edit_made_during_the_registration_is_kept(self):
        self.write(self.path, GOOD)
        edited = {**SETTING, "name": "renamed", "license": "L-2", "domainList": None}

        def edit(_request):
            self.write(self.path, json.dumps(edited).encode())
        self.stack.registry._on_request = edit
        result = self.run_update()
        self.assertEqual(result.stderr, b"")
        (request,) = self.stack.registry.requests
        self.assertEqual(json.loads(request.body)["name"], "home")  # what the run had read
        self.assertEqual(self.read(self.path), setting_bytes({**edited, "ipv4": ORIGIN}))

    def without_capabilities(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run without capabilities")
        return NO_CAPABILITIES

    def test_an_unwritable_folder_with_a_writable_file_is_rewritten_in_place(self):
        prefix = self.without_capabilities()
        target = self.in_place_setup(GOOD)
        folder = os.path.dirname(target)
        result = self.run_update(prefix)
        self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
        self.assert_log_line(result.stderr,
                             rb"settings saved, rewritten in place, not atomically: create "
                             rb"temporary file \S+/ro/\.setting\.json\.tmp: Permission denied")
        self.assertEqual(self.read(target), SAVED)
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
        self.assertEqual(os.listdir(folder), ["setting.json"])

    def test_an_in_place_rewrite_on_a_full_file_system_keeps_the_old_file_whole(self):
        prefix = self.without_capabilities()
        if shutil.which("unshare") is None:
            self.skipTest("needs unshare to mount a small file system of its own")
        page = os.sysconf("SC_PAGESIZE")
        # Compact, the old file fits in one page; written back one member a line, it needs two.
        hosts = []
        while True:
            listed = {**SETTING, "domainList": hosts}
            old = json.dumps(listed, separators=(",", ":")).encode()
            if len(setting_bytes({**listed, "ipv4": ORIGIN})) > page:
                break
            hosts.append(f"host{len(hosts)}.example.net")
        self.assertLess(len(old), page)
        folder = os.path.join(self.directory, "ro")
        os.mkdir(folder)
        os.symlink("ro/setting.json", self.path)
        self.write(os.path.join(self.directory, "old.json"), old)
        after = os.path.join(self.directory, "after.json")
        # In a mount namespace of its own: a file system of four pages holding the settings file,
        # filled up, in a folder the program may not write; the file's bytes are copied out
        # after the run, before the file system goes with the namespace.
        script = ('set -eu; folder=$1 old=$2 after=$3 size=$4; shift 4\n'
                  'mount -t tmpfs -o "size=$size,mode=0755" tmpfs "$folder"\n'
                  'cp "$old" "$folder/setting.json"; chmod 0640 "$folder/setting.json"\n'
                  'dd if=/dev/zero of="$folder/fill" bs=4096 2>/dev/null || true\n'
                  'chmod 0555 "$folder"\n'
                  'status=0; "$@" || status=$?\n'
                  'cp "$folder/setting.json" "$after"; exit "$status"\n')
        result = self.run_update(["unshare", "--mount", "sh", "-c", script, "sh", folder,
                                  os.path.join(self.directory, "old.json"), after, str(4 * page),
                                  *prefix])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
        self.assert_log_line(result.stderr, rb"settings not saved: reserve space for "
                                            rb"\S+/ro/setting\.json: No space left on device")
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.assertEqual(self.read(after), old)

    def in_place_setup(self, old):
        """The settings file, holding `old`, in a folder the program may not write, so that it
        is rewritten in place; returns the file's path."""
        folder = os.path.join(self.directory, "ro")
        os.mkdir(folder)
        target = os.path.join(folder, "setting.json")
        self.write(target, old)
        os.chmod(target, 0o640)
        os.chmod(folder, 0o555)
        os.symlink("ro/setting.json", self.path)
        return target

    def pwrite_env(self, how):
        """The environment of a run whose pwrite(2) calls behave as `how` says
        (fixtures/interpose/pwrite.c)."""
        library = os.environ.get("DYNAMICDNS_PWRITE_LIBRARY", "")
        if not library:
            self.skipTest("the pwrite stand-in is not built")
        env = harness.without_leak_checks(harness.clean_env())
        env["LD_PRELOAD"] = library
        env["DYNAMICDNS_PWRITE"] = how
        return env

    def test_a_failed_in_place_write_puts_the_old_file_back(self):
        prefix = self.without_capabilities()
        # Compact, the old file is shorter than the new one: the space reserved for the new
        # content grows it.
        old = json.dumps(SETTING, separators=(",", ":")).encode()
        self.assertLess(len(old), len(SAVED))
        for error, reason in ((5, "Input/output error"), (28, "No space left on device")):
            with self.subTest(reason):
                self.clear_beside()
                target = self.in_place_setup(old)
                result = subprocess.run([*prefix, harness.LOOPBACK_BIN, "update"],
                                        capture_output=True, stdin=subprocess.DEVNULL,
                                        timeout=BOUND, env=self.pwrite_env(f"fail:{error}"))
                self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
                self.assert_log_line(result.stderr, b"settings not saved: write \\S+/ro/"
                                                    b"setting\\.json: " + reason.encode())
                self.assertEqual(self.read(target), old)

    def test_a_stop_during_an_in_place_rewrite_leaves_the_file_whole(self):
        prefix = self.without_capabilities()
        # The old file is longer than the new content: cut off before its end, it would keep
        # its old tail after the new bytes.
        old = json.dumps(SETTING, indent=4).encode()
        self.assertGreater(len(old), len(SAVED))
        marker = os.path.join(self.directory, "written")
        # In the daemon's own process (1 s) and in a run's child (5 s).
        for period in ("1", CHILD_PERIOD):
            with self.subTest(period=period):
                self.clear_beside()
                self.stack.registry.clear()
                if os.path.exists(marker):
                    os.remove(marker)
                target = self.in_place_setup(old)
                listener = harness.NotifyListener(self)
                env = self.pwrite_env(f"slow:1500:{marker}")
                env["NOTIFY_SOCKET"] = listener.address
                daemon = Daemon(env=env, cleanup=self.addCleanup,
                                command=[*prefix, harness.LOOPBACK_BIN, "daemon", period])
                self.assertTrue(daemon.wait_until(lambda: os.path.exists(marker),
                                                  int(period) + BOUND), daemon.output())
                # The new bytes are written; the cut to their length is yet to come.
                stopped = time.monotonic()
                daemon.proc.send_signal(signal.SIGTERM)
                self.assertEqual(daemon.proc.wait(timeout=BOUND), -signal.SIGTERM)
                self.assertTrue(wait_for(lambda: "STOPPING=1" in listener.texts()))
                self.assertLess(listener.times("STOPPING=1")[0] - stopped, 3)
                self.assertEqual(listener.texts()[-1], "STOPPING=1")
                self.assertEqual(self.read(target), SAVED)
                self.assertEqual(len(self.stack.registry.requests), 1)

    def test_an_owner_that_cannot_be_kept_is_reported(self):
        prefix = self.without_capabilities()
        self.write(self.path, GOOD)
        os.chown(self.path, 4321, 4321)
        os.chmod(self.path, 0o644)
        result = self.run_update(prefix)
        self.assertEqual(result.stdout, STARTUP + DEFAULT_BODY + b"\n")
        self.assert_log_line(result.stderr,
                             rb"settings saved, owner and group not kept: chown "
                             rb"\S+/setting\.json: Operation not permitted")
        self.assertEqual(self.read(self.path), SAVED)
        self.assertEqual(os.stat(self.path).st_mode & 0o7777, 0o644)


if __name__ == "__main__":
    unittest.main()
