"""A fake `ip` utility for the loopback variant: a script at its ip path that records each call
and prints a fixture, as `ip -json a` would."""
import os
import shlex


def install(directory, output, status=0):
    """Writes <directory>/ip, which prints output (text) and exits with status."""
    with open(os.path.join(directory, "ip.out"), "w", encoding="utf-8") as f:
        f.write(output)
    calls = shlex.quote(os.path.join(directory, "ip.calls"))
    out = shlex.quote(os.path.join(directory, "ip.out"))
    script = os.path.join(directory, "ip")
    with open(script, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> {calls}\ncat {out}\nexit {int(status)}\n")
    os.chmod(script, 0o755)
    clear_calls(directory)


def calls(directory):
    """The argument lists of the calls made since the last clear, one text per call."""
    try:
        with open(os.path.join(directory, "ip.calls"), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def clear_calls(directory):
    try:
        os.remove(os.path.join(directory, "ip.calls"))
    except FileNotFoundError:
        pass
