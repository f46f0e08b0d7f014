#include <gtest/gtest.h>

#include "bridge/json.h"

namespace sarvex {
namespace {

TEST(Json, ParsesValuesAsStandardJson) {
  struct Case {
    const char* text;
    Json expected;
  } cases[] = {
      {R"({"path":"C:\\a\/b","n":-12,"f":1.5e2,"t":true,"z":null})",
       Json{{"path", "C:\\a/b"}, {"n", -12}, {"f", 150.0}, {"t", true}, {"z", nullptr}}},
      {R"( [ 1 , "x" , [] , {} ] )", Json::array({1, "x", Json::array(), Json::object()})},
      {R"("\u00e9\ud83d\ude00\n\t\"")", Json("\u00e9\U0001F600\n\t\"")},
      {R"("déjà ½ 日本")", Json("déjà ½ 日本")},
      {"18446744073709551615", Json(18446744073709551615ULL)},
      {R"({"a":1,"a":2})", Json{{"a", 2}}},
      // Below a double's range: zero, as JavaScript reads it.
      {"1e-400", Json(0.0)},
      {"-0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000001", Json(-0.0)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Json, RefusesWhatStandardJsonRefuses) {
  const char* bad[] = {
      "", "{", "[1,]", "{\"a\":}", "01", "1.", "-", "tru", "\"abc", "\"a\x01\"",
      "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
      "{} x", "{'a':1}", "[1 2]",
      "1e400", "-1e400", "1e999999999999", "2000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000",  // beyond a double: refused
  };
  for (const char* text : bad) EXPECT_FALSE(parse_json(text)) << text;
  EXPECT_FALSE(parse_json(std::string(100000, '['))) << "deep nesting must be refused, not crash";
}

TEST(Json, WritesStringsWithTheStandardEscapes) {
  EXPECT_EQ(json_string("a\"b\\c\n\r\t\b\f\x01/é"), R"("a\"b\\c\n\r\t\b\f\u0001/é")");
  EXPECT_EQ(to_json_text(nullptr), "null");
  EXPECT_EQ(to_json_text(Json::array({"B.md", "a.MD"})), R"(["B.md","a.MD"])");
  EXPECT_EQ(to_json_text(Json{{"path", "x"}, {"text", "y"}}), R"({"path":"x","text":"y"})");
}

// Every byte value at every position of the fast 8-byte scan, against nlohmann's own writer.
TEST(Json, RoundTripsLongTextThroughTheFastPaths) {
  std::string text;
  for (int round = 0; round < 3; ++round)
    for (int b = 1; b < 0x80; ++b) text += std::string(static_cast<size_t>(round + b % 9), 'x') + char(b);
  text += "ü€😀\"";
  const std::string written = json_string(text);
  EXPECT_EQ(written, Json(text).dump());
  auto back = parse_json(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get<std::string>(), text);
}

// Strings of every length around the 16-byte step, with an escape at every position, alone and
// inside a larger document; cut short, each must be refused.
TEST(Json, DecodesStringsEndingAtEveryOffset) {
  for (size_t length = 0; length < 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      std::string text(length, 'a');
      if (at < length) text[at] = '"';  // written as \" in JSON
      const std::string written = json_string(text);
      for (const std::string& doc : {written, "[" + written + "," + written + "]"}) {
        auto parsed = parse_json(doc);
        ASSERT_TRUE(parsed) << doc << ": " << parsed.error();
        EXPECT_EQ(parsed->is_string() ? *parsed : (*parsed)[1], Json(text)) << doc;
      }
      EXPECT_FALSE(parse_json(written.substr(0, written.size() - 1))) << written;
    }
  }
}

}  // namespace
}  // namespace sarvex
