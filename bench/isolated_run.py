"""Runs a benchmark script again inside the namespaces an end-to-end test file runs in, with that
file's environment as CTest gives it, so that the benchmark meets the very programs and stand-ins
the tests do and changes nothing outside."""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Set in the run inside, so that the script knows it is there.
INSIDE = "DYNAMICDNS_BENCH_INSIDE"


def run_inside(build, test_file, script, args):
    """Runs `script` with `args` inside scripts/isolated, in the environment of the end-to-end
    test `test_file` of the build folder `build`; returns its exit status."""
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", "-R",
                              f"^e2e.{test_file}$"], capture_output=True, text=True, check=True)
    test = json.loads(listing.stdout)["tests"][0]
    env = dict(os.environ)
    for prop in test["properties"]:
        if prop["name"] == "ENVIRONMENT":
            env.update(item.split("=", 1) for item in prop["value"])
    env[INSIDE] = "1"
    command = [os.path.join(ROOT, "scripts", "isolated"), "--private",
               env["DYNAMICDNS_LOOPBACK_DIR"], sys.executable, os.path.abspath(script), *args]
    return subprocess.run(command, env=env, check=False).returncode
