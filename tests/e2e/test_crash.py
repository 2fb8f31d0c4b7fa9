"""Forced updates killed with SIGKILL at random moments: after every kill the settings file is
complete, in the program's exact form, with the user's fields intact, and at most one temporary
file lies beside it, under one fixed name that the next write takes over."""
import os
import random
import signal
import subprocess
import time
import unittest

import harness
import stack
from stack import setting_bytes, start

KILLS = 300
SETTING = {**stack.SETTING, "domainList": ["example.net", "b.example"], "license": "L-1234",
           "sn": "SN-5"}
ORIGINS = ("198.51.100.1", "198.51.100.2")
TEMPORARY = ".setting.json.tmp"
LOCK = ".setting.json.lock"  # kept: writers take turns on it


def start_update():
    return subprocess.Popen([harness.LOOPBACK_BIN, "update"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=harness.clean_env())


class CrashTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin=ORIGINS[0])
        self.directory = os.path.dirname(self.stack.settings_path)
        for name in self.beside_settings():  # from an earlier run of this test
            os.remove(os.path.join(self.directory, name))
        self.stack.write_settings(SETTING)
        self.stack.registry.clear()
        # What a clean run may write: the settings with either echoed address, or untouched.
        self.allowed = {setting_bytes({**SETTING, "ipv4": origin}) for origin in ORIGINS}
        self.allowed.add(self.stack.read_settings())

    def run_once(self):
        """One forced update run to its end; returns how long it took."""
        began = time.monotonic()
        update = start_update()
        self.assertEqual(update.wait(timeout=60), 0)
        return time.monotonic() - began

    def beside_settings(self):
        """Files the settings writer may have made, the settings file aside."""
        return {name for name in os.listdir(self.directory)
                if "setting" in name and name != "setting.json"}

    def check_after_kill(self, kill):
        content = self.stack.read_settings()
        self.assertIn(content, self.allowed, f"kill {kill}: settings file damaged")
        left = self.beside_settings()
        self.assertLessEqual(left, {TEMPORARY, LOCK},
                             f"kill {kill}: files left beside the settings")

    def test_killed_updates_never_damage_the_settings(self):
        # Kill moments spread over a whole run, as long as one usually takes on this machine.
        span = sorted(self.run_once() for _ in range(5))[2] * 1.2
        killed_running = 0
        for kill in range(KILLS):
            self.stack.set_origin(ORIGINS[kill % 2])
            asked = len(self.stack.registry.requests)
            update = start_update()
            if kill % 2:
                time.sleep(random.uniform(0, span))
            else:
                # Aimed at the end of the run: the reply being read and the file replaced.
                self.stack.registry.wait_for(asked + 1, timeout=span * 10)
                time.sleep(random.uniform(0, 0.005))
            if update.poll() is None:
                killed_running += 1
                update.send_signal(signal.SIGKILL)
            update.wait(timeout=60)
            self.check_after_kill(kill)

        # The kills met running programs, many of them after the service had been asked.
        self.assertGreater(killed_running, KILLS // 3)
        self.assertGreater(len(self.stack.registry.requests), KILLS // 3)

        # The next run finishes the job and leaves nothing behind.
        self.stack.set_origin(ORIGINS[0])
        self.run_once()
        self.assertEqual(self.stack.read_settings(),
                         setting_bytes({**SETTING, "ipv4": ORIGINS[0]}))
        self.assertEqual(self.beside_settings(), {LOCK})


if __name__ == "__main__":
    unittest.main()
