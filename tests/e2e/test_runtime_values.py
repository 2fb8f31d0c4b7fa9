"""The values a program may be given at run time, in the environment as DYNAMICDNS_<NAME>: a bad
one refused before anything happens, the ones fixed at build time left alone."""
import subprocess
import unittest

import harness
import registry
from harness import STARTUP
from daemon import wait_for
from stack import SETTING, start

ORIGIN = "198.51.100.23"
WHOLE = "must be a whole number from 0 to 50"
# A variable, the value given, and the line that refuses it.
BAD = [
    ("DYNAMICDNS_SPREAD_PERCENT", "80", f'DYNAMICDNS_SPREAD_PERCENT {WHOLE}, got "80"\n'),
    ("DYNAMICDNS_SPREAD_PERCENT", "5%", f'DYNAMICDNS_SPREAD_PERCENT {WHOLE}, got "5%"\n'),
    ("DYNAMICDNS_SPREAD_PERCENT", "-1", f'DYNAMICDNS_SPREAD_PERCENT {WHOLE}, got "-1"\n'),
    ("DYNAMICDNS_SPREAD_PERCENT", "", f'DYNAMICDNS_SPREAD_PERCENT {WHOLE}, got ""\n'),
    ("DYNAMICDNS_RETRY_CAP", " 900",
     'DYNAMICDNS_RETRY_CAP must be a whole number from 0 to 9223372036, got " 900"\n'),
    ("DYNAMICDNS_RETRY_CAP", "9223372037",
     'DYNAMICDNS_RETRY_CAP must be a whole number from 0 to 9223372036, got "9223372037"\n'),
    ("DYNAMICDNS_WATCH_ADDRESSES", "maybe",
     'DYNAMICDNS_WATCH_ADDRESSES must be on or off, got "maybe"\n'),
    ("DYNAMICDNS_WATCH_ADDRESSES", "",
     'DYNAMICDNS_WATCH_ADDRESSES must be on or off, got ""\n'),
    ("DYNAMICDNS_WATCH_ADDRESSES", "on\n",
     'DYNAMICDNS_WATCH_ADDRESSES must be on or off, got "on\\n"\n'),
    ("DYNAMICDNS_IPV4_SOURCE", "Gateway",
     'DYNAMICDNS_IPV4_SOURCE must be echo, both or gateway, got "Gateway"\n'),
    ("DYNAMICDNS_IPV4_SOURCE", "",
     'DYNAMICDNS_IPV4_SOURCE must be echo, both or gateway, got ""\n'),
    ("DYNAMICDNS_IPV4_SOURCE", "echo ",
     'DYNAMICDNS_IPV4_SOURCE must be echo, both or gateway, got "echo "\n'),
] + [("DYNAMICDNS_IPV6_CHOICE", value,
      "DYNAMICDNS_IPV6_CHOICE must be mngtmpaddr, stable, suffix:<interface identifier> or "
      f"host:<interface identifier>, got {shown}\n")
     for value, shown in (("temporary", '"temporary"'),
                          ("Stable", '"Stable"'),
                          ("", '""'),
                          ("suffix:1::2", '"suffix:1::2"'),  # more than 64 bits
                          ("suffix:::", '"suffix:::"'),
                          ("host:::1\n", '"host:::1\\n"'))]

# Every run-time row: the start of the line that refuses a bad value of it.
REFUSED = {variable: line[:line.index(", got ")] for variable, _, line in BAD}


class RunTimeValueTest(unittest.TestCase):
    def setUp(self):
        self.stack = start(self.addCleanup, origin=ORIGIN)
        self.stack.write_settings(SETTING)

    def test_a_bad_value_is_refused_before_anything_happens(self):
        before = self.stack.read_settings()
        for variable, value, line in BAD:
            for command in (["update"], ["daemon", "1"], ["daemon", "300"]):
                with self.subTest(variable=variable, value=value, command=command[0]):
                    listener = harness.NotifyListener(self)
                    env = {**harness.clean_env(), variable: value,
                           "NOTIFY_SOCKET": listener.address}
                    result = subprocess.run([harness.LOOPBACK_BIN, *command], env=env,
                                            capture_output=True, stdin=subprocess.DEVNULL,
                                            timeout=30)
                    self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                     (2, STARTUP, line))
                    self.assertEqual(self.stack.echo_requests(), 0)
                    self.assertEqual(self.stack.registry.requests, [])
                    self.assertEqual(self.stack.ip_calls(), [])
                    self.assertEqual(self.stack.read_settings(), before)
                    self.assertEqual(listener.texts(), [])

    def test_a_long_value_is_quoted_by_its_start_and_its_length(self):
        # The environment can give a value of up to 128 KiB: the line stays short whatever the row.
        for variable, head in REFUSED.items():
            for command in (["update"], ["daemon", "1"], ["daemon", "300"]):
                with self.subTest(variable=variable, command=command):
                    env = {**harness.clean_env(), variable: "x" * 120000}
                    result = subprocess.run([harness.LOOPBACK_BIN, *command], env=env,
                                            capture_output=True, stdin=subprocess.DEVNULL,
                                            timeout=30)
                    line = f'{head}, got "{"x" * 64}"... (120000 bytes)\n'
                    self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                     (2, STARTUP, line))
                    self.assertLess(len(result.stderr), 1024)
                    self.assertEqual(self.stack.registry.requests, [])

    def test_good_values_in_any_case_are_taken(self):
        for value in ("on", "OFF", "Yes", "no", "true", "False", "1", "0"):
            with self.subTest(value=value):
                env = {**harness.clean_env(), "DYNAMICDNS_WATCH_ADDRESSES": value,
                       "DYNAMICDNS_SPREAD_PERCENT": "50", "DYNAMICDNS_RETRY_CAP": "0"}
                result = subprocess.run([harness.LOOPBACK_BIN, "update"], env=env,
                                        capture_output=True, stdin=subprocess.DEVNULL,
                                        timeout=90)
                self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_a_daemon_says_once_what_the_environment_changed(self):
        for environment, said in (
                ({"DYNAMICDNS_SPREAD_PERCENT": "50", "DYNAMICDNS_RETRY_CAP": "900",
                  "DYNAMICDNS_WATCH_ADDRESSES": "on"},
                 "STATUS=spread 50 %, retry cap 900 s, address watching on "
                 "(from the environment)"),
                ({"DYNAMICDNS_RETRY_CAP": "900"}, "STATUS=retry cap 900 s (from the environment)"),
                ({"DYNAMICDNS_IPV6_CHOICE": "suffix:::1:2"},
                 "STATUS=IPv6 choice suffix:::1:2 (from the environment)"),
                ({"DYNAMICDNS_IPV4_SOURCE": "both"},
                 "STATUS=IPv4 source both (from the environment)"),
                # The build's own values change nothing, and nothing is said.
                ({"DYNAMICDNS_SPREAD_PERCENT": "0", "DYNAMICDNS_WATCH_ADDRESSES": "off",
                  "DYNAMICDNS_IPV6_CHOICE": "mngtmpaddr", "DYNAMICDNS_IPV4_SOURCE": "echo"},
                 None)):
            with self.subTest(environment=environment):
                listener = harness.NotifyListener(self)
                env = {**harness.clean_env(), **environment, "NOTIFY_SOCKET": listener.address}
                process = subprocess.Popen([harness.LOOPBACK_BIN, "daemon", "300"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           stdin=subprocess.DEVNULL)
                try:
                    self.assertTrue(wait_for(lambda: "READY=1" in listener.texts()))
                    if said:
                        self.assertTrue(wait_for(lambda: len(listener.texts()) >= 2))
                        self.assertEqual(listener.texts(), ["READY=1", said])
                    else:
                        self.assertFalse(wait_for(lambda: len(listener.texts()) >= 2, 1))
                finally:
                    process.kill()
                    process.wait(timeout=30)

    def test_build_time_only_values_in_the_environment_change_nothing(self):
        # The trust anchors of a service run as root: the services, the settings file, the ip
        # utility and the CA file. Given here, each would make the run fail or go elsewhere.
        env = {**harness.clean_env(),
               "DYNAMICDNS_ECHO_URL": "https://127.0.0.1:9/ip",
               "DYNAMICDNS_ECHO_FALLBACK_URLS": "https://127.0.0.1:9/other",
               "DYNAMICDNS_SETTINGS_PATH": "/nonexistent/setting.json",
               "DYNAMICDNS_IP_PROGRAM": "/bin/false",
               "DYNAMICDNS_CA_FILE": "/nonexistent/ca.pem",
               "DYNAMICDNS_TOKEN_TAG": "zzzzzz",
               "DYNAMICDNS_CONFIG_YAML": "/nonexistent/config.yaml"}
        result = subprocess.run([harness.LOOPBACK_BIN, "update"], env=env, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=90)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, STARTUP + registry.DEFAULT_BODY + b"\n", b""))
        (request,) = self.stack.registry.requests
        self.assertIn(f'"ipv4":"{ORIGIN}"'.encode(), request.body)
        self.assertEqual(len(self.stack.ip_calls()), 1)


if __name__ == "__main__":
    unittest.main()
