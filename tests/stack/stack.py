"""The loopback world of the test variant in one place: the HTTPS echo and registration
stand-ins, the fake ip utility and the settings file, all on 127.0.0.1 or below the loopback
folder. This is the one way to start them:

- in the tests' own process: `start(self.addCleanup, origin=...)`, or `with Stack(...)`;
- in a child process (the benchmark): `with StackProcess(log, origin=...)`;
- from a shell (the demo):

    python3 stack.py --origin 203.0.113.7 [--origin-file FILE] [--detach --log LOG]

  serves until stopped, printing a ready line and one line per request; when FILE exists, its
  content becomes the echoed address (the demo changes the host's address that way while the
  daemon runs). With --detach it serves in the background, writing those lines to LOG, and
  prints the background process's id once the services answer.

The ports and folder come from the same environment as the tests' (DYNAMICDNS_LOOPBACK_DIR,
DYNAMICDNS_ECHO_PORT, DYNAMICDNS_REGISTRY_PORT).
"""
import argparse
import hashlib
import json
import os
import signal
import socket
import subprocess
import sys
import threading

import echo
import fakeip
import harness
import registry
import testca
from daemon import wait_for

FIXTURES_DIR = os.path.join(harness.SOURCE_DIR or os.path.join(os.path.dirname(__file__), "..", ".."),
                            "tests", "fixtures", "ip")

# The order in which the program writes the settings file.
SETTING_KEYS = ("enabled", "enabledIPv4", "enabledIPv6", "name", "domain", "interface",
                "domainList", "ipv6", "ipv4", "license", "sn")

# The settings most tests start from: both families enabled, eth0 with the IPv6 address that
# ip_output() reports, and a stored IPv4 address that differs from the echo stand-in's origin
# unless a test makes them one. A test that needs other values builds on it with
# {**SETTING, ...}.
SETTING = {
    "enabled": True, "enabledIPv4": True, "enabledIPv6": True, "name": "home",
    "domain": "example.net", "interface": "eth0", "ipv6": "2001:db8:1::1",
    "ipv4": "203.0.113.7", "license": "L", "sn": "S",
}


def ip_output(ipv6="2001:db8:1::1"):
    """`ip -json a` output in which eth0's managed global IPv6 address is ipv6 (none when empty)."""
    with open(os.path.join(FIXTURES_DIR, "stack.json"), encoding="utf-8") as f:
        text = f.read()
    if not ipv6:
        return text.replace('"mngtmpaddr":true,', "")
    return text.replace('"2001:db8:1::1"', json.dumps(ipv6))


def go_json(text):
    """A JSON string literal as the program writes it (<, > and & escaped too)."""
    quoted = json.dumps(text, ensure_ascii=False)
    return quoted.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def setting_bytes(setting):
    """The exact bytes the program writes for a settings record (missing keys at zero)."""
    lines = []
    for key in SETTING_KEYS:
        value = setting.get(key, None if key == "domainList" else
                            False if key.startswith("enabled") else "")
        if key == "domainList":
            if value is None:
                text = "null"
            elif not value:
                text = "[]"
            else:
                text = "[\n" + ",\n".join("\t\t" + go_json(v) for v in value) + "\n\t]"
        elif isinstance(value, bool):
            text = "true" if value else "false"
        else:
            text = go_json(value)
        lines.append(f'\t"{key}": {text}')
    return ("{\n" + ",\n".join(lines) + "\n}").encode("utf-8")


def token(tag, ts, ipv4, ipv6, domain, name, license_, enabled):
    signed = f"{tag}-{ts}-{ipv4}-{ipv6}-{domain}-{name}-{license_}--{'true' if enabled else 'false'}"
    return hashlib.md5(signed.encode("utf-8")).hexdigest()


def record_body(setting, ipv4, ipv6, ts, tag=harness.TOKEN_TAG):
    """The exact request body for a registration of ipv4/ipv6 from setting at time ts."""
    enabled = setting.get("enabled", False)
    name, domain = setting.get("name", ""), setting.get("domain", "")
    license_ = setting.get("license", "")
    members = [
        ("enabled", "true" if enabled else "false"),
        ("name", go_json(name)),
        ("ipv4", go_json(ipv4)),
        ("ipv6", go_json(ipv6)),
        ("domain", go_json(domain)),
        ("sn", '""'),
        ("license", go_json(license_)),
        ("token", go_json(token(tag, ts, ipv4, ipv6, domain, name, license_, enabled))),
        ("ts", str(ts)),
    ]
    return ("{" + ",".join(f'"{k}":{v}' for k, v in members) + "}").encode("utf-8")


class Stack:
    """Starts what the loopback variant talks to; stops it all on exit."""

    def __init__(self, directory=harness.LOOPBACK_DIR, origin="198.51.100.23",
                 ipv6="2001:db8:1::1", start_registry=True, start_echo=True):
        self.directory = directory
        self.settings_path = os.path.join(directory, "setting.json")
        self.origin = origin
        self.ipv6 = ipv6
        self.registry = registry.Registry(harness.REGISTRY_PORT)
        self._start_registry = start_registry
        self._start_echo = start_echo
        self.echo = None

    def __enter__(self):
        os.makedirs(self.directory, exist_ok=True)
        self.remove_settings()
        fakeip.install(self.directory, ip_output(self.ipv6))
        self.ca = testca.make(self.directory)
        if self._start_echo:
            self.start_echo()
        if self._start_registry:
            self.registry.start()
        return self

    def __exit__(self, *exc):
        self.registry.stop()
        if self.echo:
            self.echo.stop()

    def start_echo(self, on_request=None):
        self.echo = echo.Echo(harness.ECHO_PORT, self.ca, origin=self.origin, on_request=on_request)
        self.echo.start()

    def slow_echo(self, delay, cleanup):
        """Restarts the echo service so that each request waits, before it is answered, until
        released or until `delay` seconds have passed. Returns (arrived, release), two
        threading.Events: the first set by each request, the second releasing them; cleanup (a
        test's addCleanup) releases them at the end."""
        arrived = threading.Event()
        release = threading.Event()

        def hold(_):
            arrived.set()
            release.wait(delay)

        self.echo.stop()
        self.start_echo(on_request=hold)
        cleanup(release.set)
        return arrived, release

    def set_origin(self, origin):
        self.echo.set_origin(origin)

    def echo_requests(self):
        return len(self.echo.requests) if self.echo else 0

    def ip_calls(self):
        return fakeip.calls(self.directory)

    def set_ipv6(self, ipv6, status=0):
        fakeip.install(self.directory, ip_output(ipv6), status)

    def write_settings(self, setting):
        with open(self.settings_path, "w", encoding="utf-8") as f:
            json.dump(setting, f, indent=1)

    def read_settings(self):
        with open(self.settings_path, "rb") as f:
            return f.read()

    def remove_settings(self):
        try:
            os.remove(self.settings_path)
        except FileNotFoundError:
            pass


def start(cleanup, **kwargs):
    """A started Stack (kwargs as for Stack) that cleanup stops: a test's addCleanup, or a
    class's addClassCleanup."""
    stack = Stack(**kwargs).__enter__()
    cleanup(stack.__exit__, None, None, None)
    return stack


READY = "stack: echo and registration services are ready"
STACK_DIR = os.path.dirname(os.path.abspath(__file__))


class StackProcess:
    """The stand-ins served by a child process (this file run as a program), its lines written
    to log. Entering waits until the services answer and raises RuntimeError, with the end of
    the log, when they do not within the timeout; leaving stops the child."""

    def __init__(self, log, origin, origin_file="", loopback_dir=harness.LOOPBACK_DIR,
                 echo_port=harness.ECHO_PORT, registry_port=harness.REGISTRY_PORT, timeout=60):
        self.log = log
        self.command = [sys.executable, os.path.abspath(__file__), "--origin", origin,
                        "--origin-file", origin_file]
        self.ports = (echo_port, registry_port)
        self.env = dict(os.environ, DYNAMICDNS_LOOPBACK_DIR=loopback_dir,
                        DYNAMICDNS_ECHO_PORT=str(echo_port),
                        DYNAMICDNS_REGISTRY_PORT=str(registry_port),
                        DYNAMICDNS_SOURCE_DIR=os.path.dirname(os.path.dirname(STACK_DIR)),
                        PYTHONPATH=STACK_DIR, PYTHONDONTWRITEBYTECODE="1")
        self.timeout = timeout
        self.process = None

    def __enter__(self):
        with open(self.log, "wb") as log:
            # A session of its own: a terminal's Ctrl-C reaches the caller, which stops the child.
            self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, env=self.env,
                                            start_new_session=True)
        if not wait_for(self._ready, self.timeout,
                        give_up=lambda: self.process.poll() is not None):
            self.stop()
            raise RuntimeError("the loopback stand-ins did not start:\n"
                               + self.log_text()[-2000:])
        return self

    def __exit__(self, *exc):
        self.stop()

    @property
    def pid(self):
        return self.process.pid

    def log_text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def _ready(self):
        if READY not in self.log_text():
            return False
        for port in self.ports:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    pass
            except OSError:
                return False
        return True

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--origin", required=True)
    parser.add_argument("--origin-file", default="")
    parser.add_argument("--detach", action="store_true",
                        help="serve in the background; print its process id once ready")
    parser.add_argument("--log", help="with --detach: the file for the served lines")
    args = parser.parse_args()
    if args.detach:
        if not args.log:
            parser.error("--detach needs --log")
        try:
            background = StackProcess(args.log, args.origin, args.origin_file).__enter__()
        except RuntimeError as error:
            print(f"stack: {error}", file=sys.stderr)
            return 1
        print(background.pid, flush=True)
        return 0
    stack = Stack(origin=args.origin, start_echo=False)
    stack.registry._on_request = lambda r: print(registry.describe(r), flush=True)
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopped.set())
    signal.signal(signal.SIGINT, lambda *_: stopped.set())
    with stack:
        stack.start_echo(on_request=lambda r: print(
            f"echo: {r.method} {r.path} -> origin {stack.origin}", flush=True))
        print(READY, flush=True)
        while not stopped.wait(0.2):
            if args.origin_file and os.path.exists(args.origin_file):
                with open(args.origin_file, encoding="utf-8") as f:
                    origin = f.read().strip()
                if origin != stack.origin:
                    stack.origin = origin
                    stack.set_origin(origin)
    return 0


if __name__ == "__main__":
    sys.exit(main())
