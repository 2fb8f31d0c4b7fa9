#include <gtest/gtest.h>

#include <string>

#include "platform/json/quote.h"
#include "platform/json/write.h"

namespace dynamicdns::json {
namespace {

TEST(JsonWriteTest, QuoteEscapesExactly) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text 1.2.3.4", R"("plain text 1.2.3.4")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f\x01\x1f", R"("\u0008\u000c\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"/\x7f'", "\"/\x7f'\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xFF"
       "b\xC3",
       R"("a\ufffdb\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays raw
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << testing::PrintToString(c.text);
  }
  std::string out = "x";
  AppendString(out, "<");
  EXPECT_EQ(out, R"(x"\u003c")");
}

TEST(JsonWriteTest, ObjectWriterWritesMembersInOrder) {
  ObjectWriter writer;
  writer.Bool("on", true);
  writer.Text("name", "a\"b");
  writer.Integer("ts", -12);
  writer.TextList("absent", std::nullopt);
  writer.TextList("empty", std::vector<std::string>{});
  writer.TextList("list", std::vector<std::string>{"x", "<y>"});
  EXPECT_EQ(
      writer.Finish(),
      R"({"on":true,"name":"a\"b","ts":-12,"absent":null,"empty":[],"list":["x","\u003cy\u003e"]})");
  EXPECT_EQ(ObjectWriter{}.Finish(), "{}");
}

TEST(JsonWriteTest, IndentLaysOutOneMemberPerLineWithTabs) {
  EXPECT_EQ(Indent(R"({"a":1,"b":[],"c":{},"d":null,"e":["x,y","{:}"],"f":{"g":"\"["}})"),
            "{\n"
            "\t\"a\": 1,\n"
            "\t\"b\": [],\n"
            "\t\"c\": {},\n"
            "\t\"d\": null,\n"
            "\t\"e\": [\n"
            "\t\t\"x,y\",\n"
            "\t\t\"{:}\"\n"
            "\t],\n"
            "\t\"f\": {\n"
            "\t\t\"g\": \"\\\"[\"\n"
            "\t}\n"
            "}");
  EXPECT_EQ(Indent("{}"), "{}");
}

}  // namespace
}  // namespace dynamicdns::json
