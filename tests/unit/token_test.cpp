/*
 * Pins the exact hyphen-joined string TokenInput builds from a prefix and a record, so any change
 * in order or separators fails here.
 */
#include "business/dns/token.h"

#include <gtest/gtest.h>

namespace dynamicdns::dns {
namespace {

TEST(TokenTest, TokenInputJoinsFieldsInSigningOrderNotFieldOrder) {
  model::Record record;
  record.Enabled = false;
  record.Name = "name";
  record.IPV4 = "v4";
  record.IPV6 = "v6";
  record.Domain = "domain";
  record.Sn = "sn";
  record.License = "license";
  // Must not show up in the expected string: the record's own Token is no part of the input.
  record.Token = "ignored";
  record.Ts = 42;
  EXPECT_EQ(TokenInput("abcdef", record), "abcdef-42-v4-v6-domain-name-license-sn-false");
}

TEST(TokenTest, EmptyTextsLeaveAdjacentHyphens) {
  model::Record record;
  record.Enabled = true;
  record.Name = "a";
  record.Domain = "b";
  record.Ts = 1700000000;
  // Unset IPV4 and IPV6 give three hyphens before "b"; unset License and Sn give three before
  // "true".
  EXPECT_EQ(TokenInput("zzzzzz", record), "zzzzzz-1700000000---b-a---true");
}

}  // namespace
}  // namespace dynamicdns::dns
