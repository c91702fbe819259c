// A strict reader of JSON text (RFC 8259) for tests: whether a document is
// valid, UTF-8 included, and the strings it holds, unescaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trq::test {

struct JsonCheck {
  bool valid = false;
  std::string error;                 // where and why it is not valid
  std::vector<std::string> strings;  // every string of the document (keys too), unescaped, in order
};

// Reads one JSON value with nothing but white space around it.
JsonCheck checkJson(std::string_view text);

}  // namespace trq::test
