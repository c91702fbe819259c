// copyFile, which writes the local copies: every byte, or a result that
// says what went wrong.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "TestEnv.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "output/LocalCopies.h"

namespace trq {
namespace {

using test::readFile;
using test::TempDir;
using test::TestEnv;
using test::writeFile;

TEST(CopyFile, CopiesEveryByteOrSaysWhy) {
  TempDir tmp;
  TestEnv env;
  std::string bytes;
  // 7 and 256 share no factor, so the pattern runs through all 256 byte values, zero, line ends
  // and Ctrl-Z among them, before it repeats.
  for (int i = 0; i < 5000; ++i) bytes += char(i * 7);
  writeFile(tmp / "SRC.BIN", bytes);
  writeFile(tmp / "EMPTY", "");
  using Status = CopyResult::Status;
  auto everyFile = [](std::string_view) { return true; };
  struct Case {
    const char* what;
    std::string source;
    test::FileFaults faults = {};
    CopyResult result;
    std::string copied;  // what the destination holds afterwards
  };
  // A Short result carries the count 0 even where bytes arrived: with room for 500 of the 5000,
  // the destination keeps those 500 and the result is still {Short, 0}.
  const std::vector<Case> cases = {
      {"every byte", "SRC.BIN", {}, {Status::Copied, 5000}, bytes},
      {"an empty file", "EMPTY", {}, {Status::Copied, 0}, ""},
      {"no source", "NONE", {}, {Status::Failed, 0}, ""},
      {"disk full",
       "SRC.BIN",
       {.appliesTo = everyFile, .spaceLeft = 500},
       {Status::Short, 0},
       bytes.substr(0, 500)},
      {"write error",
       "SRC.BIN",
       {.appliesTo = everyFile, .writesFailAfter = 0},
       {Status::Short, 0},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.faults = c.faults;
    // All cases write the same DST.BIN, so Create has to empty it: the write error case expects
    // nothing of the 500 bytes left before it.
    auto out =
        env.open(tmp / "DST.BIN", host::Access::Create, host::Share::DenyNone, host::Mode::Binary);
    ASSERT_TRUE(out);
    EXPECT_EQ(copyFile(env, tmp / c.source, *out), c.result);
    // Closes the destination before its content is read back.
    out.reset();
    EXPECT_EQ(readFile(tmp / "DST.BIN"), c.copied);
  }
}

}  // namespace
}  // namespace trq
