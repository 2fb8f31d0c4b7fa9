/*
 * Checks the choices made around a registration, from the stored setting to the record to be sent.
 * MissingField finds what stops a run, ChooseAddresses merges the looked-up addresses with the
 * stored ones, NeedsRegistration compares the outcome with what is stored, and RecordFor builds
 * the record. The tests start from one complete setting and change what the case is about.
 */
#include "cmd/decision.h"

#include <gtest/gtest.h>

namespace dynamicdns::cmd {
namespace {

model::Setting Complete() {
  model::Setting setting;
  setting.Enabled = true;
  setting.EnabledIPv4 = true;
  setting.EnabledIPv6 = true;
  setting.Name = "www";
  setting.Domain = "example.com";
  setting.Interface = "eth0";
  setting.Ipv4 = "203.0.113.7";
  setting.Ipv6 = "2001:db8::1";
  setting.License = "lic";
  setting.Sn = "serial";
  return setting;
}

// Each spoiled case also clears fields that are checked later, which proves the order: interface,
// name, domain, addresses. One stored address is enough, so clearing just the IPv4 address gives
// no line.
TEST(DecisionTest, FirstMissingFieldDecidesTheStatusLine) {
  const struct {
    const char* what;
    void (*spoil)(model::Setting&);
    std::string_view line;
  } cases[] = {
      {"nothing", [](model::Setting& s) { s = {}; }, "{\"code\": 2010,\"msg\":  \"未设置网卡\"}\n"},
      {"name and domain", [](model::Setting& s) { s.Name.clear(), s.Domain.clear(); },
       "{\"code\": 2011,\"msg\":  \"未设置子域名\"}\n"},
      {"domain and addresses",
       [](model::Setting& s) { s.Domain.clear(), s.Ipv4.clear(), s.Ipv6.clear(); },
       "{\"code\": 2012,\"msg\":  \"未设置二级域名\"}\n"},
      {"both stored addresses", [](model::Setting& s) { s.Ipv4.clear(), s.Ipv6.clear(); },
       "{\"code\": 2013,\"msg\":  \"ipv4和ipv6不可用\"}\n"},
      {"one stored address", [](model::Setting& s) { s.Ipv4.clear(); }, ""},
  };
  for (const auto& c : cases) {
    model::Setting setting = Complete();
    c.spoil(setting);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LineOf(MissingField(setting)), c.line);
  }
}

// A family that is not enabled gives an empty address even when the lookup found one. The stored
// address stands in just for an enabled family whose lookup came back empty.
TEST(DecisionTest, ChoiceFollowsEnabledFlagsAndKeepsStoredAddressWhenLookupFails) {
  const struct {
    bool enabled4, enabled6;
    Addresses found, chosen;
  } cases[] = {
      {true, true, {"198.51.100.1", "2001:db8::2"}, {"198.51.100.1", "2001:db8::2"}},
      {false, true, {"198.51.100.1", "2001:db8::2"}, {"", "2001:db8::2"}},
      {true, false, {"198.51.100.1", "2001:db8::2"}, {"198.51.100.1", ""}},
      {true, true, {"", ""}, {"203.0.113.7", "2001:db8::1"}},
      {false, false, {"", ""}, {"", ""}},
  };
  for (const auto& c : cases) {
    model::Setting setting = Complete();
    setting.EnabledIPv4 = c.enabled4;
    setting.EnabledIPv6 = c.enabled6;
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled4 << c.enabled6 << ", found "
                                    << c.found.ipv4 << " " << c.found.ipv6);
    const Addresses chosen = ChooseAddresses(setting, c.found);
    EXPECT_EQ(chosen.ipv4, c.chosen.ipv4);
    EXPECT_EQ(chosen.ipv6, c.chosen.ipv6);
  }
}

TEST(DecisionTest, EveryStatusLineHasItsExactText) {
  EXPECT_EQ(LineOf(StatusLine::Unchanged), "{\"code\": 0, \"msg\":  \"success\"}\n");
  EXPECT_EQ(LineOf(StatusLine::None), "");
}

// The comparison is of text, not of addresses: 2001:DB8::1 names the same address as 2001:db8::1
// and still causes a registration. So does an address that is now empty.
TEST(DecisionTest, RegistersWhenForcedOrWhenAnyAddressDiffersByteForByte) {
  const model::Setting setting = Complete();
  EXPECT_FALSE(NeedsRegistration(false, setting, {"203.0.113.7", "2001:db8::1"}));
  EXPECT_TRUE(NeedsRegistration(true, setting, {"203.0.113.7", "2001:db8::1"}));
  EXPECT_TRUE(NeedsRegistration(false, setting, {"203.0.113.8", "2001:db8::1"}));
  EXPECT_TRUE(NeedsRegistration(false, setting, {"203.0.113.7", "2001:DB8::1"}));
  EXPECT_TRUE(NeedsRegistration(false, setting, {"203.0.113.7", ""}));
}

// The chosen addresses go in as they are, so the empty IPv6 is not replaced by the stored one.
// Token and Ts stay blank because they belong to the moment of sending.
TEST(DecisionTest, RecordCarriesSettingsAndChosenAddressesButNotTheSerial) {
  const model::Record record = RecordFor(Complete(), {"198.51.100.1", ""});
  EXPECT_TRUE(record.Enabled);
  EXPECT_EQ(record.Name, "www");
  EXPECT_EQ(record.Domain, "example.com");
  EXPECT_EQ(record.License, "lic");
  EXPECT_EQ(record.IPV4, "198.51.100.1");
  EXPECT_EQ(record.IPV6, "");
  EXPECT_EQ(record.Sn, "");
  EXPECT_EQ(record.Token, "");
  EXPECT_EQ(record.Ts, 0);
}

}  // namespace
}  // namespace dynamicdns::cmd
