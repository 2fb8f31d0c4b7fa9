/*
 * Checks how configuration text becomes values that can be looked up by dotted key. Most tests
 * parse a YAML string and query the resulting tree directly; the last two go through LoadConfig
 * and GetString, which share one store for the whole process. Values are compared as text after
 * typing, so a number may read back in another form than it was written. The rest covers key
 * matching, merge keys, and the errors given for documents that cannot be read.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>

#include "config/lookup.h"
#include "config/yaml.h"
#include "test_support.h"

namespace dynamicdns::config {
namespace {

// A failed parse is reported but does not end the test, so the remaining cases still run. The
// placeholder text avoids reading a root that is not there.
std::string LookupIn(const std::string& yaml, const std::string& key) {
  const Parsed parsed = ParseYaml(yaml);
  EXPECT_TRUE(parsed.root.has_value()) << parsed.error;
  return parsed.root ? Lookup(*parsed.root, key) : "<unparsed>";
}

struct TypingCase {
  std::string value;  // as written after "k: "
  std::string text;   // what a lookup of k gives
};

TEST(ConfigTest, ScalarsAreTypedByYaml11AndReadBackAsText) {
  // Floats read back in plain digits without an exponent, using the shortest digits that identify
  // the value. So 1e300 is a 1 and 300 zeros, not the long exact expansion of the binary number.
  const std::string many_zeros = "1" + std::string(300, '0');
  const TypingCase cases[] = {
      // booleans: lower, capitalised and upper case only
      {"yes", "true"},
      {"No", "false"},
      {"ON", "true"},
      {"off", "false"},
      {"True", "true"},
      {"FALSE", "false"},
      {"yEs", "yEs"},
      {"y", "y"},
      {"n", "n"},
      // nulls
      {"~", ""},
      {"null", ""},
      {"", ""},
      // integers
      {"0x10", "16"},
      {"0o17", "15"},
      {"017", "15"},
      {"0b101", "5"},
      {"1_000_000", "1000000"},
      {"-0x1_0", "-16"},
      {"+42", "42"},
      {"09", "9"},  // not octal, so a decimal float
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"99999999999999999999", "100000000000000000000"},
      // floats
      {"1e3", "1000"},
      {"0.1", "0.1"},
      {"-2.50", "-2.5"},
      {".5", "0.5"},
      {"1.5e-7", "0.00000015"},
      {"1e300", many_zeros},
      {".inf", "+Inf"},
      {"-.Inf", "-Inf"},
      {".NaN", "NaN"},
      {"1e400", "1e400"},  // out of range: stays text
      // text
      {"\"yes\"", "yes"},
      {"'0x10'", "0x10"},
      {"\"  spaced  \"", "  spaced  "},
      {"!!str 12", "12"},
      {"\"\"", ""},
      {"1.2.3", "1.2.3"},
      {"0x", "0x"},
      {"_1", "_1"},
      {"2001-12-14", "2001-12-14"},
      {"http://h:8090", "http://h:8090"},
      // neither text nor number
      {"[1, 2]", ""},
      {"{a: 1}", ""},
  };
  // The integer cases sit at the edges of 64 bits: -9223372036854775808 is the lowest signed value
  // and 18446744073709551615 the highest unsigned one. 99999999999999999999 is beyond both,
  // becomes a float and rounds to 1 followed by 20 zeros. Quotes or a !!str tag switch the typing
  // off, so '0x10' keeps its spelling.
  for (const auto& c : cases) {
    SCOPED_TRACE("k: " + c.value);
    EXPECT_EQ(LookupIn("k: " + c.value + "\n", "k"), c.text);
  }
  // A literal block keeps its line breaks, including the last one.
  EXPECT_EQ(LookupIn("k: |\n  two\n  lines\n", "k"), "two\nlines\n");
}

// Case is ignored both in the file's keys and in the key asked for, at nested levels too.
TEST(ConfigTest, KeysAreCaseInsensitiveAtEveryMapLevel) {
  const std::string yaml = "Server:\n  BaseURL: \"http://a:8090\"\n  Deep:\n    X: 1\n";
  for (const char* key : {"server.baseUrl", "SERVER.BASEURL", "Server.BaseURL", "server.baseurl"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(LookupIn(yaml, key), "http://a:8090");
  }
  EXPECT_EQ(LookupIn(yaml, "server.deep.x"), "1");
}

TEST(ConfigTest, LookupPrefersTheLongestLiteralPrefix) {
  struct Case {
    const char* yaml;
    const char* key;
    const char* text;
  };
  // For "a.b.c" the whole key is tried first, then "a.b" with "c" left over, then "a" with "b.c"
  // left over. With "a.b: {x: 1}" the second step finds no "c", so the search goes on to "a" and
  // ends at "deep". Lists are not searched by name or by index. A repeated key replaces the
  // earlier mapping instead of joining it, which is why "a.x" is empty once the second "a" holds
  // only "y".
  const Case cases[] = {
      // a literal dotted key wins over the nested form, wherever it stands
      {"server.baseUrl: top\nserver:\n  baseUrl: nested\n", "server.baseUrl", "top"},
      {"server:\n  baseUrl: nested\nserver.baseUrl: top\n", "server.baseurl", "top"},
      {"a:\n  b.c: mid\n  b:\n    c: deep\n", "a.b.c", "mid"},
      // a longer prefix that leads nowhere gives way to a shorter one
      {"a.b: {x: 1}\na:\n  b:\n    c: deep\n", "a.b.c", "deep"},
      {"a.b: scalar\na:\n  b:\n    c: deep\n", "a.b.c", "deep"},
      // a null found for the whole key ends the search
      {"a.b: ~\na:\n  b: nested\n", "a.b", ""},
      // maps, lists and missing keys give the empty text
      {"server:\n  baseUrl: x\n", "server", ""},
      {"list: [a, b]\n", "list", ""},
      {"list:\n  - name: a\n", "list.name", ""},
      {"list:\n  - name: a\n", "list.0.name", ""},
      {"server:\n  baseUrl: x\n", "server.baseUrl.more", ""},
      {"server:\n  baseUrl: x\n", "mysql.host", ""},
      {"", "mysql.host", ""},
      // a later duplicate key wins; keys differing in case collapse into one
      {"a: 1\nb: 2\na: 3\n", "a", "3"},
      {"a:\n  x: 1\na:\n  y: 2\n", "a.x", ""},
      {"a:\n  x: 1\na:\n  y: 2\n", "a.y", "2"},
      {"Key: 1\nkey: 2\n", "KEY", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yaml << "-- key " << c.key);
    EXPECT_EQ(LookupIn(c.yaml, c.key), c.text);
  }
}

TEST(ConfigTest, MergeKeysBringInWhatTheMappingDoesNotSet) {
  // Both anchored mappings set y, to 1 and 2, so the value of d.y tells which source won. x and z
  // each come from one mapping only and show that it was merged in at all.
  const std::string base = "a: &a {x: 1, y: 1}\nb: &b {y: 2, z: 2}\n";
  struct Case {
    std::string yaml;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {base + "d: {<<: *a, y: 3}\n", "d.x", "1"},  {base + "d: {<<: *a, y: 3}\n", "d.y", "3"},
      {base + "d: {y: 3, <<: *a}\n", "d.y", "3"},  // the mapping's own key wins wherever it stands
      {base + "d: {<<: [*a, *b]}\n", "d.y", "1"},  // an earlier mapping in the list wins
      {base + "d: {<<: [*a, *b]}\n", "d.z", "2"},  {base + "d:\n  <<: {X: 5}\n", "d.x", "5"},
      {base + "d: {\"<<\": *a}\n", "d.x", ""},  // a quoted key is only a key
      {base + "d: {\"<<\": *a}\n", "d.<<.x", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yaml << "-- key " << c.key);
    EXPECT_EQ(LookupIn(c.yaml, c.key), c.text);
  }
  EXPECT_EQ(ParseYaml("d: {<<: 1}\n").error,
            "yaml: map merge requires map or sequence of maps as the value");
  // The alias refers to the mapping that is still being built, so the merge has nothing complete
  // to take from and the document is refused.
  EXPECT_FALSE(ParseYaml("d: &d {<<: *d}\n").root.has_value());
}

TEST(ConfigTest, UnreadableDocumentsReportTheLineAndProblem) {
  EXPECT_EQ(ParseYaml("\nserver:\n  baseUrl: [\n").error,
            "yaml: line 4: end of sequence flow not found");
  EXPECT_EQ(ParseYaml("a: b: c\n").error, "yaml: line 1: illegal map value");
  // Valid YAML is not enough: the root has to be a mapping, because lookups start from named keys.
  EXPECT_EQ(ParseYaml("- a\n- b\n").error, "yaml: line 1: the document is not a mapping");
  EXPECT_FALSE(ParseYaml("just text\n").root.has_value());
}

TEST(ConfigTest, AQuoteLeftOpenIsAnError) {
  const std::string open_quote = "\nserver:\n  baseUrl: \"http://register.example:8090";
  // The tails differ in blank lines, spaces, a tab, a carriage return or nothing at all, since the
  // open quote must be noticed however the text runs out.
  const std::string tails[] = {"\n", "\n\n\n\n\n\n\n\n\n\n\n", "\n  \n\t", "\r\n", " \n", ""};
  for (const auto& tail : tails) {
    SCOPED_TRACE(testing::PrintToString(tail));
    const Parsed parsed = ParseYaml(open_quote + tail);
    // The streamed message is evaluated only when the check fails, which is when the root exists
    // and may be read.
    EXPECT_FALSE(parsed.root.has_value()) << Lookup(*parsed.root, "server.baseurl");
    EXPECT_NE(parsed.error.find("illegal EOF in scalar"), std::string::npos) << parsed.error;
  }
  EXPECT_FALSE(ParseYaml("k: 'single\n\n").root.has_value());
  EXPECT_EQ(ParseYaml("k: \"a\n\n").error, "yaml: line 3: illegal EOF in scalar");

  // Whatever ends the document, closed, it reads as before.
  const TypingCase closed[] = {
      {"\"http://register.example:8090\"\n\n\n", "http://register.example:8090"},
      {"\"folded\n  on\"\n", "folded on"},
      {"'it''s'\n  \n", "it's"},
      {"plain\n", "plain"},
      {"plain  ", "plain"},
      {"|\n  block\n", "block\n"},
      {">\n  folded\n\n", "folded\n"},
      {"|\n", ""},
      {"x # a comment\n", "x"},
  };
  for (const auto& c : closed) {
    SCOPED_TRACE(c.value);
    // No newline is added after the value here, unlike in the typing test, so each case brings its
    // own ending. "plain  " is the one that ends without a line break.
    EXPECT_EQ(LookupIn("k: " + c.value, "k"), c.text);
  }
  // An empty or blank document is not an error; it loads as a configuration without keys.
  EXPECT_EQ(LookupIn("", "k"), "");
  EXPECT_EQ(LookupIn("\n\n", "k"), "");
}

TEST(ConfigTest, AnAliasInsideItselfIsAnErrorNotEndlessNesting) {
  // Found by fuzzing: the anchored mapping holds an alias of itself.
  const std::string text = "k: &a\n  vm: *a\n";
  const Parsed parsed = ParseYaml(text);
  EXPECT_FALSE(parsed.root.has_value());
  // Following the alias would nest without end, so a depth limit stops it and the error speaks of
  // nesting rather than of the alias.
  EXPECT_NE(parsed.error.find("nested too deeply"), std::string::npos) << parsed.error;
  std::string deep;
  // Builds 60 nested mappings, each key two spaces further in than the one before: "k0:", then "
  // k1:", down to "k59:", which has no value. Lowering the depth limit below this breaks the
  // check.
  for (int i = 0; i < 60; ++i) deep += std::string(2 * i, ' ') + "k" + std::to_string(i) + ":\n";
  EXPECT_TRUE(ParseYaml(deep).root.has_value()) << "sensible nesting still loads";
}

TEST(ConfigTest, LoadingGivesTheStartUpLineAndFillsTheStore) {
  // This reads the config.yaml at the root of the source tree, so changing the server address
  // there means changing the expectations below.
  const LoadResult shipped =
      LoadConfig(testing_support::ReadFile(std::string(DYNAMICDNS_SOURCE_DIR) + "/config.yaml"));
  EXPECT_EQ(shipped.error, "");
  // The start-up line is the text of mysql.host and a newline, as the "db.example" case below
  // shows. Without a host only the newline is left.
  EXPECT_EQ(shipped.startup_line, "\n");
  EXPECT_EQ(GetString("server.baseUrl"), "http://register.zemo.net:8090");
  EXPECT_EQ(GetString("SERVER.BASEURL"), "http://register.zemo.net:8090");

  EXPECT_EQ(LoadConfig("mysql:\n  host: db.example\n").startup_line, "db.example\n");
  EXPECT_EQ(GetString("server.baseUrl"), "") << "loading replaces the whole store";
}

TEST(ConfigTest, UnparsableConfigurationGivesTheParserMessageAndAnEmptyStore) {
  // The base URL stands before the broken line and would be readable by itself, so the empty
  // answer below shows that nothing of a half-read document is kept.
  const LoadResult failed = LoadConfig("server:\n  baseUrl: \"x\"\n  bad: [\n");
  EXPECT_EQ(failed.error, "yaml: line 4: end of sequence flow not found");
  EXPECT_EQ(failed.startup_line, "");
  EXPECT_EQ(GetString("server.baseUrl"), "");
}

}  // namespace
}  // namespace dynamicdns::config
