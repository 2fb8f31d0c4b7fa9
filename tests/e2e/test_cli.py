"""The command line of the real program: help, errors, suggestions and exit statuses, byte for byte.

Only commands that make no request run here. Cases that name `update`, `daemon` or `ipv4` use the
loopback variant, so that even a dispatch fault could reach nothing but 127.0.0.1.
"""
import os
import unittest

import harness
from harness import STARTUP

ROOT_USAGE = (
    b"Usage:\n"
    b"  dynamicdns [command]\n"
    b"\n"
    b"Available Commands:\n"
    b"  completion  Generate the autocompletion script for the specified shell\n"
    b"  daemon      \n"
    b"  help        Help about any command\n"
    b"  ipv4        \n"
    b"  update      \n"
    b"  version     \n"
    b"\n"
    b"Flags:\n"
    b"  -h, --help     help for dynamicdns\n"
    b"  -t, --toggle   Help message for toggle\n"
    b"\n"
    b'Use "dynamicdns [command] --help" for more information about a command.\n'
)
ROOT_USAGE_WITHOUT_HELP_FLAG = ROOT_USAGE.replace(b"  -h, --help     help for dynamicdns\n", b"")

COMPLETION_HELP = (
    b"Generate the autocompletion script for dynamicdns for the specified shell.\n"
    b"The help of each shell's command tells how to load its script.\n"
    b"\n"
    b"Usage:\n"
    b"  dynamicdns completion [command]\n"
    b"\n"
    b"Available Commands:\n"
    b"  bash        Generate the autocompletion script for bash\n"
    b"  fish        Generate the autocompletion script for fish\n"
    b"  powershell  Generate the autocompletion script for powershell\n"
    b"  zsh         Generate the autocompletion script for zsh\n"
    b"\n"
    b"Flags:\n"
    b"  -h, --help   help for completion\n"
    b"\n"
    b'Use "dynamicdns completion [command] --help" for more information about a command.\n'
)

BASH_USAGE = (
    b"Usage:\n"
    b"  dynamicdns completion bash [flags]\n"
    b"\n"
    b"Flags:\n"
    b"  -h, --help              help for bash\n"
    b"      --no-descriptions   disable completion descriptions\n"
)


def usage(name):
    return (b"Usage:\n  dynamicdns %s [flags]\n\nFlags:\n  -h, --help   help for %s\n"
            % (name.encode(), name.encode()))


def unknown_command(word, suggestions=()):
    block = b""
    if suggestions:
        block = b"\n\nDid you mean this?\n" + b"".join(b"\t" + s + b"\n" for s in suggestions)
    return (b'Error: unknown command "' + word + b'" for "dynamicdns"' + block +
            b"\nRun 'dynamicdns --help' for usage.\n")


def flag_error(text, usage_text):
    return b"Error: " + text + b"\n" + usage_text + b"\n"


TOGGLE_X = (b'invalid argument "x" for "-t, --toggle" flag: '
            b'strconv.ParseBool: parsing "x": invalid syntax')

# (arguments, standard output after the start-up line, standard error, exit status)
CASES = [
    ([], ROOT_USAGE, b"", 0),
    (["-t"], ROOT_USAGE, b"", 0),
    (["-h"], ROOT_USAGE, b"", 0),
    (["--help"], ROOT_USAGE, b"", 0),
    (["help"], ROOT_USAGE, b"", 0),
    (["--toggle=false"], ROOT_USAGE, b"", 0),
    (["-h", "update"], ROOT_USAGE, b"", 0),
    (["help", "update"], usage("update"), b"", 0),
    (["update", "--help"], usage("update"), b"", 0),
    (["help", "foo", "bar"], b"",
     b"Unknown help topic [`foo` `bar`]\n" + ROOT_USAGE_WITHOUT_HELP_FLAG, 0),
    (["version"], b"", b"", 0),
    (["version", "a", "b"], b"", b"", 0),
    (["foo"], b"", unknown_command(b"foo"), 1),
    (["foo", "--help"], b"", unknown_command(b"foo"), 1),
    (["updat"], b"", unknown_command(b"updat", [b"update"]), 1),
    (["ipv6"], b"", unknown_command(b"ipv6", [b"ipv4"]), 1),
    (["UPDATE"], b"", unknown_command(b"UPDATE", [b"update"]), 1),
    (["v"], b"", unknown_command(b"v", [b"version"]), 1),
    (["hlp"], b"", unknown_command(b"hlp"), 1),
    (["--version"], b"", flag_error(b"unknown flag: --version", ROOT_USAGE), 1),
    (["--toggle=x"], b"", flag_error(TOGGLE_X, ROOT_USAGE), 1),
    (["update", "-t"], b"", flag_error(b"unknown shorthand flag: 't' in -t", usage("update")), 1),
    (["-t", "update"], b"", flag_error(b"unknown shorthand flag: 't' in -t", usage("update")), 1),
    (["update", "--toggle=x"], b"", flag_error(b"unknown flag: --toggle", usage("update")), 1),
    (["daemon", "-5"], b"", flag_error(b"unknown shorthand flag: '5' in -5", usage("daemon")), 1),
    (["completion"], COMPLETION_HELP, b"", 0),
    (["completion", "x"], COMPLETION_HELP, b"", 0),
    (["completion", "bash", "x"], b"",
     flag_error(b'unknown command "x" for "dynamicdns completion bash"', BASH_USAGE), 1),
]

REQUEST_COMMANDS = {"update", "daemon", "ipv4"}


class CommandLineTest(unittest.TestCase):
    def test_exact_output_and_status(self):
        for args, out, err, status in CASES:
            with self.subTest(args=args):
                binary = harness.LOOPBACK_BIN if REQUEST_COMMANDS & set(args) else harness.BIN
                got = harness.run(args, binary=binary, env=harness.clean_env())
                self.assertEqual(got.stdout, STARTUP + out)
                self.assertEqual(got.stderr, err)
                self.assertEqual(got.returncode, status)

    def test_program_name_does_not_follow_the_invoked_name(self):
        other = os.path.join(harness.temporary_folder(self.addCleanup), "other-name")
        os.symlink(harness.BIN, other)
        got = harness.run(["foo"], binary=other)
        self.assertEqual(got.stderr, unknown_command(b"foo"))
        self.assertEqual(got.returncode, 1)


if __name__ == "__main__":
    unittest.main()
