"""Installation: the installed tree, the completion scripts, the manual page, the systemd unit (and
whether its hardening still lets `update` do its job), and the Debian package.

Everything is installed below temporary folders (DESTDIR, cpack -B); nothing is installed on the
machine itself.
"""
import gzip
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from daemon import wait_for
import registry
import stack

BUILD_DIR = os.path.dirname(harness.BIN)
UNIT_NAME = "dynamicdns.service"
REFRESH_NAME = "dynamicdns-refresh.service"
TIMER_NAME = "dynamicdns-refresh.timer"
UNITS = (UNIT_NAME, REFRESH_NAME, TIMER_NAME)
BIN_DIR = "usr/bin"
COMPLETIONS = {
    "bash": "usr/share/bash-completion/completions/dynamicdns",
    "zsh": "usr/share/zsh/vendor-completions/_dynamicdns",
    "fish": "usr/share/fish/vendor_completions.d/dynamicdns.fish",
}
MAN_PAGE = "usr/share/man/man1/dynamicdns.1.gz"
COPYRIGHT = "usr/share/doc/dynamicdns/copyright"
CHANGELOG = "usr/share/doc/dynamicdns/changelog.Debian.gz"
LINTIAN_OVERRIDES = "usr/share/lintian/overrides/dynamicdns"
ENVIRONMENT_FILE = "etc/default/dynamicdns"
# The unit's settings that sandbox the program; the refresh service shares them.
SANDBOX_KEYS = ("UMask", "NoNewPrivileges", "CapabilityBoundingSet", "AmbientCapabilities",
                "LimitCORE", "MemoryMax", "ProtectSystem", "ReadWritePaths", "ProtectHome",
                "PrivateTmp", "PrivateDevices", "ProtectProc", "ProcSubset", "PrivateMounts",
                "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs",
                "ProtectControlGroups", "ProtectClock", "ProtectHostname",
                "RestrictAddressFamilies", "RestrictNamespaces", "RestrictRealtime",
                "RestrictSUIDSGID", "LockPersonality", "MemoryDenyWriteExecute", "RemoveIPC",
                "SystemCallArchitectures", "SystemCallFilter", "SystemCallErrorNumber")
STATUS_LINES = [line.decode().rstrip("\n") for line in harness.STATUS_LINES.values()]


cmake_cache = harness.cmake_cache
NET_MODULE = f"usr/{harness.net_module_folder()}/{harness.NET_MODULE}"


def unit_dir():
    """Where the unit goes when installing into /usr: systemd's own folder, as pkg-config says."""
    found = subprocess.run(["pkg-config", "--variable=systemdsystemunitdir", "systemd"],
                           capture_output=True, text=True, timeout=30)
    folder = found.stdout.strip() if found.returncode == 0 else ""
    return folder.lstrip("/") if folder.startswith("/") else "usr/lib/systemd/system"


def expected_files():
    return {f"{BIN_DIR}/dynamicdns", NET_MODULE, *(f"{unit_dir()}/{name}" for name in UNITS),
            MAN_PAGE, *COMPLETIONS.values(), COPYRIGHT, CHANGELOG, LINTIAN_OVERRIDES,
            ENVIRONMENT_FILE}


def runtime_rows():
    """The build values that may be given at run time, from the table in CMakeLists.txt: each
    dynamicdns_build_value(...) call that says RUNTIME, as {NAME: (KIND, default)}."""
    with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        table = f.read()
    calls = re.findall(r'dynamicdns_build_value\((\w+)\s+(\w+)\s+("[^"]*"|\S+)(.*?)\)\n', table,
                       re.S)
    return {name: (kind, default.strip('"')) for name, kind, default, rest in calls
            if re.search(r"\bRUNTIME\b", rest)}


def environment_word(kind, value):
    """A build value as the environment file writes it: a BOOL as on or off, as CMake reads it."""
    if kind != "BOOL":
        return value
    return "on" if value.upper() in ("1", "ON", "YES", "TRUE", "Y") else "off"


def environment_file_switches(text):
    """The switches of the environment file: {NAME: value} of its commented-out lines."""
    return dict(re.findall(r"(?m)^#DYNAMICDNS_(\w+)=(.*)$", text))


def files_below(root):
    return {os.path.relpath(os.path.join(d, name), root)
            for d, _, names in os.walk(root) for name in names}


def unit_value(text, key):
    values = unit_values(text, key)
    return values[-1] if values else None


def unit_seconds(value):
    """A time span of a unit file ("30s", "5min", "2min50s") in seconds."""
    parts = re.findall(r"(\d+)(min|s)", value or "")
    if not parts or "".join(n + u for n, u in parts) != value:
        raise AssertionError(f"not a time span: {value!r}")
    return sum(int(n) * (60 if u == "min" else 1) for n, u in parts)


def unit_values(text, key):
    return [line.split("=", 1)[1] for line in text.splitlines() if line.startswith(key + "=")]


def render_man(page, locale):
    env = {**os.environ, "MANWIDTH": "80", "LC_ALL": locale}
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    return subprocess.run(["man", "--warnings", "-l", page], capture_output=True, env=env,
                          timeout=60)


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="dynamicdns-install-")
        cls.root = os.path.join(cls.tmp.name, "root")
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"],
                              capture_output=True, text=True, timeout=300,
                              env={**os.environ, "DESTDIR": cls.root})
        if done.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError(f"cmake --install failed:\n{done.stdout}\n{done.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, relative):
        return os.path.join(self.root, relative)

    def unit_text(self, name=UNIT_NAME):
        with open(self.path(f"{unit_dir()}/{name}"), encoding="utf-8") as f:
            return f.read()

    def test_installs_exactly_the_program_unit_completions_and_manual(self):
        self.assertEqual(files_below(self.root), expected_files())
        program = self.path(f"{BIN_DIR}/dynamicdns")
        self.assertTrue(os.access(program, os.X_OK))
        with open(program, "rb") as installed, open(harness.BIN, "rb") as built:
            self.assertEqual(installed.read(), built.read(), "the default build is installed")

    def test_the_network_module_is_installed_where_the_program_finds_it(self):
        with open(self.path(NET_MODULE), "rb") as installed, open(
                os.path.join(BUILD_DIR, harness.net_module_folder(), harness.NET_MODULE),
                "rb") as built:
            self.assertEqual(installed.read(), built.read(), "the built module is installed")
        # The default build makes no request here: a copy of the loopback variant in the installed
        # tree's program folder shows that the module is found from there, under any prefix.
        program = self.path(f"{BIN_DIR}/dynamicdns-loopback")
        shutil.copy2(harness.LOOPBACK_BIN, program)
        self.addCleanup(os.remove, program)
        stack.start(self.addCleanup, origin="198.51.100.23", start_registry=False)
        result = harness.run(["ipv4"], binary=program, env=harness.clean_env())
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, harness.STARTUP + harness.ipv4_line(b"198.51.100.23"))

    def test_completion_scripts_are_what_the_program_prints(self):
        for shell, relative in COMPLETIONS.items():
            with self.subTest(shell=shell):
                printed = harness.run(["completion", shell]).stdout
                self.assertTrue(printed.startswith(b"\n"), "the start-up line comes first")
                with open(self.path(relative), "rb") as f:
                    self.assertEqual(f.read(), printed[1:])

    def test_shells_pick_up_the_installed_scripts(self):
        """Each shell's loader accepts the file by its installed name and place."""
        zsh_dir = os.path.dirname(self.path(COMPLETIONS["zsh"]))
        checks = {
            "bash": ["bash", "--norc", "--noprofile", "-c",
                     'source "$1" && complete -p dynamicdns', "bash",
                     self.path(COMPLETIONS["bash"])],
            # compinit registers a function file only when its first line is #compdef.
            "zsh": ["zsh", "-f", "-c",
                    'fpath=("$1" $fpath); autoload -U compinit; compinit -u -D; '
                    'print -r -- "${_comps[dynamicdns]}"', "zsh", zsh_dir],
            "fish": ["fish", "--no-config", "-c",
                     "source $argv[1]; complete --do-complete='dynamicdns '",
                     self.path(COMPLETIONS["fish"])],
        }
        expected = {"bash": "dynamicdns", "zsh": "_dynamicdns", "fish": "update"}
        for shell, command in checks.items():
            with self.subTest(shell=shell):
                if not shutil.which(shell):
                    self.skipTest(f"{shell} is not installed")
                env = {**harness.clean_env(), "PATH": f"{os.path.dirname(harness.BIN)}:"
                       + os.environ.get("PATH", ""), "HOME": self.tmp.name}
                done = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                      env=env, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(expected[shell], done.stdout)

    def test_manual_page_names_this_builds_values_and_renders_without_warnings(self):
        with gzip.open(self.path(MAN_PAGE), "rt", encoding="utf-8") as f:
            page = f.read()
        for name, option in (("settings-path", "DYNAMICDNS_SETTINGS_PATH"),
                             ("ip-program", "DYNAMICDNS_IP_PROGRAM")):
            value = cmake_cache(option).replace("-", "\\-")
            self.assertIn(f'\n.ds {name} "{value}\n', page)
        for locale in ("C.UTF-8", "C"):
            with self.subTest(locale=locale):
                shown = render_man(self.path(MAN_PAGE), locale)
                self.assertEqual(shown.returncode, 0)
                self.assertEqual(shown.stderr.decode(), "")
                text = shown.stdout.decode("utf-8")
                self.assertIn(cmake_cache("DYNAMICDNS_SETTINGS_PATH"), text)
                if locale == "C.UTF-8":
                    for line in STATUS_LINES:
                        self.assertIn(line, text)

    def test_manual_page_describes_every_command_and_flag_of_the_program(self):
        """Catches a command or flag added to the program but not to its manual."""
        help_text = harness.run(["--help"]).stdout.decode()
        commands = re.findall(r"^  (\w+) ", help_text.split("Available Commands:")[1], re.M)
        flags = re.findall(r"(--[\w-]+)", help_text.split("Flags:")[1])
        self.assertIn("update", commands)
        shown = render_man(os.path.join(harness.SOURCE_DIR, "packaging", "dynamicdns.1"),
                           "C.UTF-8").stdout.decode()
        described = shown.split("\nCOMMANDS\n")[1].split("\nSETTINGS FILE\n")[0]
        for command in commands:
            self.assertRegex(described, rf"(?m)^ {{7}}{command}\b")
        for flag in flags:
            self.assertIn(flag, described)

    def test_source_manual_page_renders_without_warnings(self):
        shown = render_man(os.path.join(harness.SOURCE_DIR, "packaging", "dynamicdns.1"),
                           "C.UTF-8")
        self.assertEqual((shown.returncode, shown.stderr.decode()), (0, ""))

    def test_unit_runs_the_installed_program_and_may_write_the_settings_folder(self):
        text = self.unit_text()
        self.assertEqual(unit_value(text, "ExecStart"), "/usr/bin/dynamicdns daemon 300")
        settings_dir = os.path.dirname(cmake_cache("DYNAMICDNS_SETTINGS_PATH"))
        self.assertEqual(unit_value(text, "ReadWritePaths"), "-" + settings_dir)

    def test_unit_restarts_the_daemon_but_not_a_bad_command_line_and_bounds_it(self):
        text = self.unit_text()
        self.assertEqual(unit_value(text, "Restart"), "always", "SIGPIPE and SIGTERM included")
        self.assertEqual(unit_value(text, "RestartPreventExitStatus"), "2")
        restart = unit_seconds(unit_value(text, "RestartSec"))
        window = unit_seconds(unit_value(text, "StartLimitIntervalSec"))
        burst = int(unit_value(text, "StartLimitBurst"))

        def left_stopped(cycle):
            """Whether a daemon that ends `cycle` seconds after each start is left stopped:
            systemd refuses a start when `burst` starts came since the first one of a window
            that has not yet passed."""
            return burst * cycle <= window

        # A daemon that keeps ending at once (status 1: a bad command line) is left stopped,
        # with a second for each start to spare.
        self.assertTrue(left_stopped(restart + 1))
        # One that ends at a fatal error of its first run, one interval after its start, is
        # started again for good: from the shortest period run in a child (the manual names the
        # shorter ones) to the intervals the manual shows.
        for interval in (5, 60, 300, 600):
            with self.subTest(interval=interval):
                self.assertFalse(left_stopped(restart + interval))
        self.assertEqual(unit_value(text, "LimitCORE"), "0", "the process holds the licence")
        self.assertEqual(unit_value(text, "MemoryMax"), "256M")
        self.assertEqual(unit_value(text, "CapabilityBoundingSet").split(),
                         ["CAP_CHOWN", "CAP_DAC_OVERRIDE"])
        self.assertEqual(unit_value(text, "AmbientCapabilities"), "")

    def test_refresh_service_and_timer_force_an_update_weekly_in_the_same_sandbox(self):
        main, refresh, timer = (self.unit_text(name) for name in UNITS)
        self.assertEqual(unit_value(refresh, "Type"), "oneshot")
        self.assertEqual(unit_value(refresh, "ExecStart"), "/usr/bin/dynamicdns update")
        self.assertIsNone(unit_value(refresh, "Restart"))
        for key in SANDBOX_KEYS:
            with self.subTest(key=key):
                self.assertTrue(unit_values(main, key))
                self.assertEqual(unit_values(refresh, key), unit_values(main, key))
        self.assertEqual(unit_value(timer, "OnCalendar"), "weekly")
        self.assertTrue(unit_value(timer, "RandomizedDelaySec"))
        self.assertEqual(unit_value(timer, "Persistent"), "true")
        self.assertEqual(unit_value(timer, "WantedBy"), "timers.target")

    def test_units_read_the_environment_file_which_lists_every_run_time_value(self):
        for name in (UNIT_NAME, "dynamicdns-refresh.service"):
            with self.subTest(unit=name):
                self.assertEqual(unit_value(self.unit_text(name), "EnvironmentFile"),
                                 "-/" + ENVIRONMENT_FILE)
        with open(self.path(ENVIRONMENT_FILE), encoding="utf-8") as f:
            switches = environment_file_switches(f.read())
        # Every run-time row of the table, commented out, with this build's value.
        self.assertEqual(switches, {
            name: environment_word(kind, cmake_cache("DYNAMICDNS_" + name))
            for name, (kind, _) in runtime_rows().items()})

    def test_unit_is_notified_and_watched(self):
        text = self.unit_text()
        self.assertEqual((unit_value(text, "Type"), unit_value(text, "NotifyAccess")),
                         ("notify", "main"))
        # No run has to fit in it: the daemon pings all through a run, for as long as a run can
        # last, and kills a run in a child beyond that.
        self.assertGreater(unit_seconds(unit_value(text, "WatchdogSec")), 0)

    def test_systemd_accepts_the_units(self):
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        # systemd checks that ExecStart names an executable: point it at the installed copy.
        # The manual page of Documentation= is looked up in the installed tree. The timer is
        # checked beside the service it starts.
        folder = os.path.join(self.tmp.name, "units")
        os.makedirs(folder, exist_ok=True)
        for name in UNITS:
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(self.unit_text(name).replace("ExecStart=/usr/bin/",
                                                     f"ExecStart={self.path(BIN_DIR)}/"))
        env = {**os.environ, "MANPATH": self.path("usr/share/man"), "SYSTEMD_LOG_COLOR": "0"}
        for name in UNITS:
            with self.subTest(unit=name):
                verified = subprocess.run(["systemd-analyze", "verify",
                                           os.path.join(folder, name)],
                                          capture_output=True, text=True, timeout=120, env=env)
                self.assertEqual((verified.returncode, verified.stderr), (0, ""))
        # The exposure score (0 best, 10 worst; the threshold counts tenths) guards against
        # losing hardening by accident. It is the unit's score today: 1.7 for the sandbox and 0.4
        # for the capabilities that a settings file of another account needs.
        for name in (UNIT_NAME, REFRESH_NAME):
            with self.subTest(unit=name):
                security = subprocess.run(
                    ["systemd-analyze", "security", "--offline=yes", "--threshold=21",
                     "--no-pager", os.path.join(folder, name)],
                    capture_output=True, text=True, timeout=120, env=env)
                score = re.search(r"Overall exposure level for \S+: (\d+\.\d+)",
                                  security.stdout)
                self.assertEqual(security.returncode, 0,
                                 score.group(0) if score else security.stderr)

    def test_manual_page_describes_the_refresh_timer(self):
        shown = render_man(self.path(MAN_PAGE), "C.UTF-8").stdout.decode()
        files = shown.split("\nFILES\n")[1].split("\nRUNNING AS A SERVICE\n")[0]
        for name in UNITS:
            self.assertIn(name, files)
        service = shown.split("\nRUNNING AS A SERVICE\n")[1].split("\nNOTES\n")[0]
        service = re.sub(r"\s+", " ", service)
        self.assertIn("dynamicdns-refresh.timer starts dynamicdns-refresh.service, which runs "
                      "dynamicdns update", service)
        self.assertIn("once a week", service)
        self.assertIn("It is not enabled when installed", service)
        self.assertIn("systemctl enable --now dynamicdns-refresh.timer", service)

    def test_debian_documentation_where_policy_puts_it(self):
        with open(self.path(COPYRIGHT), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"(?m)^Files: \*\nCopyright: .+\nLicense: .+")
        with open(self.path(CHANGELOG), "rb") as f:
            packed = f.read()
        # gzip -9n: no name, no time stamp, the best compression flag.
        self.assertEqual(packed[:4], b"\x1f\x8b\x08\x00", "no name stored")
        self.assertEqual(packed[4:9], b"\x00\x00\x00\x00\x02", "no time stamp, -9")
        first = gzip.decompress(packed).decode().splitlines()[0]
        version = cmake_cache("CMAKE_PROJECT_VERSION")
        self.assertEqual(first, f"dynamicdns ({version}-1) unstable; urgency=medium")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="dynamicdns-package-")
        if not shutil.which("dpkg-deb"):
            return
        # The package as it is shipped: scripts/package builds it in a folder of its own.
        package_build = os.path.join(cls.tmp.name, "build")
        done = subprocess.run([os.path.join(harness.SOURCE_DIR, "scripts", "package"),
                               package_build], capture_output=True, text=True, timeout=1200)
        if done.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError(f"scripts/package failed:\n{done.stdout}\n{done.stderr}")
        cls.deb = [os.path.join(package_build, n) for n in os.listdir(package_build)
                   if n.endswith(".deb")]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        if not shutil.which("dpkg-deb"):
            self.skipTest("dpkg-deb is not installed")
        self.assertEqual(len(self.deb), 1, self.deb)

    def dpkg_deb(self, *args):
        done = subprocess.run(["dpkg-deb", *args, self.deb[0]], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_metadata_names_the_package_and_its_dependencies(self):
        control = self.dpkg_deb("--field").decode()
        fields = dict(re.findall(r"^(\S+): (.*)$", control, re.M))
        self.assertEqual(fields["Package"], "dynamicdns")
        self.assertEqual(fields["Version"], cmake_cache("CMAKE_PROJECT_VERSION") + "-1")
        self.assertEqual(fields["Section"], "net")
        depends = {d.split()[0] for d in fields["Depends"].split(", ")}
        self.assertLessEqual({"iproute2", "libcurl4", "libc6"}, depends)

    def test_contents_are_the_installed_tree_with_the_unit_for_usr_bin(self):
        listing = self.dpkg_deb("--contents").decode().splitlines()
        files = {line.split()[-1][2:] for line in listing if not line.startswith("d")}
        self.assertEqual(files, expected_files())
        unpacked = os.path.join(self.tmp.name, "unpacked")
        subprocess.run(["dpkg-deb", "--extract", self.deb[0], unpacked], check=True, timeout=120)
        with open(os.path.join(unpacked, unit_dir(), UNIT_NAME), encoding="utf-8") as f:
            self.assertEqual(unit_value(f.read(), "ExecStart"), "/usr/bin/dynamicdns daemon 300")

    def test_the_environment_file_is_a_conffile_and_the_program_watches_addresses(self):
        control = os.path.join(self.tmp.name, "control-conffiles")
        subprocess.run(["dpkg-deb", "--control", self.deb[0], control], check=True, timeout=60)
        with open(os.path.join(control, "conffiles"), encoding="utf-8") as f:
            self.assertEqual(f.read().split(), ["/" + ENVIRONMENT_FILE])
        unpacked = os.path.join(self.tmp.name, "unpacked-defaults")
        subprocess.run(["dpkg-deb", "--extract", self.deb[0], unpacked], check=True, timeout=120)
        with open(os.path.join(unpacked, ENVIRONMENT_FILE), encoding="utf-8") as f:
            text = f.read()
        # The table's defaults, but for the package's own choice (scripts/package).
        defaults = {name: environment_word(kind, default)
                    for name, (kind, default) in runtime_rows().items()}
        self.assertEqual(environment_file_switches(text), {**defaults, "WATCH_ADDRESSES": "on"})
        # The README's recommendation for fleets.
        self.assertIn("DYNAMICDNS_SPREAD_PERCENT=50", text)
        self.assertIn("DYNAMICDNS_RETRY_CAP=900", text)
        # The package's program is built with address watching on: told to switch it off, it
        # says that this differs from its build. Its first run would come after 300 s; it is
        # stopped long before.
        listener = harness.NotifyListener(self)
        env = {**harness.clean_env(), "NOTIFY_SOCKET": listener.address,
               "DYNAMICDNS_WATCH_ADDRESSES": "off"}
        daemon = subprocess.Popen([os.path.join(unpacked, BIN_DIR, "dynamicdns"), "daemon",
                                   "300"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: len(listener.texts()) >= 2))
            self.assertEqual(listener.texts()[:2],
                             ["READY=1", "STATUS=address watching off (from the environment)"])
        finally:
            daemon.kill()
            daemon.wait(timeout=30)

    def test_the_program_looks_for_its_module_only_inside_the_package(self):
        """Beside the program the module is found from the program's own path; the one absolute
        place compiled in, for when that path cannot be read, is the package's module."""
        unpacked = os.path.join(self.tmp.name, "unpacked-program")
        subprocess.run(["dpkg-deb", "--extract", self.deb[0], unpacked], check=True, timeout=120)
        with open(os.path.join(unpacked, BIN_DIR, "dynamicdns"), "rb") as f:
            program = f.read()
        places = {m.decode() for m in re.findall(
            rb"(?<=\0)[\x21-\x7e]*" + re.escape(harness.NET_MODULE.encode()) + rb"(?=\0)", program)}
        self.assertEqual({place for place in places if place.startswith("/")}, {"/" + NET_MODULE})

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        checked = subprocess.run(["lintian", "--fail-on", "error", "--no-tag-display-limit",
                                  self.deb[0]], capture_output=True, text=True, timeout=600)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^E: ")

    def test_maintainer_scripts_enable_nothing(self):
        control = os.path.join(self.tmp.name, "control-enable")
        subprocess.run(["dpkg-deb", "--control", self.deb[0], control], check=True, timeout=60)
        for script in ("postinst", "prerm", "postrm"):
            with open(os.path.join(control, script), encoding="utf-8") as f:
                commands = "".join(line for line in f if not line.lstrip().startswith("#"))
            self.assertNotRegex(commands, r"systemctl\s+(?:\S+\s+)*(?:enable|start)\b", script)

    def test_maintainer_scripts_are_valid_shell(self):
        control = os.path.join(self.tmp.name, "control")
        subprocess.run(["dpkg-deb", "--control", self.deb[0], control], check=True, timeout=60)
        for script in ("postinst", "prerm", "postrm"):
            with self.subTest(script=script):
                path = os.path.join(control, script)
                self.assertTrue(os.access(path, os.X_OK))
                checked = subprocess.run(["sh", "-n", path], capture_output=True, text=True,
                                         timeout=30)
                self.assertEqual((checked.returncode, checked.stderr), (0, ""))


# The parts of the unit's sandbox that can be built without systemd: a private mount namespace
# in which everything is read-only except the settings folder (ProtectSystem=strict with
# ReadWritePaths=), the unit's umask, no new privileges and only the unit's capabilities. /tmp
# stays visible (the build may live there) but read-only; the trace shows that nothing there is
# used, as PrivateTmp= asks. Arguments: the writable folder, the capabilities as setpriv names
# them (",+chown,+fowner"), then the command.
SANDBOX = r"""
set -e
writable=$1; shift
capabilities=$1; shift
mount --bind "$writable" "$writable"
while read -r _ _ _ _ point _; do
  point=$(printf '%b' "$point")  # mountinfo writes spaces and the like as octal escapes
  [ "$point" = "$writable" ] && continue
  mount -o remount,bind,ro "$point" || { echo "sandbox: $point stays writable" >&2; exit 99; }
done < /proc/self/mountinfo
umask 0077
exec setpriv --no-new-privs --bounding-set="-all$capabilities" --inh-caps=-all --ambient-caps=-all \
  -- "$@"
"""
PRIVATE_DEVICES = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom",
                   "/dev/tty", "/dev/ptmx"}
SYSCALL = re.compile(r"^(?:\[pid\s+\d+\]\s+)?([a-z_][a-z0-9_]*)\((.*)$")


def syscall_groups():
    """systemd's named system call groups, each expanded to plain system call names."""
    listing = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"],
                             capture_output=True, text=True, timeout=60).stdout
    groups, current = {}, None
    for line in listing.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), set())
        elif line.startswith("    ") and current is not None:
            item = line.strip()
            if not item.startswith("#"):
                current.add(item)
        else:
            current = None

    def expand(name, seen=()):
        names = set()
        for item in groups.get(name, ()):
            names |= expand(item, seen + (name,)) if item.startswith("@") else {item}
        return names

    return expand


def unit_settings(key):
    """The word lists of every `key=` line of the unit, in order."""
    path = os.path.join(harness.SOURCE_DIR, "packaging", "dynamicdns.service.in")
    with open(path, encoding="utf-8") as f:
        return [line.split("=", 1)[1].split() for line in f if line.startswith(key + "=")]


def unit_syscall_allowance():
    """The system calls that SystemCallFilter= of the unit lets through."""
    expand = syscall_groups()
    allowed = set()
    for words in unit_settings("SystemCallFilter"):
        deny = words[0].startswith("~")
        names = set()
        for word in words:
            word = word.lstrip("~")
            names |= expand(word) if word.startswith("@") else {word}
        allowed = allowed - names if deny else allowed | names
    return allowed


class HardenedUpdate(unittest.TestCase):
    """`update` of the loopback variant, with the real ip utility, inside the unit's sandbox."""

    ADDRESS = "2001:db8:7::7"
    ORIGIN = "198.51.100.23"

    def setUp(self):
        for tool in ("unshare", "setpriv", "ip"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        if not harness.LOOPBACK_BIN or not harness.only_loopback():
            self.skipTest("needs a network namespace of its own (run through scripts/isolated)")
        self.ip_program = cmake_cache("DYNAMICDNS_IP_PROGRAM")
        # Dummy interfaces need a kernel module that not every machine has; a bridge will do.
        added = subprocess.run(
            "{ ip link add dyn0 type dummy || ip link add dyn0 type bridge; } && "
            f"ip link set dyn0 up && ip -6 addr add {self.ADDRESS}/64 dev dyn0 mngtmpaddr nodad",
            shell=True, capture_output=True, text=True, timeout=30)
        self.addCleanup(subprocess.run, ["ip", "link", "del", "dyn0"], capture_output=True,
                        timeout=30)
        if added.returncode != 0:
            self.skipTest(f"cannot add a dummy interface: {added.stderr.strip()}")
        self.stack = stack.start(self.addCleanup, origin=self.ORIGIN)
        # The variant runs its ip path; make that the real utility.
        with open(os.path.join(harness.LOOPBACK_DIR, "ip"), "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nexec {self.ip_program} "$@"\n')
        self.stack.write_settings({**stack.SETTING, "name": "www", "domain": "example.com",
                                   "interface": "dyn0", "ipv4": "203.0.113.1",
                                   "ipv6": "2001:db8::1"})

    def sandboxed(self, *command, env=None):
        capabilities = "".join(f",+{name.lower().removeprefix('cap_')}"
                               for name in unit_settings("CapabilityBoundingSet")[-1])
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c",
                               SANDBOX, "sandbox", harness.LOOPBACK_DIR, capabilities, *command],
                              capture_output=True, timeout=120,
                              env=harness.without_leak_checks(env or harness.clean_env()),
                              stdin=subprocess.DEVNULL)

    def test_update_registers_and_stores_the_addresses(self):
        probe = os.path.join(BUILD_DIR, "sandbox-probe")
        escaped = self.sandboxed("sh", "-c", f": > {probe}")
        self.assertNotEqual(escaped.returncode, 0, "the sandbox must be read-only")
        self.assertFalse(os.path.exists(probe))

        result = self.sandboxed(harness.LOOPBACK_BIN, "update")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stdout, harness.STARTUP + registry.DEFAULT_BODY + b"\n")
        requests = self.stack.registry.requests
        self.assertEqual(len(requests), 1)
        sent = json.loads(requests[0].body)
        self.assertEqual((sent["ipv4"], sent["ipv6"]), (self.ORIGIN, self.ADDRESS))
        stored = json.loads(self.stack.read_settings())
        self.assertEqual((stored["ipv4"], stored["ipv6"]), (self.ORIGIN, self.ADDRESS))

    def test_update_keeps_the_owner_and_mode_of_another_accounts_file(self):
        """The host's configuration component often owns the file (mode 0600, it holds the
        licence): the service reads it, replaces it and gives it back as it was."""
        settings = harness.SETTINGS_PATH
        os.chown(settings, 65534, 65534)
        os.chmod(settings, 0o600)
        result = self.sandboxed(harness.LOOPBACK_BIN, "update")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b"\n" + registry.DEFAULT_BODY + b"\n")
        stored = json.loads(self.stack.read_settings())
        self.assertEqual((stored["ipv4"], stored["ipv6"]), (self.ORIGIN, self.ADDRESS))
        kept = os.stat(settings)
        self.assertEqual((kept.st_uid, kept.st_gid, oct(kept.st_mode & 0o7777)),
                         (65534, 65534, "0o600"))

    def test_update_asks_the_kernel_only_for_what_the_unit_allows(self):
        if not shutil.which("strace") or subprocess.run(
                ["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True,
                timeout=30).returncode != 0:
            self.skipTest("strace cannot trace here")
        env = harness.clean_env()
        result = self.sandboxed("strace", "-f", "-qq", "-s", "64", harness.LOOPBACK_BIN, "update",
                                env=env)
        trace = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 0, trace[-3000:])
        self.assertEqual(len(self.stack.registry.requests), 1)
        self.check_trace(trace)

    def check_trace(self, trace):
        """What the program and the ip utility asked the kernel for stays within the unit's
        RestrictAddressFamilies=, MemoryDenyWriteExecute=, PrivateDevices=, ProcSubset=,
        PrivateTmp= and SystemCallFilter=."""
        calls = [m.groups() for m in map(SYSCALL.match, trace.splitlines()) if m]
        self.assertTrue(calls, "strace wrote no trace")
        families = {re.match(r"(AF_\w+)", args).group(1) for name, args in calls
                    if name in ("socket", "socketpair") and args.startswith("AF_")}
        self.assertLessEqual(families, set(unit_settings("RestrictAddressFamilies")[-1]))
        self.assertIn("AF_NETLINK", families, "the ip utility's netlink socket was traced")
        writable_code = [args for name, args in calls
                         if name in ("mmap", "mprotect", "pkey_mprotect")
                         and "PROT_WRITE" in args and "PROT_EXEC" in args]
        self.assertEqual(writable_code, [])
        opened = {m.group(1) for name, args in calls if name in ("open", "openat")
                  for m in [re.search(r'"([^"]*)"', args)] if m}
        self.assertLessEqual({path for path in opened if path.startswith("/dev/")},
                             PRIVATE_DEVICES)
        beyond_processes = {path for path in opened if path.startswith("/proc/")
                            and not re.match(r"/proc/(self|thread-self|\d+)(/|$)", path)}
        self.assertEqual(beyond_processes, set())
        ours = (BUILD_DIR + "/", harness.LOOPBACK_DIR + "/")
        shared_tmp = {path for path in opened if path.startswith(("/tmp/", "/var/tmp/"))
                      and not path.startswith(ours)}
        self.assertEqual(shared_tmp, set())
        if shutil.which("systemd-analyze"):
            used = {name for name, _ in calls}
            self.assertEqual(used - unit_syscall_allowance(), set())


if __name__ == "__main__":
    unittest.main()
