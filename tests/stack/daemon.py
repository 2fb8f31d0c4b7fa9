"""The one way tests run `dynamicdns daemon` in the background: its output collected as it comes,
bounded waits for what it should do, and a stop that always reaps it."""
import os
import select
import signal
import subprocess
import threading
import time

import harness

BOUND = 30  # seconds; generous for anything a daemon of a few seconds' period should do
# The shortest period whose runs are made in a child process (cmd/daemon/daemon.cpp); shorter ones run
# in the daemon's own process.
CHILD_PERIOD = "5"


def parent_of(pid):
    """The parent's pid of a process; None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name, in parentheses, may hold anything: the fields after it are
    # "state ppid ...".
    return int(stat.rsplit(")", 1)[1].split()[1])


def ended(pid):
    """Whether the process has ended (gone, or a zombie that nobody reaped yet)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_for(condition, timeout=BOUND, give_up=None):
    """Polls condition until it holds or timeout passes; returns whether it held. give_up, when
    given, ends the wait early once it holds (what was waited on has ended): the answer is then
    condition's at that moment."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        if give_up and give_up():
            return condition()
        time.sleep(0.02)
    return condition()


class Daemon:
    """The loopback variant running `daemon <args>` (or `command`).

    Standard output is kept whole, or handed chunk by chunk to `take_stdout` (a caller that would
    rather count than keep a very large echo). Standard error is kept too, unless `stderr` names
    a file to write it to. `cleanup` (a test's addCleanup) makes sure the daemon is stopped."""

    def __init__(self, *args, env=None, stderr=None, command=None, take_stdout=None,
                 cleanup=None):
        self.out = bytearray()
        self.err = bytearray()
        self.lock = threading.Lock()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            command or [harness.LOOPBACK_BIN, "daemon", *(args or ("1",))],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr or subprocess.PIPE,
            env=env if env is not None else harness.clean_env())
        keep_stdout = take_stdout or (lambda chunk: self.out.extend(chunk))
        self.streams = [(self.proc.stdout, keep_stdout)]
        if stderr is None:
            self.streams.append((self.proc.stderr, self.err.extend))
        for stream, _ in self.streams:
            os.set_blocking(stream.fileno(), False)
        self.readers = [threading.Thread(target=self._collect, args=s, daemon=True)
                        for s in self.streams]
        for reader in self.readers:
            reader.start()
        if cleanup:
            cleanup(self.stop)

    @staticmethod
    def _drain(stream, take):
        """Takes what the pipe holds now; False at its end. Called with the lock held, so that
        the reader and output() never take the same bytes apart or out of order."""
        while True:
            try:
                chunk = os.read(stream.fileno(), 1 << 20)
            except BlockingIOError:
                return True
            if not chunk:
                return False
            take(chunk)

    def _collect(self, stream, take):
        while True:
            try:
                select.select([stream], [], [])
            except (ValueError, OSError):  # closed by a stop that gave up waiting for its end
                return
            with self.lock:
                if stream.closed or not self._drain(stream, take):
                    return

    def output(self):
        """What the daemon wrote so far, up to this moment: (standard output, standard error).
        What is still in the pipes is taken first, so that nothing the daemon wrote before an
        event the test saw (a notification, a request) is missing from it."""
        with self.lock:
            for stream, take in self.streams:
                if not stream.closed:
                    self._drain(stream, take)
            return bytes(self.out), bytes(self.err)

    def errors(self):
        return self.output()[1]

    def wait_until(self, condition, timeout=BOUND):
        """Polls condition until it holds, the daemon ends or timeout passes; returns whether it
        held."""
        return wait_for(condition, timeout, give_up=lambda: self.proc.poll() is not None)

    def children(self):
        """The pids of the daemon's child processes: its run's, while a run goes on in one."""
        return [int(name) for name in os.listdir("/proc")
                if name.isdigit() and parent_of(name) == self.proc.pid]

    def terminate(self):
        """Sends SIGTERM; returns the exit status once the daemon has ended."""
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=BOUND)
        self._join()
        return status

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=BOUND)
        self._join()

    def _join(self):
        for reader in self.readers:
            reader.join(timeout=BOUND)
        with self.lock:
            for stream in (self.proc.stdout, self.proc.stderr):
                if stream:
                    stream.close()
