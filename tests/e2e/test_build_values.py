"""Build-time values that hold characters CMake, roff, C++ and systemd read specially: the program,
its manual page and its systemd unit are built and installed with them and carry them exactly.

The program is built alone in a scratch tree; its echo URL points at loopback, and the one command
run reads the settings file and stops at a missing field, before any request.
"""
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

# A hyphen, a backslash (also before a digit, as in a regex back-reference), a space, &, %, $,
# @...@, quotes and the characters roff would turn into typographic ones.
ODD = "a-b\\c d&\\1%h$HOME@x@\"q'`^~"


class OddValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="dynamicdns-values-")
        cls.folder = os.path.join(cls.scratch, "etc " + ODD)
        cls.values = {
            "settings-path": os.path.join(cls.folder, "setting.json"),
            "ip-program": os.path.join(cls.scratch, "sbin-" + ODD, "ip"),
            # Port 9 of loopback: nothing listens, nothing leaves the machine.
            "echo-url": "https://127.0.0.1:9/ip-v4/" + ODD.replace(" ", "%20"),
        }
        # CMake's own installation turns a backslash in the prefix into a slash, and systemd
        # runs no program whose path holds a quote.
        cls.prefix = os.path.join(cls.scratch, "pre fix-a-b %h$HOME@x@&`^~")
        cls.build = os.path.join(cls.scratch, "build")
        for command in (
                ["cmake", "-S", harness.SOURCE_DIR, "-B", cls.build, "-DBUILD_TESTING=OFF",
                 "-DCMAKE_BUILD_TYPE=Debug", "-DDYNAMICDNS_LEAN_LINK=OFF",
                 "-DDYNAMICDNS_SETTINGS_PATH=" + cls.values["settings-path"],
                 "-DDYNAMICDNS_IP_PROGRAM=" + cls.values["ip-program"],
                 "-DDYNAMICDNS_ECHO_URL=" + cls.values["echo-url"]],
                ["cmake", "--build", cls.build, "-j2"],
                ["cmake", "--install", cls.build, "--prefix", cls.prefix]):
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=1200)
            if done.returncode != 0:
                shutil.rmtree(cls.scratch, ignore_errors=True)
                raise AssertionError(f"{command[:2]} failed:\n"
                                     + done.stdout.decode(errors="replace")[-3000:])
        cls.program = os.path.join(cls.prefix, "bin", "dynamicdns")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_program_carries_the_exact_values(self):
        with open(self.program, "rb") as f:
            binary = f.read()
        for name, value in self.values.items():
            with self.subTest(value=name):
                self.assertIn(value.encode(), binary)
        # The settings file is read from exactly that path: its interface is taken, and the run
        # stops at the missing name.
        os.makedirs(self.folder)
        with open(self.values["settings-path"], "w", encoding="utf-8") as f:
            f.write('{"interface": "eth0", "domain": "example.com"}')
        result = harness.run(["update"], binary=self.program)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, '\n{"code": 2011,"msg":  "未设置子域名"}\n'.encode(), b""))

    def test_manual_page_shows_the_exact_values(self):
        page = os.path.join(self.scratch, "dynamicdns.1")
        with gzip.open(os.path.join(self.prefix, "share/man/man1/dynamicdns.1.gz")) as packed, \
                open(page, "wb") as f:
            f.write(packed.read())
        for locale in ("C.UTF-8", "C"):
            env = {**os.environ, "MANWIDTH": "400", "LC_ALL": locale}
            env.pop("MANPAGER", None)
            env.pop("PAGER", None)
            shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                   env=env, timeout=60)
            self.assertEqual((shown.returncode, shown.stderr.decode()), (0, ""))
            text = shown.stdout.decode("utf-8")
            for name, value in self.values.items():
                with self.subTest(locale=locale, value=name):
                    self.assertIn(value, text)
            self.assertIn(self.values["ip-program"] + " -json a", text)

    def test_unit_names_the_installed_program_and_the_settings_folder(self):
        with open(os.path.join(self.prefix, "lib/systemd/system/dynamicdns.service"),
                  encoding="utf-8") as f:
            unit = f.read()

        def word(path):  # quoted, with \ and " escaped and % doubled
            escaped = path.replace("\\", "\\\\").replace('"', '\\"').replace("%", "%%")
            return f'"{escaped}"'

        self.assertIn(f"\nExecStart={word(self.program)} daemon 300\n", unit)
        self.assertIn(f"\nReadWritePaths={word('-' + self.folder)}\n", unit)
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        # systemd reads ExecStart back as the installed program's path, or says it is missing.
        env = {**os.environ, "MANPATH": os.path.join(self.prefix, "share/man"),
               "SYSTEMD_LOG_COLOR": "0"}
        path = os.path.join(self.scratch, "dynamicdns.service")
        with open(path, "w", encoding="utf-8") as f:
            f.write(unit)
        verified = subprocess.run(["systemd-analyze", "verify", path], capture_output=True,
                                  text=True, timeout=120, env=env)
        self.assertEqual((verified.returncode, verified.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
