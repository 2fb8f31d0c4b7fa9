/*
 * Pins the exact JSON text that EncodeRecord makes of a Record: member order, no blanks, escapes,
 * and members that stay when empty.
 */
#include "model/record.h"

#include <gtest/gtest.h>

namespace dynamicdns::model {
namespace {

TEST(RecordTest, EncodesAllNineMembersCompactlyInFieldOrder) {
  Record record;
  record.Enabled = true;
  record.Name = "www";
  record.IPV4 = "203.0.113.7";
  record.IPV6 = "2001:db8::1";
  record.Domain = "example.com";
  record.Sn = "";
  record.License = "lic";
  record.Token = "0123456789abcdef0123456789abcdef";
  record.Ts = 1700000000;
  EXPECT_EQ(EncodeRecord(record),
            R"({"enabled":true,"name":"www","ipv4":"203.0.113.7","ipv6":"2001:db8::1",)"
            R"("domain":"example.com","sn":"","license":"lic",)"
            R"("token":"0123456789abcdef0123456789abcdef","ts":1700000000})");
}

TEST(RecordTest, EmptyRecordKeepsEveryMember) {
  // Empty texts, false and 0 are written out rather than dropped, so the member list is the same
  // for every record.
  EXPECT_EQ(EncodeRecord(Record{}),
            R"({"enabled":false,"name":"","ipv4":"","ipv6":"","domain":"","sn":"",)"
            R"("license":"","token":"","ts":0})");
}

TEST(RecordTest, TextsAreEscapedAndTsIsABareSignedInteger) {
  Record record;
  record.Name = "a\"b\\c<d>&\n";
  record.Ts = -5;
  const std::string json = EncodeRecord(record);
  EXPECT_NE(json.find(R"("name":"a\"b\\c\u003cd\u003e\u0026\n")"), std::string::npos) << json;
  // The closing brace in the pattern shows that ts comes last and has no quotes.
  EXPECT_NE(json.find(R"("ts":-5})"), std::string::npos) << json;
}

}  // namespace
}  // namespace dynamicdns::model
