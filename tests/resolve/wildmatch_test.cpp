#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolve/FileBase.h"

namespace trq {
namespace {

TEST(WildMatch, Table) {
  struct Case {
    std::string name;
    std::string pattern;
    int result;
  };
  const std::vector<Case> cases = {
      {"AB", "AB??", 0},
      {"ABC", "AB??", 0},
      {"ABCD", "AB??", 0},
      {"ABCDE", "AB??", 1},  // the name must end where the pattern ends
      {"", "???", 0},
      {"ZIP", "???", 0},
      {"ZIPX", "???", 1},
      {"", "", 0},
      {"A", "", 1},  // an empty pattern matches only an empty name
      {"", "A", 1},
      {"FILES", "FILES", 0},
      {"FILE", "FILES", 1},
      {"FILESX", "FILES", 1},
      {"files", "FILES", 1},  // exact: letter case counts
      {"FILES", "F?LES", 0},
      {"FXLES", "F?LES", 0},
      {"FLES", "F?LES", 1},  // '?' matches nothing only once the name has ended
      {"A", "?B", 1},
      {"LONGFILE", "????????", 0},
      {"LONGFILEX", "????????", 1},
      {"A45", "A45", 0},
      {"A46", "A45", 1},
      {"A", "A??????", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildMatch(c.name, c.pattern), c.result)
        << "name '" << c.name << "' pattern '" << c.pattern << "'";
}

}  // namespace
}  // namespace trq
