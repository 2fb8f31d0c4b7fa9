#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/decode.h"
#include "platform/json/json.h"

// The cases name only the fields they expect to be set; the rest stay at their zero values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace dynamicdns::json {
namespace {

struct Probe {
  std::string Name;
  bool On = false;
  std::int32_t Small = 0;
  std::int64_t Big = 0;
  std::uint16_t Port = 0;
  std::optional<std::vector<std::string>> List;
  std::string Upper;  // key "aB"
  std::string Lower;  // key "ab"
  bool operator==(const Probe&) const = default;
};

void PrintTo(const Probe& p, std::ostream* os) {
  *os << "{Name=" << testing::PrintToString(p.Name) << " On=" << p.On << " Small=" << p.Small
      << " Big=" << p.Big << " Port=" << p.Port << " List=" << testing::PrintToString(p.List)
      << " Upper=" << p.Upper << " Lower=" << p.Lower << "}";
}

Probe Decode(std::string_view input, Probe probe = {}) {
  const auto value = Parse(input);
  if (!value) return probe;
  DecodeObject(*value, {
                           {"name", Text(probe.Name)},
                           {"on", Bool(probe.On)},
                           {"small", Integer(probe.Small)},
                           {"big", Integer(probe.Big)},
                           {"port", Integer(probe.Port)},
                           {"list", TextList(probe.List)},
                           {"aB", Text(probe.Upper)},
                           {"ab", Text(probe.Lower)},
                       });
  return probe;
}

// The same fields read in one pass, without a tree; a document that is not well-formed leaves
// the probe as it was, as Decode does.
Probe DecodeStreamed(std::string_view input, Probe probe = {}) {
  Probe read = probe;
  const bool ok = DecodeDocument(input, {
                                            {"name", Text(read.Name)},
                                            {"on", Bool(read.On)},
                                            {"small", Integer(read.Small)},
                                            {"big", Integer(read.Big)},
                                            {"port", Integer(read.Port)},
                                            {"list", TextList(read.List), TextElement(read.List)},
                                            {"aB", Text(read.Upper)},
                                            {"ab", Text(read.Lower)},
                                        });
  return ok ? read : probe;
}

using List = std::vector<std::string>;

TEST(JsonDecodeTest, FollowsTheReadingRules) {
  const struct {
    const char* input;
    Probe want;
  } cases[] = {
      {R"({"name":"a"})", {.Name = "a"}},
      {R"({"NAME":"a","On":true})", {.Name = "a", .On = true}},
      // Exact match first, then the first field that matches without regard to case.
      {R"({"ab":"x"})", {.Lower = "x"}},
      {R"({"aB":"x"})", {.Upper = "x"}},
      {R"({"AB":"x"})", {.Upper = "x"}},
      // Unicode simple folding: LONG S is an s.
      {"{\"\xC5\xBFmall\":5}", {.Small = 5}},
      {"{\"n\xC3\xA1me\":\"a\"}", {}},
      // A later duplicate wins, also across spellings; one of the wrong type changes nothing.
      {R"({"name":"a","name":"b"})", {.Name = "b"}},
      {R"({"name":"a","Name":"b"})", {.Name = "b"}},
      {R"({"name":"a","name":1})", {.Name = "a"}},
      {R"({"zzz":{"name":"no"},"name":"a"})", {.Name = "a"}},
      // A wrong type leaves that field alone and the others are still taken.
      {R"({"name":1,"on":"true","small":"5","list":"x","big":7})", {.Big = 7}},
      {R"({"name":["a"],"on":1,"small":true,"big":{}})", {}},
      // Integer ranges; a fraction or an exponent is the wrong type for an integer.
      {R"({"small":2147483647,"big":-9223372036854775808})",
       {.Small = 2147483647, .Big = INT64_MIN}},
      {R"({"small":2147483648})", {}},
      {R"({"small":-2147483649})", {}},
      {R"({"big":9223372036854775808})", {}},
      {R"({"port":65535})", {.Port = 65535}},
      {R"({"port":-1})", {}},
      {R"({"port":65536})", {}},
      {R"({"small":1.0})", {}},
      {R"({"small":1e3})", {}},
      {R"({"small":1e400,"name":"a"})", {.Name = "a"}},
      // Lists: empty is not absent; an element of the wrong type stays empty.
      {R"({"list":[]})", {.List = List{}}},
      {R"({"list":["a",1,null,"b"]})", {.List = List{"a", "", "", "b"}}},
      // Not an object, or not JSON at all: nothing.
      {R"(["name","a"])", {}},
      {R"({"name":"a"} x)", {}},
      // Containers where a scalar or a text element belongs, and a later list replacing one.
      {R"({"list":["a",["b"],{"c":"d"},"e"],"name":{"name":"x"}})",
       {.List = List{"a", "", "", "e"}}},
      {R"({"list":["a"],"list":["b"],"x":{"list":["c"]}})", {.List = List{"b"}}},
      {R"({"list":["a"],"list":{}})", {.List = List{"a"}}},
      {R"({"x":[[[{"name":"no"}]]],"name":"a"})", {.Name = "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.input), c.want) << c.input;
    EXPECT_EQ(DecodeStreamed(c.input), c.want) << "in one pass: " << c.input;
  }
}

TEST(JsonDecodeTest, NullLeavesValuesAndMakesListsAbsent) {
  const Probe start{.Name = "a", .On = true, .Small = 1, .Big = 2, .List = List{"x"}};
  Probe want = start;
  want.List.reset();
  EXPECT_EQ(Decode(R"({"name":null,"on":null,"small":null,"big":null,"list":null})", start), want);
  EXPECT_EQ(Decode("null", start), start);
  EXPECT_EQ(DecodeStreamed(R"({"name":null,"on":null,"small":null,"big":null,"list":null})", start),
            want);
  EXPECT_EQ(DecodeStreamed("null", start), start);
}

TEST(JsonDecodeTest, EqualFoldKey) {
  EXPECT_TRUE(EqualFoldKey("LINK_TYPE", "link_type"));
  EXPECT_TRUE(EqualFoldKey("lin\xE2\x84\xAA_type", "link_type"));  // KELVIN SIGN
  EXPECT_FALSE(EqualFoldKey("link", "link_type"));
  EXPECT_FALSE(EqualFoldKey("link_type_", "link_type"));
  EXPECT_FALSE(EqualFoldKey("l\xC4\xB1nk", "link"));  // dotless i is not i
  EXPECT_FALSE(EqualFoldKey("link-type", "link_type"));
}

}  // namespace
}  // namespace dynamicdns::json
