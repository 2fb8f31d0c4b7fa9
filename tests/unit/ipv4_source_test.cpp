/*
 * Checks NetworkChange, which gives a log line when a run names another network than the one last
 * told, and nothing otherwise. The caller keeps the last network and passes it by reference; the
 * function compares with it and updates it, so successive calls build on each other.
 */
#include "cmd/ipv4_source.h"

#include <gtest/gtest.h>

namespace dynamicdns::cmd {
namespace {

RunOutcome Named(ip::Network network) {
  RunOutcome outcome;
  outcome.network = network;
  outcome.network_detail = "the gateway 192.168.7.1 reports 100.64.3.4";
  return outcome;
}

TEST(Ipv4SourceTest, TheNetworkIsToldWhenFirstNamedAndWhenItChanges) {
  // Shared by all the runs, so their order matters. None leaves it alone, which keeps OneNat quiet
  // after a run that did not ask. Unknown replaces it, so CarrierGradeNat is told again under
  // "back".
  ip::Network last = ip::Network::None;
  const struct {
    const char* name;
    ip::Network network;
    bool told;
  } runs[] = {
      {"first named", ip::Network::OneNat, true},
      {"the same again", ip::Network::OneNat, false},
      {"a run that did not ask", ip::Network::None, false},
      {"the same after it", ip::Network::OneNat, false},
      {"changed", ip::Network::CarrierGradeNat, true},
      {"no answer", ip::Network::Unknown, true},
      {"back", ip::Network::CarrierGradeNat, true},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    EXPECT_EQ(NetworkChange(Named(run.network), last).has_value(), run.told);
  }
}

TEST(Ipv4SourceTest, ANetworkTheRecordCannotReachIsAWarning) {
  const struct {
    ip::Network network;
    log::Priority priority;
  } cases[] = {
      {ip::Network::Direct, log::Priority::Info},
      {ip::Network::OneNat, log::Priority::Info},
      {ip::Network::Upstream, log::Priority::Info},
      {ip::Network::Unknown, log::Priority::Info},
      {ip::Network::CarrierGradeNat, log::Priority::Warning},
      {ip::Network::DoubleNat, log::Priority::Warning},
      {ip::Network::NoPublicAddress, log::Priority::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(NetworkName(c.network)));
    // Starts afresh for each case, so that every network counts as first named and yields a line
    // whose priority can be checked.
    ip::Network last = ip::Network::None;
    const auto line = NetworkChange(Named(c.network), last);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->priority, c.priority);
  }
  ip::Network last = ip::Network::None;
  EXPECT_EQ(NetworkChange(Named(ip::Network::CarrierGradeNat), last)->text,
            "network: carrier-grade NAT (the gateway 192.168.7.1 reports 100.64.3.4): the "
            "registered address is shared with other customers and will not reach this host");
}

}  // namespace
}  // namespace dynamicdns::cmd
