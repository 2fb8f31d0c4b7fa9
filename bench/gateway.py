"""What asking the gateway costs: the CPU of forced updates with DYNAMICDNS_IPV4_SOURCE=gateway
against the same with echo (a ratio, in one run), and the memory of a waiting daemon that
watches address events with the announcement socket open (both) against one without (echo).
Prints Markdown tables; asserts nothing.

Usage: python3 bench/gateway.py [-b BUILD_DIR] [-n RUNS]

It takes the loopback variants' environment from the build's CTest file and runs itself again
inside scripts/isolated with a private loopback folder, as an end-to-end test runs. There it
makes the tests' router namespace (tests/stack/router.py) with a real miniupnpd whose outside
address is public, so nothing leaves the machine: the echo and registration stand-ins answer on
127.0.0.1, the gateway inside the namespace.
"""
import argparse
import os
import resource
import subprocess
import sys
import time

from isolated_run import run_inside

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PUBLIC = "11.22.33.44"


def outer(args):
    return run_inside(args.build, "test_gateway", __file__, ["-n", str(args.runs)])


class Cleanups:
    """Enough of a TestCase for the router: it stops what it started at the end."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, function, *args):
        self.cleanups.append((function, args))

    def assertTrue(self, condition, message=None):
        if not condition:
            raise RuntimeError(message or "the router could not be made")

    def assertEqual(self, first, second, message=None):
        self.assertTrue(first == second, message)

    def skipTest(self, reason):
        raise RuntimeError(reason)

    def close(self):
        for function, args in reversed(self.cleanups):
            function(*args)


def cpu_of_updates(program, source, runs):
    """User + system CPU seconds of `runs` forced updates with `source`, all processes."""
    import harness
    env = {**harness.clean_env(), "DYNAMICDNS_IPV4_SOURCE": source}
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run([program, "update"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=60)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def resident_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def waiting_daemon(program, source, router):
    """VmRSS of `daemon 300` watching, 2 s after its start and 3 s after a run that an
    announcement (both) or an address event (echo) started."""
    import harness
    from router import GATEWAY
    env = {**harness.clean_env(), "DYNAMICDNS_IPV4_SOURCE": source,
           "DYNAMICDNS_WATCH_ADDRESSES": "on"}
    daemon = subprocess.Popen([program, "daemon", "300"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        time.sleep(2)
        before = resident_kib(daemon.pid)
        if source == "echo":
            harness.ip("address", "add", "192.0.2.10/24", "dev", "dyg0")
        else:
            router.announce(GATEWAY, PUBLIC)
        time.sleep(5)
        after = resident_kib(daemon.pid)
    finally:
        daemon.kill()
        daemon.wait(timeout=10)
    if source == "echo":
        harness.ip("address", "del", "192.0.2.10/24", "dev", "dyg0")
    return before, after


def inside(args):
    sys.path.insert(0, os.environ["PYTHONPATH"])
    import harness
    import stack
    from router import Router

    program = harness.LOOPBACK_BIN
    cleanups = Cleanups()
    try:
        with stack.Stack(origin=PUBLIC):
            harness.write_bytes(harness.SETTINGS_PATH, stack.setting_bytes(
                {**stack.SETTING, "ipv4": PUBLIC}))
            router = Router(cleanups)
            router.start_miniupnpd(PUBLIC)
            # One of each first, so that both start from a warm page cache.
            for source in ("echo", "gateway"):
                cpu_of_updates(program, source, 1)
            echo = cpu_of_updates(program, "echo", args.runs)
            gateway = cpu_of_updates(program, "gateway", args.runs)
            print(f"| forced `update`, {args.runs} runs | CPU per run |")
            print("|---|---|")
            print(f"| `echo` | {echo / args.runs * 1000:.2f} ms |")
            print(f"| `gateway` (miniupnpd answers) | {gateway / args.runs * 1000:.2f} ms "
                  f"= {gateway / echo:.2f}x `echo` |")
            print()
            router.stop_miniupnpd()
            router.start_standin([{"hex": "0080000000000007" + "0b16212c"}])
            print("| `daemon 300`, watching | resident, waiting | resident, after a run |")
            print("|---|---|---|")
            for source, what in (("echo", "`echo` (no announcement socket)"),
                                 ("both", "`both` (announcement socket open)")):
                before, after = waiting_daemon(program, source, router)
                print(f"| {what} | {before / 1024:.2f} MiB | {after / 1024:.2f} MiB |")
    finally:
        cleanups.close()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-b", "--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("-n", "--runs", type=int, default=30)
    args = parser.parse_args()
    if os.environ.get("DYNAMICDNS_BENCH_INSIDE"):
        return inside(args)
    return outer(args)


if __name__ == "__main__":
    sys.exit(main())
