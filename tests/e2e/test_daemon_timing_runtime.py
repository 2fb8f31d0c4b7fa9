"""The fleet timing given at run time: the default loopback variant, told the spread or the retry
cap in the environment, times its runs as the variants built with them do (test_daemon_timing,
whose cases run here again)."""
import unittest

import harness
import test_daemon_timing as timing


class SpreadFromEnvironmentTest(timing.SpreadTest):
    """The default loopback variant, given the spread in the environment."""
    BINARY = harness.LOOPBACK_BIN
    ENVIRONMENT = {"DYNAMICDNS_SPREAD_PERCENT": "50"}


class BackoffFromEnvironmentTest(timing.BackoffTest):
    """The default loopback variant, given the retry cap in the environment."""
    BINARY = harness.LOOPBACK_BIN
    ENVIRONMENT = {"DYNAMICDNS_RETRY_CAP": str(timing.BACKOFF_CAP)}


if __name__ == "__main__":
    unittest.main()
