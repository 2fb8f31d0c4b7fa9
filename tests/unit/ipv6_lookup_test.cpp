/*
 * Checks IPv6LookupChange, which gives a log line when the address lookup begins to fail, fails
 * for another reason or succeeds again. The caller keeps the reason last told in a string passed
 * by reference, where empty means not failing. Each case sets that string, makes one call and
 * compares both the line and the string left behind.
 */
#include "cmd/ipv6_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/debian/rules.h"

namespace dynamicdns::cmd {
namespace {

TEST(IPv6LookupTest, TheLogHearsWhenNoAddressQualifiesWhyChangesAndWhenOneDoesAgain) {
  const std::string why =
      "no IPv6 address of eth0 qualifies (rule mngtmpaddr): eth0 has no IPv6 address";
  const std::string other =
      "IPv6 host 2001:db8::9 (rule host:::9) does not answer on eth0 (neighbour FAILED)";
  RunOutcome found;
  found.ipv6 = "2001:db8::5";
  RunOutcome none;
  none.ipv6 = "2001:db8::1";  // the stored address, kept
  // This flag marks the failure, not the address: ipv6 is filled in here just as it is in found.
  none.ipv6_lookup_failed = true;
  none.ipv6_failure = why;
  RunOutcome unanswered = none;
  unanswered.ipv6_failure = other;
  RunOutcome disabled;  // IPv6 disabled: no address chosen, nothing failed
  disabled.ipv4 = "198.51.100.23";
  // With neither an address nor a failure it must not pass for a recovery, so the stored reason
  // stays.
  RunOutcome stopped;  // the run ended before its lookups
  RunOutcome odd = none;
  // The newline turns into a space in the line and in the stored reason alike.
  odd.ipv6_failure = "no IPv6 address of a\nb qualifies";
  RunOutcome longest = none;  // the lookup keeps its reason within debian::kMaxWhy
  // The text before the padding is 49 characters long, so the whole reason is exactly kMaxWhy.
  longest.ipv6_failure =
      "no IPv6 address of eth0 qualifies (rule stable): " + std::string(debian::kMaxWhy - 49, 'x');
  const struct {
    const char* name;
    RunOutcome outcome;
    std::string failing_before;
    std::optional<std::string> line;
    std::string failing_after;
  } cases[] = {
      {"found as before", found, "", std::nullopt, ""},
      {"none qualifies", none, "", why, why},
      {"still none, for the same reason", none, why, std::nullopt, why},
      {"still none, for another reason", unanswered, why, other, other},
      {"found again", found, why, "IPv6 address found again: 2001:db8::5", ""},
      {"disabled while none qualifies", disabled, why, std::nullopt, why},
      {"no lookup while none qualifies", stopped, why, std::nullopt, why},
      {"no lookup while found", stopped, "", std::nullopt, ""},
      {"the reason is one line", odd, "", "no IPv6 address of a b qualifies",
       "no IPv6 address of a b qualifies"},
      {"the longest reason is said whole", longest, "", longest.ipv6_failure, longest.ipv6_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failing = c.failing_before;
    EXPECT_EQ(IPv6LookupChange(c.outcome, failing), c.line);
    EXPECT_EQ(failing, c.failing_after);
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
