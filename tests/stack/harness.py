"""Shared helpers for the end-to-end tests: where the programs are, how to run them, the lines
they print, scratch folders and files, and a stand-in for the service manager's notification
socket.

The end-to-end tests run the real program. The default build (`DYNAMICDNS_BIN`) talks to public
hosts, so it is only ever run for commands that make no request (help, version, errors,
completion). Everything that makes a request uses the loopback variant (`DYNAMICDNS_LOOPBACK_BIN`),
whose services, settings file, CA file and ip utility all live on 127.0.0.1 or below
`DYNAMICDNS_LOOPBACK_DIR`.
"""
import collections
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.environ.get("DYNAMICDNS_BIN", "")
LOOPBACK_BIN = os.environ.get("DYNAMICDNS_LOOPBACK_BIN", "")
LOOPBACK_DIR = os.environ.get("DYNAMICDNS_LOOPBACK_DIR", "")
# The loopback variant with a chain of echo services: https://localhost:ECHO_PORT/ip, then the
# fallbacks https://127.0.0.1:FALLBACK_PORT/first and https://127.0.0.1:FALLBACK_PORT+1/second.
FALLBACK_BIN = os.environ.get("DYNAMICDNS_FALLBACK_BIN", "")
FALLBACK_PORT = int(os.environ.get("DYNAMICDNS_FALLBACK_PORT", "47444"))
ECHO_PORT = int(os.environ.get("DYNAMICDNS_ECHO_PORT", "47443"))
REGISTRY_PORT = int(os.environ.get("DYNAMICDNS_REGISTRY_PORT", "47090"))
TOKEN_TAG = os.environ.get("DYNAMICDNS_TOKEN_TAG", "")
SOURCE_DIR = os.environ.get("DYNAMICDNS_SOURCE_DIR", "")

SETTINGS_PATH = os.path.join(LOOPBACK_DIR, "setting.json")
CA_PATH = os.path.join(LOOPBACK_DIR, "ca.pem")
IP_PATH = os.path.join(LOOPBACK_DIR, "ip")

# What the program prints on standard output, byte for byte. Every run begins with the start-up
# line; each status line ends with a line break.
STARTUP = b"\n"
NO_INTERFACE = '{"code": 2010,"msg":  "未设置网卡"}\n'.encode()
NO_NAME = '{"code": 2011,"msg":  "未设置子域名"}\n'.encode()
NO_DOMAIN = '{"code": 2012,"msg":  "未设置二级域名"}\n'.encode()
NO_ADDRESS = '{"code": 2013,"msg":  "ipv4和ipv6不可用"}\n'.encode()
UNCHANGED = '{"code": 0, "msg":  "success"}\n'.encode()
STATUS_LINES = {2010: NO_INTERFACE, 2011: NO_NAME, 2012: NO_DOMAIN, 2013: NO_ADDRESS,
                0: UNCHANGED}

# A date and time as the program writes them (in its log lines and its status for the service
# manager), as a regular expression; LOG_PREFIX begins each line on standard error.
STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"
LOG_PREFIX = STAMP + " "


# The most bytes of a line after its priority prefix under the journal: prefix, line and line
# break fit in 4096, far below journald's usual LineMax (48K); a longer line is continued on a new
# prefixed line.
JOURNAL_LINE_BYTES = 4092
# journald's least LineMax: it may cut a line at any length from there on.
LEAST_LINE_MAX = 79
# What journald reads as a priority at the start of a record: <0> to <7>, zeros allowed before.
PRIORITY = re.compile(rb"<0{0,2}([0-7])>")


def from_journal(test, text, prefix="<4>"):
    """What the program meant to log, from what it wrote under the journal (`text`): asserts that
    every line written carries the priority prefix and fits the bound, and joins the pieces of a
    line the program continued at that bound."""
    data = text.encode()
    test.assertTrue(data == b"" or data.endswith(b"\n"), text)
    joined = b""
    for line in data.split(b"\n")[:-1]:
        test.assertTrue(line.startswith(prefix.encode()), text)
        piece = line[len(prefix):]
        test.assertLessEqual(len(piece), JOURNAL_LINE_BYTES, text)
        joined += piece if len(piece) == JOURNAL_LINE_BYTES else piece + b"\n"
    return joined.decode()


def journal_records(data, line_max=48 * 1024):
    """The records journald makes of `data` (bytes written to its stream, prefixes and all) with
    the given LineMax: a list of (offset, priority, message), where offset is where the record
    begins in data and priority the one its leading "<N>" gave it (None without one: the
    stream's own applies). journald ends a record at a line break or a NUL, cuts one at LineMax
    bytes, and reads a priority at the start of each."""
    records = []
    start = 0
    while start < len(data):
        ends = [at for at in (data.find(b"\n", start), data.find(b"\0", start)) if at >= 0]
        end = min(ends) if ends else len(data)
        after = end + 1
        if end - start >= line_max:
            end = after = start + line_max
        piece = data[start:end]
        match = PRIORITY.match(piece)
        if match:
            records.append((start, int(match.group(1)), piece[match.end():]))
        else:
            records.append((start, None, piece))
        start = after
    return records


def assert_one_record(test, data, priority):
    """Asserts that `data`, written under the journal, is one record of `priority` for journald
    with its default LineMax; returns its message."""
    records = journal_records(data)
    test.assertEqual([(offset, p) for offset, p, _ in records], [(0, priority)], data)
    return records[0][2].decode()


def assert_no_forged_priority(test, data):
    """Asserts that whatever LineMax journald has, from its least up, the only records of `data`
    (written under the journal) that carry a priority are the lines the program began with its
    prefix: no piece of a line, wherever journald cuts it, begins with a priority of its own."""
    begun = {0} | {at + 1 for at, byte in enumerate(data) if byte in b"\n\0"}
    longest = max((len(line) for line in re.split(rb"[\n\0]", data)), default=0)
    for line_max in range(LEAST_LINE_MAX, longest + 2):
        for offset, priority, message in journal_records(data, line_max):
            if offset not in begun:
                test.assertIsNone(priority, f"LineMax {line_max}: {message!r} in {data!r}")


def ipv4_line(data):
    """The status line of `ipv4` for the already escaped bytes data (no line break after it)."""
    return b'{"code": 0,"msg":  "", "data":"' + data + b'"}'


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


def without_leak_checks(env):
    """env for a run that LeakSanitizer (sanitizer builds) cannot check: under ptrace, or with
    capabilities dropped, it cannot stop the process's threads to look at them. The other checks
    still run."""
    env = dict(env)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def temporary_folder(cleanup, prefix="dynamicdns-"):
    """A new empty folder, removed with all it holds by cleanup (a test's addCleanup, or a
    class's addClassCleanup)."""
    folder = tempfile.mkdtemp(prefix=prefix)
    cleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def cmake_cache(name):
    """The value of a variable in the build folder's CMakeCache.txt."""
    with open(os.path.join(os.path.dirname(BIN), "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise KeyError(name)


# The network module (libcurl and OpenSSL), which the program loads on its first request: its
# folder below the build folder, or below the installation's prefix.
NET_MODULE = "dynamicdns-net.so"


def net_module_folder():
    return os.path.join(cmake_cache("CMAKE_INSTALL_LIBDIR"), "dynamicdns")


def built_net_module():
    """The module the build made, where its programs find it."""
    return os.path.join(os.path.dirname(BIN), net_module_folder(), NET_MODULE)


# A library whose constructor leaves the file named by its environment variable
# DYNAMICDNS_PLANTED_MARKER, for planting where the program looks for its module.
PLANTED_MODULE = os.environ.get("DYNAMICDNS_PLANTED_MODULE", "")


def sanitized(binary):
    """Whether binary was built with AddressSanitizer (its memory figures mean little then, and
    it cannot run under valgrind)."""
    return b"__asan_init" in read_bytes(binary)


def only_loopback():
    """True inside a network namespace of our own (scripts/isolated), where a test may add
    interfaces and addresses; never touch the links of a real host."""
    links = subprocess.run(["ip", "-json", "link"], capture_output=True, text=True, timeout=30)
    try:
        return [link["ifname"] for link in json.loads(links.stdout)] == ["lo"]
    except (ValueError, KeyError, TypeError):
        return False


# The kernel's word on who sent a datagram (SCM_CREDENTIALS): process, user and group.
Credentials = collections.namedtuple("Credentials", "pid uid gid")


def status(text):
    """A pattern for the STATUS= message to the service manager of a run that came to `text`."""
    return re.compile(rf"STATUS=Last run {STAMP}: {re.escape(text)}")


class NotifyListener:
    """A datagram socket standing in for the service manager's (NOTIFY_SOCKET); keeps what
    arrives, when, and from which process (the kernel's credentials of the sender, as the
    service manager reads them). `abstract` binds it to a name in the abstract namespace
    (NOTIFY_SOCKET "@name") rather than to a file. `test` (a TestCase) has it closed at the
    end."""

    def __init__(self, test, abstract=False):
        if abstract:
            name = f"dynamicdns-test-{os.getpid()}-{id(self)}"
            self.address = "@" + name
            bind_to = "\0" + name
        else:
            folder = tempfile.TemporaryDirectory(prefix="dynamicdns-notify-")
            test.addCleanup(folder.cleanup)
            self.address = bind_to = os.path.join(folder.name, "notify")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        self.sock.bind(bind_to)
        self.sock.settimeout(0.1)
        self.messages = []  # (monotonic time, text)
        self.credentials = []  # the sender's Credentials of each message, in the same order
        # Reentrant: a condition given to wait_for reads the messages with the lock held.
        self.lock = threading.RLock()
        self.arrived = threading.Condition(self.lock)
        self.running = True
        self.thread = threading.Thread(target=self._collect, daemon=True)
        self.thread.start()
        test.addCleanup(self.close)

    def _collect(self):
        size = struct.calcsize("iII")  # struct ucred: pid_t, uid_t, gid_t
        while self.running:
            try:
                data, ancillary, _, _ = self.sock.recvmsg(4096, socket.CMSG_SPACE(size))
            except socket.timeout:
                continue
            except OSError:
                return
            sender = Credentials(None, None, None)
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
                    sender = Credentials(*struct.unpack("iII", value[:size]))
            with self.arrived:
                self.messages.append((time.monotonic(), data.decode()))
                self.credentials.append(sender)
                self.arrived.notify_all()

    def texts(self):
        with self.lock:
            return [text for _, text in self.messages]

    def times(self, text):
        with self.lock:
            return [when for when, got in self.messages if got == text]

    def statuses(self):
        return [text for text in self.texts() if text.startswith("STATUS=")]

    def status_times(self):
        """(monotonic time, text) of each STATUS= message."""
        with self.lock:
            return [(when, text) for when, text in self.messages if text.startswith("STATUS=")]

    def senders(self):
        """(text, Credentials of its sender) of each message."""
        with self.lock:
            return [(text, sender) for (_, text), sender in zip(self.messages, self.credentials)]

    def sent_by(self):
        """The pids that sent messages."""
        with self.lock:
            return {sender.pid for sender in self.credentials}

    def wait_for(self, condition, timeout=30):
        """Waits until condition, on what arrived, holds: it is checked at once and again as each
        message arrives. Returns whether it held. What was sent before the daemon ended may
        still be on its way to this listener's thread, so this wait goes on after the daemon
        has ended."""
        with self.arrived:
            return self.arrived.wait_for(condition, timeout)

    def close(self):
        self.running = False
        self.thread.join(timeout=30)
        self.sock.close()


def ip_utility():
    """The system's ip utility."""
    for candidate in ("/usr/sbin/ip", "/sbin/ip"):
        if os.access(candidate, os.X_OK):
            return candidate
    return shutil.which("ip") or "ip"


def ip(*args, check=True):
    """Runs the system's ip utility with args (only ever inside the tests' own namespace)."""
    return subprocess.run([ip_utility(), *args], capture_output=True, text=True, timeout=30,
                          check=check)


def addresses(interface):
    """The addr_info entries of interface, as `ip -json` shows them."""
    shown = json.loads(ip("-json", "address", "show", "dev", interface).stdout)
    return shown[0]["addr_info"] if shown else []


def add_interface(name, kinds=("dummy", "ifb", "veth")):
    """Adds the network interface `name`, up and able to take addresses: of the first of `kinds`
    the kernel can make (a veth device comes with its peer, `name` + "p", up too). Returns the
    kind, or None when none could be added. Call it only where only_loopback() said so."""
    for kind in kinds:
        if kind == "veth":
            added = ip("link", "add", name, "type", "veth", "peer", "name", name + "p",
                       check=False)
        else:
            added = ip("link", "add", name, "type", kind, check=False)
        if added.returncode != 0:
            continue
        ip("link", "set", name, "up")
        if kind == "veth":
            ip("link", "set", name + "p", "up")
        return kind
    return None


def remove_interface(name):
    ip("link", "del", name, check=False)


# Runs argv[3:] with our standard streams after bounding its address space to argv[2] bytes (0: no
# bound), then writes the resource usage of that run and its wall time to the file argv[1]. A
# process of its own, small, so that the usage counts nothing of the caller's memory: a child's
# peak resident size includes what it shared with its parent before it started the program.
MEASURE = """
import resource, subprocess, sys, time
bound = int(sys.argv[2])
if bound:
    resource.setrlimit(resource.RLIMIT_AS, (bound, bound))
start = time.monotonic()
status = subprocess.run(sys.argv[3:], stdin=subprocess.DEVNULL).returncode
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
with open(sys.argv[1], "w") as f:
    f.write(f"{usage.ru_utime} {usage.ru_stime} {usage.ru_maxrss} {wall}")
sys.exit(status if status >= 0 else 128 - status)
"""


def run_measured(args, binary=None, timeout=90, env=None, address_space=None):
    """Runs the program like run() (the loopback variant by default) and measures it: returns
    (CompletedProcess, cpu seconds, peak resident KiB, wall seconds), the kernel's figures for
    the program and the children it reaped (its `ip`). address_space (bytes) bounds the program's
    virtual memory, so that a run which would take far more fails at once instead of pressing
    the machine; it is not applied to a sanitized build, which reserves far more."""
    binary = binary or LOOPBACK_BIN
    bound = 0 if not address_space or sanitized(binary) else address_space
    with tempfile.NamedTemporaryFile(mode="r") as figures:
        result = subprocess.run([sys.executable, "-c", MEASURE, figures.name, str(bound), binary,
                                 *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout, env=env)
        utime, stime, peak, wall = figures.read().split()
    result.args = [binary, *args]
    return result, float(utime) + float(stime), int(peak), float(wall)
