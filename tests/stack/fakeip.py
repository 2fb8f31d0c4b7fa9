"""A fake `ip` utility for the loopback variant: a script at its ip path that records each call
and prints a fixture, as `ip -json a` would."""
import os
import shlex


def install(directory, output, status=0):
    """Writes <directory>/ip, which prints output (text) and exits with status."""
    out_path = os.path.join(directory, "ip.out")
    if os.path.islink(out_path):
        os.remove(out_path)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(output)
    calls = shlex.quote(os.path.join(directory, "ip.calls"))
    out = shlex.quote(os.path.join(directory, "ip.out"))
    script = os.path.join(directory, "ip")
    # Replace whatever is at the path (a link to the real utility, say) instead of writing
    # through it: the fake must never overwrite another file.
    text = f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> {calls}\ncat {out}\nexit {int(status)}\n"
    temporary = script + ".new"
    if os.path.lexists(temporary):
        os.remove(temporary)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o755)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, script)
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
