// Publishing a file: what a reader finds under the final name before and
// after, the rename with and without replacing, what is synced for a file
// of one session and for one that must outlive a crash, and what is left
// when the file is not whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestSupport.h"
#include "host/Env.h"

namespace trq::host {
namespace {

using test::fileExists;
using test::readFile;
using test::TempDir;
using test::TestEnv;
using test::writeFile;

TEST(Publication, WholeUnderItsNameOrNotThere) {
  struct Case {
    const char* what;
    Lasting lasting;
    RenameMode mode;
    bool existing;      // a file of the final name is there before
    bool published;     // publish() succeeds
    const char* steps;  // every step on the disk, the test directory shown as "D"
  };
  const std::vector<Case> cases = {
      {"a session's file", Lasting::Session, RenameMode::NoReplace, false, true,
       "open D/.t|write D/.t|rename D/.t D/NAME"},
      {"a session's file replaces", Lasting::Session, RenameMode::Replace, true, true,
       "open D/.t|write D/.t|rename D/.t D/NAME"},
      {"a name that is taken stays as it is", Lasting::Session, RenameMode::NoReplace, true, false,
       "open D/.t|write D/.t|rename D/.t D/NAME|remove D/.t"},
      {"a file that outlives a crash", Lasting::Crash, RenameMode::Replace, true, true,
       "open D/.t|write D/.t|sync D/.t|rename D/.t D/NAME|syncdir D/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestEnv env;
    std::string steps;
    env.onStep = [&](const std::string& step) {
      std::string shown = step;
      for (size_t at; (at = shown.find(dir.path())) != std::string::npos;)
        shown.replace(at, dir.path().size(), "D");
      steps += (steps.empty() ? "" : "|") + shown;
    };
    const std::string final = dir / "NAME";
    if (c.existing) writeFile(final, "old");
    {
      Publication file(env, dir / ".t", c.lasting);
      ASSERT_TRUE(file.create(Mode::Binary));
      ASSERT_TRUE(file.file().write("the new file"));
      // Until it is published, a reader finds what was there.
      EXPECT_EQ(readFile(final), c.existing ? "old" : "");
      EXPECT_EQ(fileExists(final), c.existing);
      EXPECT_EQ(file.publish(final, c.mode), c.published);
      EXPECT_EQ(file.published(), c.published);
      EXPECT_EQ(readFile(final), c.published ? "the new file" : "old");
      EXPECT_EQ(fileExists(dir / ".t"), !c.published);
    }
    EXPECT_FALSE(fileExists(dir / ".t"));  // never left once it is done with
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(Publication, NotWholeIsNeverPublished) {
  struct Case {
    const char* what;
    test::FileFaults faults;
    Lasting lasting = Lasting::Crash;
  };
  auto every = [](std::string_view) { return true; };
  const std::vector<Case> cases = {
      {"a write fails", {.appliesTo = every, .writesFailAfter = 4}},
      {"the disk is full", {.appliesTo = every, .spaceLeft = 4}},
      {"the sync fails", {.appliesTo = every, .flushFails = true}},
      {"the close fails", {.appliesTo = every, .closeFails = true}, Lasting::Session},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestEnv env;
    env.faults = c.faults;
    writeFile(dir / "NAME", "old");
    Publication file(env, dir / ".t", c.lasting);
    ASSERT_TRUE(file.create(Mode::Binary));
    (void)file.file().write("the new file");
    EXPECT_FALSE(file.finish());
    EXPECT_FALSE(file.publish(dir / "NAME", RenameMode::Replace));
    EXPECT_EQ(readFile(dir / "NAME"), "old");
    file.discard();
    EXPECT_FALSE(fileExists(dir / ".t"));
  }

  // A temporary name that is taken is not touched: it may be another's.
  TempDir dir;
  writeFile(dir / ".t", "someone else's");
  Publication file(systemEnv(), dir / ".t", Lasting::Session);
  OpenStatus status = OpenStatus::Ok;
  EXPECT_FALSE(file.create(Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::Exists);
  file.discard();
  EXPECT_EQ(readFile(dir / ".t"), "someone else's");

  // The directory of a file that outlives a crash must be there to be synced.
  EXPECT_TRUE(systemEnv().syncDirectory(dir.path()));
  EXPECT_FALSE(systemEnv().syncDirectory(dir / "missing"));
}

}  // namespace
}  // namespace trq::host
