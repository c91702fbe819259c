// The rules of path texts: the directory search's wildcard comparison,
// components and drives, and the locale names that say UTF-8.
#include "host/PathRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trq::host {
namespace {

// Feeds literal strings to the path helpers and touches no disk. Patterns go through
// wildcardMatches as rows of one table, and a failing row prints its pattern and name. The second
// and third tests hand splitComponents, driveLetter, splitLastComponent and localeIsUtf8 their
// inputs directly. No state is shared, so the order of the tests does not matter.
TEST(WildcardMatches, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*.*", "README", true},
      {"*.*", "FILE.ZIP", true},
      {"*.*", ".hidden", true},
      {"*", "FILE.ZIP", true},
      {"*.ZIP", "file.zip", true},
      {"*.ZIP", "FILE.ARJ", false},
      {"FILE.?", "FILE.C", true},
      {"FILE.??", "FILE.C", true},
      {"FILE.???", "FILE.ZIP", true},
      {"FILE.???", "FILE.ZIPX", false},
      {"FILE?.ZIP", "FILE.ZIP", true},  // '?' right before the dot matches nothing
      {"FILE?.ZIP", "FILE1.ZIP", true},
      {"FIL?.ZIP", "FILE.ZIP", true},
      {"F?LE.ZIP", "FLE.ZIP", false},  // in the middle '?' needs a character
      {"README.*", "README", true},
      {"README.*", "README.TXT", true},
      {"README.???", "README", true},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"READ*", "readme.txt", true},
      {"*ME", "README", true},
      {"*ME", "READMEX", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"", "", true},
      {"", "A", false},
      {"NEWS-??.TXT", "news-1.txt", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST(PathRules, ComponentsAndDrives) {
  // Either separator cuts, and a run of separators or one at the end yields no empty component.
  EXPECT_EQ(splitComponents("C:\\\\FILES//UTILS\\"),
            (std::vector<std::string_view>{"C:", "FILES", "UTILS"}));
  // The letter comes back in upper case.
  EXPECT_EQ(driveLetter("c:\\x"), std::optional<char>('C'));
  EXPECT_EQ(driveLetter("/c:"), std::nullopt);
  EXPECT_EQ(driveLetter("1:"), std::nullopt);

  struct Split {
    const char* path;
    const char* dir;
    const char* name;
  };
  // The separator or drive colon stays with the directory, so dir followed by name gives the input
  // again: C:NEWS.TXT is cut behind its colon.
  for (const Split& s : std::vector<Split>{{"C:\\FILES\\*.ZIP", "C:\\FILES\\", "*.ZIP"},
                                           {"/srv/files/x.zip", "/srv/files/", "x.zip"},
                                           {"C:NEWS.TXT", "C:", "NEWS.TXT"},
                                           {"NEWS.TXT", "", "NEWS.TXT"},
                                           {"C:\\FILES\\", "C:\\FILES\\", ""}}) {
    PathText t = splitLastComponent(s.path);
    EXPECT_EQ(t.dir, s.dir) << s.path;
    EXPECT_EQ(t.name, s.name) << s.path;
  }
}

TEST(PathRules, Utf8Locales) {
  // The encoding is recognised with or without the hyphen and in either letter case.
  EXPECT_TRUE(localeIsUtf8("en_US.UTF-8"));
  EXPECT_TRUE(localeIsUtf8("C.utf8"));
  EXPECT_FALSE(localeIsUtf8("C"));
  EXPECT_FALSE(localeIsUtf8("de_DE.ISO-8859-1"));
}

}  // namespace
}  // namespace trq::host
