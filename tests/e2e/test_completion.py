"""The completion scripts of the real program, sourced into real bash, zsh and fish.

Each shell completes a command line through the script, which asks the program (on PATH as
`dynamicdns`) for candidates. Generating a script and answering completion requests make no
request, so the default build is used.
"""
import os
import pty
import select
import shlex
import shutil
import subprocess
import unittest

import harness
from daemon import wait_for

ROOT = {"completion", "daemon", "help", "ipv4", "update", "version"}
SHELLS = {"bash", "fish", "powershell", "zsh"}
ROOT_FLAGS = {"-h", "--help", "-t", "--toggle"}

# (the words typed after the program's name, the word at the cursor last) -> candidate names
CASES = [
    (("",), ROOT),
    (("he",), {"help"}),
    (("-t", "v"), {"version"}),
    (("help", ""), ROOT),
    (("help", "up"), {"update"}),
    (("help", "completion", "z"), {"zsh"}),
    (("completion", ""), SHELLS),
    (("-",), ROOT_FLAGS),
    (("--t",), {"--toggle"}),
    (("update", ""), set()),
    (("foo", ""), set()),
    (("update", "--", "-"), set()),
]

# A start-up line that is itself a fine candidate for an empty word.
STARTUP_CASES = [(("",), ROOT), (("d",), {"daemon"})]
STARTUP_TEXT = "db"

BOUND = 20  # seconds; the longest any one shell interaction may take


class Scripts:
    """A folder with `dynamicdns` on PATH and the scripts it generates.

    With a start-up text, the program on PATH is a wrapper that prints that text as its start-up
    line instead of the real one (as a build whose configuration sets it would), so that the
    scripts must tell the start-up line from candidates by its place, not by its emptiness.
    """

    def __init__(self, folder, startup=None):
        self.folder = folder
        os.mkdir(folder)
        bin_dir = os.path.join(folder, "bin")
        os.mkdir(bin_dir)
        program = os.path.join(bin_dir, "dynamicdns")
        if startup is None:
            os.symlink(harness.BIN, program)
        else:
            harness.write_text(program, f"#!/bin/sh\nprintf '%s\\n' {shlex.quote(startup)}\n"
                                        f'{shlex.quote(harness.BIN)} "$@" | tail -n +2\n')
            os.chmod(program, 0o755)
        self.env = harness.clean_env()
        self.env.update(PATH=bin_dir + os.pathsep + self.env.get("PATH", ""), HOME=folder,
                        XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        XDG_DATA_HOME=os.path.join(folder, "data"), TERM="dumb")

    def script(self, shell, *flags):
        got = harness.run(["completion", shell, *flags])
        if got.returncode != 0 or got.stderr:
            raise AssertionError(f"completion {shell} failed: {got.stderr!r}")
        path = os.path.join(self.folder, f"{shell}{''.join(flags)}.completion")
        harness.write_bytes(path, got.stdout)
        return path


def names(entries):
    """Candidate names without the descriptions the scripts add."""
    return {entry.split("\t")[0].split("  (")[0].rstrip() for entry in entries}


def bash_complete(scripts, script, words, comp_type=9):
    """COMPREPLY after the script's function completed `dynamicdns <words>`."""
    line = " ".join(["dynamicdns", *words])
    driver = "\n".join([
        f"source {shlex.quote(script)}",
        "COMP_WORDS=(dynamicdns " + " ".join(shlex.quote(w) for w in words) + ")",
        f"COMP_CWORD={len(words)}",
        f"COMP_LINE={shlex.quote(line)}",
        "COMP_POINT=${#COMP_LINE}",
        f"COMP_TYPE={comp_type}",
        "_dynamicdns_complete",
        'echo "${#COMPREPLY[@]}"',
        'printf "%s\\n" "${COMPREPLY[@]}"',
    ])
    got = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver], env=scripts.env,
                         capture_output=True, text=True, timeout=BOUND, check=True)
    lines = got.stdout.split("\n")
    count = int(lines[0])
    return lines[1:1 + count]


def fish_complete(scripts, script, lines):
    """The candidates fish offers for each command line, through `complete -C`."""
    driver = [f"source {shlex.quote(script)}"]
    for line in lines:
        driver += [f"complete -C{shlex.quote(line)}", "echo =="]
    got = subprocess.run(["fish", "--no-config", "-c", "\n".join(driver)], env=scripts.env,
                         capture_output=True, text=True, timeout=BOUND, check=True)
    blocks = got.stdout.split("==\n")[:-1]
    return [[entry for entry in block.split("\n") if entry != ""] for block in blocks]


ZSH_SETUP = r"""
bindkey -e
PS1='> '
autoload -Uz compinit && compinit -u -D
source "$SCRIPT"
# Log every match that a completion function adds, then add it for real.
compadd() {
  local -a opts=("$@")
  if (( ${opts[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi
  local -a added
  builtin compadd -O added "$@"
  (( ${#added} )) && print -rl -- "${added[@]}" >> "$LOG"
  builtin compadd "$@"
}
_logged_complete() { _main_complete; print -r -- '<end>' >> "$LOG"; }
zle -C logged-complete complete-word _logged_complete
bindkey '^I' logged-complete
print -r -- '<ready>' >> "$LOG"
"""


class Zsh:
    """An interactive zsh on a pseudo-terminal, whose Tab key logs the matches it adds."""

    def __init__(self, scripts, script):
        self.log = os.path.join(scripts.folder, "zsh.log")
        setup = os.path.join(scripts.folder, "setup.zsh")
        harness.write_text(setup, ZSH_SETUP)
        env = dict(scripts.env, SCRIPT=script, LOG=self.log)
        self._clear()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe("zsh", ["zsh", "-f", "-i"], env)
        os.write(self.fd, f"source {shlex.quote(setup)}\n".encode())
        self._wait_for("<ready>")

    def complete(self, words):
        self._clear()
        os.write(self.fd, " ".join(["dynamicdns", *words]).encode() + b"\t")
        matches = self._wait_for("<end>")
        os.write(self.fd, b"\x15")  # clear the line for the next case
        return matches

    def close(self):
        os.write(self.fd, b"\x15exit\n")

        def ended():
            self._drain()
            return os.waitpid(self.pid, os.WNOHANG)[0] != 0

        if not wait_for(ended, BOUND):
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.fd)

    def _clear(self):
        harness.write_text(self.log, "")

    def _drain(self):
        """Reads what the shell wrote to its terminal, so that it never blocks on a full one."""
        while select.select([self.fd], [], [], 0)[0]:
            try:
                if not os.read(self.fd, 65536):
                    return
            except OSError:
                return

    def _wait_for(self, marker):
        def logged():
            self._drain()
            return marker in harness.read_text(self.log).split("\n")

        if not wait_for(logged, BOUND):
            raise AssertionError(f"zsh did not log {marker} within {BOUND} s")
        lines = harness.read_text(self.log).split("\n")
        return lines[:lines.index(marker)]


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = harness.temporary_folder(cls.addClassCleanup, "dynamicdns-completion-")
        cls.scripts = Scripts(os.path.join(folder, "real"))
        cls.wrapped = Scripts(os.path.join(folder, "wrapped"), startup=STARTUP_TEXT)

    def test_bash(self):
        for scripts, cases in ((self.scripts, CASES), (self.wrapped, STARTUP_CASES)):
            script = scripts.script("bash")
            for words, expected in cases:
                with self.subTest(words=words, folder=scripts.folder):
                    self.assertEqual(names(bash_complete(scripts, script, words)), expected)

    def test_bash_shows_descriptions_only_in_lists_unless_told_not_to(self):
        listed = bash_complete(self.scripts, self.scripts.script("bash"), ("",))
        self.assertIn("completion  (Generate the autocompletion script for the specified shell)",
                      listed)
        self.assertIn("daemon", listed)
        # A single candidate is inserted, so it must be the bare name.
        self.assertEqual(bash_complete(self.scripts, self.scripts.script("bash"), ("he",)),
                         ["help"])
        plain = self.scripts.script("bash", "--no-descriptions")
        self.assertCountEqual(bash_complete(self.scripts, plain, ("",)), ROOT)
        # Menu completion inserts whole entries: bare names there too.
        menu = bash_complete(self.scripts, self.scripts.script("bash"), ("",), comp_type=37)
        self.assertCountEqual(menu, ROOT)

    @unittest.skipUnless(shutil.which("fish"), "fish is not installed")
    def test_fish(self):
        for scripts, cases in ((self.scripts, CASES), (self.wrapped, STARTUP_CASES)):
            lines = [" ".join(["dynamicdns", *words]) for words, _ in cases]
            got = fish_complete(scripts, scripts.script("fish"), lines)
            self.assertEqual(len(got), len(cases))
            for (words, expected), entries in zip(cases, got):
                with self.subTest(words=words, folder=scripts.folder):
                    self.assertEqual(names(entries), expected)

    @unittest.skipUnless(shutil.which("fish"), "fish is not installed")
    def test_fish_descriptions(self):
        line = ["dynamicdns he"]
        with_descriptions = fish_complete(self.scripts, self.scripts.script("fish"), line)
        self.assertEqual(with_descriptions, [["help\tHelp about any command"]])
        plain = self.scripts.script("fish", "--no-descriptions")
        self.assertEqual(fish_complete(self.scripts, plain, line), [["help"]])

    @unittest.skipUnless(shutil.which("zsh"), "zsh is not installed")
    def test_zsh(self):
        runs = [(self.scripts, (), CASES), (self.scripts, ("--no-descriptions",), CASES),
                (self.wrapped, (), STARTUP_CASES)]
        for scripts, flags, cases in runs:
            zsh = Zsh(scripts, scripts.script("zsh", *flags))
            try:
                for words, expected in cases:
                    with self.subTest(words=words, flags=flags, folder=scripts.folder):
                        matches = zsh.complete(words)
                        self.assertEqual(set(matches), expected)
                        self.assertEqual(len(matches), len(set(matches)))
            finally:
                zsh.close()


if __name__ == "__main__":
    unittest.main()
