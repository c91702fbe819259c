// A small writer of JSON text: objects, arrays, strings, numbers, true,
// false and null, with the commas and the string escapes placed for the
// caller. The output is one document on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trq::check {

// Escapes a text as a JSON string, quotes included. Quotes, backslashes and
// control characters are escaped; valid UTF-8 passes unchanged; a byte that
// is not part of valid UTF-8 (a name in a code page, say) is written as the
// character of the same number, \u00XX, so that the document stays valid
// and the byte can be told.
std::string jsonString(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The name of the next member of the object being written.
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(int64_t number);
  JsonWriter& value(int number) { return value(int64_t(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();

  const std::string& text() const { return out_; }

 private:
  void beforeValue();

  std::string out_;
  // For each open object or array: whether it has a member yet.
  std::vector<bool> hasMember_;
  bool afterKey_ = false;
};

}  // namespace trq::check
