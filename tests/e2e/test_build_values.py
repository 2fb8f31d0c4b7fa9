"""Build-time values: the table that declares them, and values that hold characters CMake, roff,
C++ and systemd read specially.

The table is tried on scratch projects of its own rows: every program must be given every value,
each value must fit its kind, and the constants, the manual page's strings and the unit's words
come out exact. Then the program is built alone in a scratch tree with odd values: the program, its
manual page and its systemd unit are built and installed with them and carry them exactly; its
echo URL points at loopback, and the one command run reads the settings file and stops at a
missing field, before any request.
"""
import gzip
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

import harness

# Rows of each kind, for the scratch projects (SETTINGS_PATH is the one the unit writer reads).
TABLE = r"""
dynamicdns_build_value(SETTINGS_PATH TEXT "/etc/x/setting.json" "the settings file")
dynamicdns_build_value(SOME_TEXT TEXT "t" "a text")
dynamicdns_build_value(SOME_WORD TEXT "abc" "a word" MATCHES "^[a-z]+$" "lower-case letters")
dynamicdns_build_value(SOME_LIST LIST "" "a list")
dynamicdns_build_value(SOME_FILE FILE "${CMAKE_CURRENT_SOURCE_DIR}/data.bin" "a file")
dynamicdns_build_value(SOME_COUNT INTEGER 5 "a count" RANGE -10 100)
dynamicdns_build_value(SOME_SWITCH BOOL OFF "a switch")
dynamicdns_write_options_header()
"""

# Prints every constant, so that what the generated source defines is compared as the program
# sees it.
PRINT_CONSTANTS = r"""
#include <cstdio>
#include <string_view>
#include "options/options.h"
using namespace dynamicdns::options;
static void Show(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('|', stdout);
}
int main() {
  Show(kSettingsPath);
  Show(kSomeText);
  Show(kSomeWord);
  for (std::string_view item : kSomeList) Show(item);
  Show(kSomeFile);
  std::printf("%lld|%d|", static_cast<long long>(kSomeCount), kSomeSwitch ? 1 : 0);
  Show(kVersion);
}
"""

# A program given every value, with a text that holds a ; a backslash and a quote, a list of two,
# a count with a leading zero (octal to C++) and a switch spelled as CMake allows.
GIVEN = [("SETTINGS_PATH", ["/srv/a b/setting.json"]), ("SOME_TEXT", ['x;y\\z"']),
         ("SOME_WORD", ["word"]), ("SOME_LIST", ["a", "b c"]), ("SOME_FILE", ["data.bin"]),
         ("SOME_COUNT", ["-010"]), ("SOME_SWITCH", ["yes"])]


def cmake_words(pairs):
    """The values as arguments of a CMake call, each a bracket argument."""
    return " ".join(f"{name} " + " ".join(f"[==[{value}]==]" for value in values)
                    for name, values in pairs)


class ValueTableTest(unittest.TestCase):
    def setUp(self):
        self.scratch = harness.temporary_folder(self.addCleanup, "dynamicdns-table-")
        self.source = os.path.join(self.scratch, "source")
        self.build = os.path.join(self.scratch, "build")
        os.makedirs(self.source)
        harness.write_bytes(os.path.join(self.source, "data.bin"), b"\x00\xff\"yaml\n")

    def configure(self, call, *options):
        """Configures a project of the scratch table ending with call; returns the result."""
        harness.write_text(os.path.join(self.source, "CMakeLists.txt"), textwrap.dedent(f"""\
            cmake_minimum_required(VERSION 3.25)
            project(values VERSION 1.2.3 LANGUAGES NONE)
            include([==[{harness.SOURCE_DIR}/cmake/DynamicdnsProgram.cmake]==])
            {TABLE}
            {call}
            add_custom_target(constants ALL DEPENDS "${{out}}")
            """))
        return subprocess.run(["cmake", "-S", self.source, "-B", self.build, *options],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=120)

    def generate(self, call, *options):
        """Configures and builds; returns the values file of the program "p"."""
        done = self.configure(call, *options)
        self.assertEqual(done.returncode, 0, done.stdout)
        built = subprocess.run(["cmake", "--build", self.build], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(built.returncode, 0, built.stdout)
        return os.path.join(self.build, "p_options", "values.cmake")

    def constants(self):
        """What a program built with the generated source sees in its constants."""
        main = os.path.join(self.scratch, "main.cpp")
        harness.write_text(main, PRINT_CONSTANTS)
        program = os.path.join(self.scratch, "constants")
        compiled = subprocess.run(
            ["c++", "-std=c++20", "-Wall", "-Wextra", "-Werror",
             "-I", os.path.join(self.build, "generated"),
             "-I", os.path.join(harness.SOURCE_DIR, "src"), "-o", program, main,
             os.path.join(self.build, "p_options", "build_options.cpp")],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(compiled.returncode, 0, compiled.stderr)
        return subprocess.run([program], capture_output=True, timeout=30).stdout

    def test_a_program_not_given_a_value_or_given_one_that_does_not_fit_is_not_configured(self):
        def given(name, values):
            """GIVEN with name given values, or left out (None)."""
            return [(n, values if n == name else v) for n, v in GIVEN
                    if n != name or values is not None]

        nineteen = "1" * 19
        count = "DYNAMICDNS_SOME_COUNT must be a whole number from -10 to 100, got "
        cases = {
            "left out": (given("SOME_SWITCH", None),
                         "p: no value for SOME_SWITCH: every program is given every build value"),
            "unknown": ([("SOME_TXET", ["x"]), *GIVEN], "p: SOME_TXET is not a build value"),
            "given twice": ([*GIVEN, ("SOME_TEXT", ["y"])], "p: SOME_TEXT is given twice"),
            "two values": (given("SOME_TEXT", ["x", "y"]),
                           'p: SOME_TEXT takes one value, given "x" and "y"'),
            "no match": (given("SOME_WORD", ["Word"]),
                         'DYNAMICDNS_SOME_WORD must be lower-case letters, got "Word"'),
            "not a number": (given("SOME_COUNT", ["12a"]), count + '"12a"'),
            "a sign": (given("SOME_COUNT", ["+12"]), count + '"+12"'),
            "no number": (given("SOME_COUNT", [""]), count + '""'),
            "out of range": (given("SOME_COUNT", ["0101"]), count + '"0101"'),
            "beyond 64 bits": (given("SOME_COUNT", [nineteen]), count + f'"{nineteen}"'),
            "not a switch": (given("SOME_SWITCH", ["maybe"]),
                             'DYNAMICDNS_SOME_SWITCH must be ON or OFF, got "maybe"'),
            "empty switch": (given("SOME_SWITCH", []),
                             'DYNAMICDNS_SOME_SWITCH must be ON or OFF, got ""'),
        }
        for case, (pairs, message) in cases.items():
            with self.subTest(case=case):
                done = self.configure(f"dynamicdns_options_source(p out {cmake_words(pairs)})")
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn(message, " ".join(done.stdout.split()))
        # The default program takes the cache values, checked the same way.
        done = self.configure("dynamicdns_options_source(p out AS_CONFIGURED)",
                              "-DDYNAMICDNS_SOME_COUNT=-11")
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertIn(count + '"-11"', " ".join(done.stdout.split()))

    def test_constants_have_the_values_given_exactly(self):
        self.generate(f"dynamicdns_options_source(p out {cmake_words(GIVEN)})")
        self.assertEqual(self.constants(), b'/srv/a b/setting.json|x;y\\z"|word|a|b c|'
                                           b'\x00\xff"yaml\n|-10|1|1.2.3|')
        # An empty list and the cache's values, as the default program takes them.
        self.generate("dynamicdns_options_source(p out AS_CONFIGURED)",
                      "-DDYNAMICDNS_SOME_COUNT=042", "-DDYNAMICDNS_SOME_SWITCH=off",
                      "-DDYNAMICDNS_SOME_TEXT=")
        self.assertEqual(self.constants(),
                         b'/etc/x/setting.json||abc|\x00\xff"yaml\n|42|0|1.2.3|')

    def test_manual_page_strings_are_the_values_and_name_nothing_else(self):
        values = self.generate(f"dynamicdns_options_source(p out {cmake_words(GIVEN)})")
        page = os.path.join(self.scratch, "page.1")
        out = os.path.join(self.scratch, "out.1")

        def write_page(strings):
            harness.write_text(page, strings + ".TH X 1\n.SH NAME\nx \\- y\n")
            return subprocess.run(["cmake", f"-DIN={page}", f"-DOUT={out}", f"-DVALUES={values}",
                                   "-P", os.path.join(harness.SOURCE_DIR, "packaging",
                                                      "manpage.cmake")],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=60)

        done = write_page(".ds some-text x\n.ds some-list x\n.ds some-count x\n.ds version x\n")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(harness.read_text(out).split(".TH")[0],
                         '.ds some-text "x;y\\ez\\(dq\n.ds some-list "a,\\ b\\ c\n'
                         '.ds some-count "\\-10\n.ds version "1.2.3\n')
        done = write_page(".ds some-txet x\n")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("defines the string some-txet, which names no build value",
                      " ".join(done.stdout.split()))

    def test_unit_templates_take_every_value_as_words_and_name_nothing_else(self):
        values = self.generate(f"dynamicdns_options_source(p out {cmake_words(GIVEN)})")
        templates = os.path.join(self.scratch, "templates")
        out = os.path.join(self.scratch, "units")
        prefix = os.path.join(self.scratch, "prefix")
        os.makedirs(templates)
        os.makedirs(out)
        harness.write_text(os.path.join(templates, "dynamicdns-refresh.service.in"),
                           "[Service]\n@DYNAMICDNS_SANDBOX@\n")
        harness.write_text(os.path.join(templates, "dynamicdns-refresh.timer"), "[Timer]\n")
        script = os.path.join(self.scratch, "install.cmake")
        harness.write_text(script, textwrap.dedent(f"""\
            include([==[{values}]==])
            set(PACKAGING_DIR [==[{templates}]==])
            set(UNIT_OUT_DIR [==[{out}]==])
            set(BINDIR bin)
            set(UNIT_DIR "")
            set(SYSTEMD_DIR "")
            set(CMAKE_INSTALL_PREFIX [==[{prefix}]==])
            include([==[{harness.SOURCE_DIR}/packaging/unit.cmake]==])
            """))

        def write_unit(lines):
            harness.write_text(os.path.join(templates, "dynamicdns.service.in"),
                               "[Service]\n" + lines + "\n# The program reads its settings\n"
                               "ReadWritePaths=@DYNAMICDNS_SETTINGS_DIR_WORD@\n\n[Install]\n")
            return subprocess.run(["cmake", "-P", script], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=60)

        done = write_unit("ExecStart=@DYNAMICDNS_PROGRAM@ @DYNAMICDNS_SOME_LIST@ "
                          "@DYNAMICDNS_SOME_TEXT@ @DYNAMICDNS_SOME_COUNT@ @DYNAMICDNS_VERSION@")
        self.assertEqual(done.returncode, 0, done.stdout)
        unit = harness.read_text(os.path.join(prefix, "lib/systemd/system/dynamicdns.service"))
        self.assertEqual(unit.splitlines()[1:4], [
            f'ExecStart={prefix}/bin/dynamicdns a "b c" "x;y\\\\z\\"" -10 1.2.3',
            "# The program reads its settings", 'ReadWritePaths="-/srv/a b"'])
        done = write_unit("ExecStart=@DYNAMICDNS_SOME_TXET@")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("names @DYNAMICDNS_SOME_TXET@, which stands for no value",
                      " ".join(done.stdout.split()))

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

    def test_a_switch_that_misses_an_enumerator_stops_a_build_without_werror(self):
        # This build leaves DYNAMICDNS_WERROR at its default (off); the code's switches over
        # its enumerations must still be complete, or the build stops.
        flags = {}
        with open(os.path.join(self.build, "CMakeFiles", "dynamicdns_core.dir", "flags.make"),
                  encoding="utf-8") as f:
            for line in f:
                name, _, value = line.partition(" = ")
                flags[name] = value.strip()
        self.assertNotIn("-Werror ", flags["CXX_FLAGS"] + " ")
        source = os.path.join(self.scratch, "switch.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write("enum class Kind { A, B };\n"
                    "int Of(Kind kind) {\n  switch (kind) {\n    case Kind::A:\n      return 1;\n"
                    "  }\n  return 0;\n}\n")
        with open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8") as f:
            compiler = next(line.split("=", 1)[1].strip() for line in f
                            if line.startswith("CMAKE_CXX_COMPILER:"))
        done = subprocess.run([compiler, *flags["CXX_FLAGS"].split(), "-c", source, "-o",
                               os.path.join(self.scratch, "switch.o")],
                              capture_output=True, text=True, timeout=120)
        self.assertNotEqual(done.returncode, 0, "a missed enumerator must stop the build")
        self.assertIn("-Werror=switch", done.stderr)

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
        # One path to the end of the line, unquoted, % doubled; the file is there.
        defaults = os.path.join(self.prefix, "etc", "default", "dynamicdns")
        self.assertIn(f"\nEnvironmentFile=-{defaults.replace('%', '%%')}\n", unit)
        self.assertTrue(os.path.isfile(defaults))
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
