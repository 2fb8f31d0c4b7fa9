"""The peak memory of a waiting daemon that watches address events, with a settings file of
1 MiB: each event that depends on the settings makes the daemon read the file to learn the
interface it names. Prints a Markdown table; asserts nothing.

Usage: python3 bench/watch_memory.py [-b BUILD_DIR] [--events N]

It takes the loopback variants' environment from the build's CTest file, and runs itself again
inside scripts/isolated with a private loopback folder (as an end-to-end test runs), so nothing
leaves the machine. Each case starts `daemon 300` of the watching variant, waits, reads VmHWM
and VmRSS, makes N address changes the settings decide about (a managed address added on the
interface the settings name and removed again), and reads them again once the runs are over.
"""
import argparse
import json
import os
import subprocess
import sys
import time

from isolated_run import run_inside

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
INTERFACE = "dywm0"


def outer(args):
    return run_inside(args.build, "test_watch", __file__, ["--events", str(args.events)])


def status(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        fields = dict(line.split(":", 1) for line in f)
    return {name: int(fields[name].split()[0]) for name in ("VmHWM", "VmRSS")}


def settings(size):
    import stack
    base = {"enabled": True, "enabledIPv4": True, "enabledIPv6": True, "name": "home",
            "domain": "example.net", "interface": INTERFACE, "ipv6": "2001:db8:1::1",
            "ipv4": "198.51.100.23", "license": "L", "sn": "S"}
    if not size:
        return stack.setting_bytes(base)
    # The worst file of that size for a decoder's memory: a domain list of empty texts.
    head = json.dumps(base)[:-1] + ', "domainList": ['
    count = (size - len(head) - len('""]}')) // 3
    return (head + '"",' * count + '""]}').encode()


def inside(args):
    sys.path.insert(0, os.environ["PYTHONPATH"])
    import harness
    import stack

    program = os.environ.get("DYNAMICDNS_WATCH_BIN", "")
    if not program or not harness.add_interface(INTERFACE):
        print("bench: the watching variant or an interface of our own is missing", file=sys.stderr)
        return 1
    rows = []
    with stack.Stack(origin="198.51.100.23"):
        for name, size in (("a small file", 0), ("a file of 1 MiB", 1 << 20)):
            harness.write_bytes(harness.SETTINGS_PATH, settings(size))
            daemon = subprocess.Popen([program, "daemon", "300"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=harness.clean_env())
            try:
                time.sleep(1.5)
                before = status(daemon.pid)
                for event in range(args.events):
                    address = f"2001:db8:{0x200 + event:x}::1/64"
                    harness.ip("-6", "address", "add", address, "dev", INTERFACE, "mngtmpaddr",
                               "nodad")
                    harness.ip("-6", "address", "del", address, "dev", INTERFACE)
                    time.sleep(0.3)
                time.sleep(3)
                after = status(daemon.pid)
            finally:
                daemon.kill()
                daemon.wait(timeout=10)
            rows.append((name, before, after))
    harness.remove_interface(INTERFACE)
    print(f"| settings file | before the events: peak / resident | after {args.events} events: "
          "peak / resident |")
    print("|---|---|---|")
    for name, before, after in rows:
        print(f"| {name} | {before['VmHWM'] / 1024:.2f} / {before['VmRSS'] / 1024:.2f} MiB | "
              f"{after['VmHWM'] / 1024:.2f} / {after['VmRSS'] / 1024:.2f} MiB |")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-b", "--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--events", type=int, default=10)
    args = parser.parse_args()
    if os.environ.get("DYNAMICDNS_BENCH_INSIDE"):
        return inside(args)
    return outer(args)


if __name__ == "__main__":
    sys.exit(main())
