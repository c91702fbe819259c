// The JSON writer: string escapes (control characters, quotes, bytes that
// are not UTF-8), commas between members, and a document that a strict
// reader takes.
#include "check/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JsonSyntax.h"

namespace trq::check {
namespace {

using namespace std::string_literals;

TEST(JsonString, Escapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\TS\\", "\"C:\\\\TS\\\\\""},
      {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
      {"\x01\x1f\x7f"s, "\"\\u0001\\u001f\\u007f\""},
      {"nul\0byte"s, "\"nul\\u0000byte\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81\""},
      // Bytes that are not UTF-8: each as the character of its number.
      {"CP437 \x82t\xE9", "\"CP437 \\u0082t\\u00e9\""},
      {"cut \xE2\x82", "\"cut \\u00e2\\u0082\""},
      {"overlong \xC0\xAF", "\"overlong \\u00c0\\u00af\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \\u00ed\\u00a0\\u0080\""},
      {"beyond \xF4\x90\x80\x80", "\"beyond \\u00f4\\u0090\\u0080\\u0080\""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(jsonString(k.text), k.json) << k.text;
    const test::JsonCheck read = test::checkJson(k.json);
    EXPECT_TRUE(read.valid) << k.json << ": " << read.error;
  }
  for (const char* invalid : {"\"a\x01\"", "\"\xE9\"", "[1,]", "{\"a\" 1}", "\"\\x\""})
    EXPECT_FALSE(test::checkJson(invalid).valid) << invalid;  // the reader itself is strict
  // What is UTF-8 comes back as it was.
  EXPECT_EQ(test::checkJson(jsonString("a\"\\\n\x01 \xC3\xA9"s)).strings,
            std::vector<std::string>{"a\"\\\n\x01 \xC3\xA9"s});
}

TEST(JsonWriter, MembersAndElementsInOrder) {
  JsonWriter json;
  json.beginObject();
  json.key("name").value("trq2");
  json.key("list").beginArray();
  json.value(1).value(int64_t(-2147483649LL)).value(true).null();
  json.beginObject().endObject();
  json.beginArray().endArray();
  json.endArray();
  json.key("empty").beginObject().endObject();
  json.key("last").value(false);
  json.endObject();
  EXPECT_EQ(json.text(),
            "{\"name\":\"trq2\",\"list\":[1,-2147483649,true,null,{},[]],\"empty\":{},"
            "\"last\":false}");
  EXPECT_TRUE(test::checkJson(json.text()).valid);
}

}  // namespace
}  // namespace trq::check
