// The line reader: line ends, CR and Ctrl-Z, NUL bytes and long lines in
// pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionSupport.h"
#include "host/Env.h"
#include "session/LineReader.h"

namespace trq {
namespace {

using test::TempDir;
using test::writeFile;
using namespace std::string_literals;

// Every line that readLine delivers from a file with these bytes; `left`
// gets what the line holds when readLine answers false, `shape` a character
// for each line: '.' a whole physical line, '+' its first piece, '-' its
// last, '*' one in between.
std::vector<std::string> linesOf(const TempDir& dir, const std::string& bytes,
                                 std::string* left = nullptr, std::string* shape = nullptr) {
  writeFile(dir / "lines.txt", bytes);
  auto file = host::systemEnv().open(dir / "lines.txt", host::Access::Read, host::Share::DenyNone,
                                     host::Mode::Text);
  EXPECT_TRUE(file);
  std::vector<std::string> lines;
  if (!file) return lines;
  TextReader in(*file);
  std::string line;
  while (readLine(in, line)) {
    EXPECT_LE(line.size(), kLineCapacity);
    lines.push_back(line);
    if (shape) *shape += ".+-*"[(in.continuesLine() ? 2 : 0) + (in.lineGoesOn() ? 1 : 0)];
  }
  if (left) *left = line;
  return lines;
}

TEST(ReadLine, LineRules) {
  using Lines = std::vector<std::string>;
  const std::string x2046(2046, 'x'), x2047(2047, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
    std::string left = "";        // the last line that is not delivered for want of its LF
    const char* shape = nullptr;  // as linesOf gives it; none: not looked at
  };
  const std::vector<Case> cases = {
      {"plain lines", "a\nbb\n", {"a", "bb"}},
      {"empty file", "", {}},
      {"empty lines", "\n\n", {"", ""}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR inside a line", "a\rb\r\r\n", {"ab"}},
      {"last line without LF", "a\nb", {"a"}, "b"},
      {"only a line without LF", "abc", {}, "abc"},
      {"Ctrl-Z after the last LF",
       "a\n\x1A"
       "b\n",
       {"a"}},
      {"Ctrl-Z inside a line", "a\nb\x1A\n", {"a"}, "b"},
      {"NUL ends the text of its line", "ab\0cd\nef\n"s, {"ab", "ef"}},
      {"line of 2,046", x2046 + "\n", {x2046}},
      {"line of 2,047", x2047 + "\nz\n", {x2047, "z"}, "", ".."},
      {"line of 2,048", x2047 + "y\nz\n", {x2047, "y", "z"}, "", "+-."},
      {"line of 2,047 CR LF", x2047 + "\r\n", {x2047}},
      {"long line in pieces",
       std::string(5000, 'q') + "\nz\n",
       {std::string(2047, 'q'), std::string(2047, 'q'), std::string(906, 'q'), "z"},
       "",
       "+*-."},
      {"full piece at the end without LF", "a\n" + x2047, {"a"}, x2047},
      {"long last line without LF", "a\n" + x2047 + "tail", {"a", x2047}, "tail", ".+"},
  };
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string left;
    std::string shape;
    EXPECT_EQ(linesOf(dir, k.bytes, &left, &shape), k.lines);
    EXPECT_EQ(left, k.left);
    if (k.shape) {
      EXPECT_EQ(shape, k.shape);
    }
  }
}

TEST(ReadLine, HundredKilobyteLineLosesNothingAfterIt) {
  TempDir dir;
  std::string bytes;
  // The running alphabet makes a lost, doubled or swapped piece visible when the pieces are
  // joined.
  for (int i = 0; i < 100000; ++i) bytes += char('a' + i % 26);
  std::vector<std::string> lines = linesOf(dir, bytes + "\nnext\n");
  // 100,000 / 2,047 is 48 full pieces; one more holds the remaining 1,744 characters, and the last
  // line is next. The assertion also keeps the code below from using an empty list.
  ASSERT_EQ(lines.size(), 100000 / 2047 + 2);
  std::string joined;
  for (size_t i = 0; i + 1 < lines.size(); ++i) joined += lines[i];
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(lines.back(), "next");
}

}  // namespace
}  // namespace trq
