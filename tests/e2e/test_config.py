"""The embedded configuration: the start-up line that begins every run, and a configuration file
chosen at build time (embedded again when it changes; an unreadable one stops the program)."""
import os
import subprocess
import unittest

import harness


class StartUpLineTest(unittest.TestCase):
    def test_every_run_begins_with_the_empty_start_up_line(self):
        for args in ([], ["version"], ["--help"], ["-t"], ["updat"], ["help", "nothing"],
                     ["completion", "bash"], ["daemon", "--bogus"]):
            with self.subTest(args=args):
                result = harness.run(args)
                self.assertTrue(result.stdout.startswith(b"\n"), result.stdout[:80])
        self.assertEqual(harness.run(["version"]).stdout, b"\n")


class EmbeddingTest(unittest.TestCase):
    """Builds the program alone in a scratch tree with a configuration file of the test's own."""

    def setUp(self):
        self.scratch = harness.temporary_folder(self.addCleanup, "dynamicdns-embed-")
        self.yaml = os.path.join(self.scratch, "config.yaml")
        self.build = os.path.join(self.scratch, "build")
        self.program = os.path.join(self.build, "dynamicdns")

    def write_config(self, text):
        harness.write_text(self.yaml, text)

    def make(self, *command):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=900)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace")[-3000:])

    def rebuild(self):
        self.make("cmake", "--build", self.build, "--target", "dynamicdns", "-j2")

    def test_changed_file_is_embedded_on_rebuild(self):
        self.write_config("mysql:\n  Host: \"db.example\"\n")
        self.make("cmake", "-S", harness.SOURCE_DIR, "-B", self.build, "-DBUILD_TESTING=OFF",
                  "-DCMAKE_BUILD_TYPE=Debug", f"-DDYNAMICDNS_CONFIG_YAML={self.yaml}")
        self.rebuild()
        self.assertEqual(harness.run(["version"], binary=self.program).stdout, b"db.example\n")

        self.write_config("MySQL:\n  host: 0x1_0\n")
        self.rebuild()
        self.assertEqual(harness.run(["version"], binary=self.program).stdout, b"16\n")

        self.write_config("server:\n  baseUrl: \"http://a:8090\"\n  bad: [\n")
        self.rebuild()
        result = harness.run(["version"], binary=self.program)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"Fatal error config file: While parsing config: "
                                        b"yaml: line 4: end of sequence flow not found\n")

        # The shipped file with its closing quote lost: yaml-cpp alone would take the value with
        # a trailing space.
        with open(os.path.join(harness.SOURCE_DIR, "config.yaml"), encoding="utf-8") as f:
            shipped = f.read()
        self.write_config(shipped.replace(':8090"', ":8090", 1))
        self.rebuild()
        result = harness.run(["version"], binary=self.program)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (2, b"", b"Fatal error config file: While parsing config: "
                                  b"yaml: line 14: illegal EOF in scalar\n"))


if __name__ == "__main__":
    unittest.main()
