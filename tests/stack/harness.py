"""Shared helpers for the end-to-end tests: where the programs are and how to run them.

The end-to-end tests run the real program. The default build (`DYNAMICDNS_BIN`) talks to public
hosts, so it is only ever run for commands that make no request (help, version, errors,
completion). Everything that makes a request uses the loopback variant (`DYNAMICDNS_LOOPBACK_BIN`),
whose services, settings file, CA file and ip utility all live on 127.0.0.1 or below
`DYNAMICDNS_LOOPBACK_DIR`.
"""
import os
import subprocess

BIN = os.environ.get("DYNAMICDNS_BIN", "")
LOOPBACK_BIN = os.environ.get("DYNAMICDNS_LOOPBACK_BIN", "")
LOOPBACK_DIR = os.environ.get("DYNAMICDNS_LOOPBACK_DIR", "")
ECHO_PORT = int(os.environ.get("DYNAMICDNS_ECHO_PORT", "47443"))
REGISTRY_PORT = int(os.environ.get("DYNAMICDNS_REGISTRY_PORT", "47090"))
TOKEN_TAG = os.environ.get("DYNAMICDNS_TOKEN_TAG", "")
SOURCE_DIR = os.environ.get("DYNAMICDNS_SOURCE_DIR", "")

SETTINGS_PATH = os.path.join(LOOPBACK_DIR, "setting.json")
CA_PATH = os.path.join(LOOPBACK_DIR, "ca.pem")
IP_PATH = os.path.join(LOOPBACK_DIR, "ip")


def run(args, binary=None, timeout=30, env=None, stdin=subprocess.DEVNULL):
    """Runs the program with args; returns the CompletedProcess with bytes stdout/stderr."""
    binary = binary or BIN
    return subprocess.run([binary, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=stdin, timeout=timeout, env=env)


def run_loopback(args, timeout=90, env=None):
    """Runs the loopback variant, which makes its requests to the stand-ins on 127.0.0.1."""
    return run(args, binary=LOOPBACK_BIN, timeout=timeout, env=env)


def clean_env():
    """The caller's environment without proxy variables, so no test depends on the machine's."""
    env = dict(os.environ)
    for name in ("HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy",
                 "ALL_PROXY", "all_proxy",
                 # A service manager or journal of the caller's must not hear from the tests.
                 "NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM"):
        env.pop(name, None)
    return env


def sanitized(binary):
    """Whether binary was built with AddressSanitizer (its memory figures mean little then, and
    it cannot run under valgrind)."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()
