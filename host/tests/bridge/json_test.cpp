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

TEST(JsonWithTexts, ReferencesTakeTheTextsInOrder) {
  const std::string large(70000, 'L');
  const std::string other = "\xEF\xBB\xBF\r\n\xF0\x9D\x84\x9E" + std::string(3, '\0') + "é";  // BOM, CR LF, 4 bytes, NULs
  const std::string json = R"({"a":"\u0000)" + std::to_string(large.size()) + R"(","b":[1,"small",{"c":"\u0000)" +
                           std::to_string(other.size()) + R"(","k":"\u0000\u0000x"}],"\u00000":"key","e":"\u00000"})";
  const auto parsed = parse_json_with_texts(json, large + other);
  ASSERT_TRUE(parsed) << parsed.error();
  const Json expected{{"a", large},
                      {"b", Json::array({1, "small", Json{{"c", other}, {"k", std::string("\0x", 2)}}})},
                      {std::string("\0" "0", 2), "key"},  // keys are never references
                      {"e", ""}};
  EXPECT_EQ(*parsed, expected);
  const auto plain = parse_json_with_texts(R"({"path":"/tmp/x"})", "");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, (Json{{"path", "/tmp/x"}}));
}

// The argument object's own members that refer to texts are left out of the value, their texts
// given where they lie; deeper ones are copied. A repeated key keeps its last value, whichever of
// the two that is.
TEST(JsonWithTexts, TheArgumentsOwnTextsStayWhereTheyLie) {
  const std::string texts = "first" "second" "nested" "again";
  const char* json = R"({"a":"\u00005","b":"\u00006","n":{"c":"\u00006"},"b":2,"d":"x","d":"\u00005",)"
                     R"("l":["\u0000\u0000y"]})";
  TextViews top;
  const auto parsed = parse_json_with_texts(json, texts, &top);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, (Json{{"b", 2}, {"n", {{"c", "nested"}}}, {"l", Json::array({std::string("\0y", 2)})}}));
  EXPECT_EQ(top, (TextViews{{"a", "first"}, {"d", "again"}}));
  for (const auto& [key, text] : top) {
    EXPECT_TRUE(text.data() >= texts.data() && text.data() + text.size() <= texts.data() + texts.size())
        << key << ": not where it lies";
  }
  // Only an object has members of its own: the texts of an array of arguments are copied.
  const auto array = parse_json_with_texts(R"(["\u00005"])", "first", &top);
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, Json::array({"first"}));
  EXPECT_TRUE(top.empty());
}

// What a web process that does not follow the format could send: each refused, none read outside
// the texts, none able to have one text stand for several strings.
TEST(JsonWithTexts, RefusesReferencesThatDoNotFitTheTexts) {
  struct Case {
    std::string json;
    std::string texts;
    const char* error;
  } cases[] = {
      {R"({"a":"\u00005"})", "abcd", "text reference past the end of the texts at byte 14"},
      {R"({"a":"\u00003","b":"\u00003"})", "abcd", "text reference past the end of the texts at byte 28"},
      {R"({"a":"\u00002"})", "abcd", "texts that no string refers to at byte 15"},
      {R"({"a":"x"})", "stray", "texts that no string refers to at byte 9"},
      {R"({"a":"\u00001"})", "\xC3\xA9", "text reference inside a character at byte 14"},
      {R"({"a":"\u0000"})", "", "invalid text reference at byte 13"},
      {R"({"a":"\u0000-1"})", "a", "invalid text reference at byte 15"},
      {R"({"a":"\u00001x"})", "a", "invalid text reference at byte 15"},
      {R"({"a":"\u000099999999999999999999999"})", "a", "invalid text reference at byte 36"},
      {R"({"a":"x"} x)", "", "trailing characters at byte 10"},
      {std::string(R"({"a":"x"})") + '\0', "", "trailing characters at byte 9"},
      {R"({"a":"\ud800"})", "", "unpaired surrogate escape at byte 12"},
      {R"({"a":"\u00001"})", "\xFF", "invalid UTF-8 in JSON text"},
      // Each text is checked on its own, and so is the JSON before the texts.
      {"{\"a\":\"\xFF\"}", "", "invalid UTF-8 in JSON text"},
      {R"({"a":"\u00001","b":"\u00001"})", "a\xFF", "invalid UTF-8 in JSON text"},
      {R"({"a":"\u00001"})", "\xC3", "invalid UTF-8 in JSON text"},         // cut after a lead byte
      {R"({"a":"\u00003"})", "\xED\xA0\x80", "invalid UTF-8 in JSON text"},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    // Whether the texts are left where they lie or copied.
    TextViews top;
    for (TextViews* shared : {static_cast<TextViews*>(nullptr), &top}) {
      const auto parsed = parse_json_with_texts(c.json, c.texts, shared);
      ASSERT_FALSE(parsed) << c.json;
      EXPECT_EQ(parsed.error(), c.error) << c.json;
    }
  }
}

}  // namespace
}  // namespace sarvex
