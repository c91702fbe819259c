// The response list: its prefixes and host paths, the packet line, only sent
// matches, the directories of its path, the fatal error when it cannot be
// created, the removal of local copies that it does not list, and the list
// put in place only once the packet that it names is whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "SessionPhases.h"
#include "output/ResponseList.h"
#include "output/RunRecord.h"

namespace trq::test {
namespace {

class ResponseListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocate(s);
    s.programDir = dir / "";  // the run's record
    s.caller.responseListPath = dir / "out.rsp";
    writeFile(dir / "Tools/Utils/Tool.Zip", "tool");
    writeFile(dir / "files/other.zip", "other");
    writeFile(dir / "copy/COPY.ZIP", "copy");
  }
  std::string list() { return readFile(dir / "out.rsp"); }
  // Written and put in place, as the run does around the report packet.
  void writeList(bool packetDue) {
    EXPECT_TRUE(test::writeResponseList(s, packetDue).isOk());
    EXPECT_TRUE(test::publishResponseList(s).isOk());
  }

  TempDir dir;
  TestEnv env = outputEnv();
  Session s{env};
};

TEST_F(ResponseListTest, PrefixesAndHostPaths) {
  const std::string d = dir.path();
  // Paths as the program holds them: either separator, any letter case.
  addMatch(s, d + "\\TOOLS\\UTILS\\", "TOOL.ZIP");
  addMatch(s, d + "/files/", "OTHER.ZIP");
  addMatch(s, d + "/COPY/", "COPY.ZIP").localCopy = true;
  const std::string tool = d + "/Tools/Utils/Tool.Zip";
  const std::string other = d + "/files/other.zip";
  const std::string copy = d + "/copy/COPY.ZIP";

  struct Case {
    bool prependPlus;
    char keep, erase;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {true, '+', '-', "+" + tool + "\r\n+" + other + "\r\n-" + copy + "\r\n"},
      {false, '+', '-', tool + "\r\n" + other + "\r\n-" + copy + "\r\n"},
      {true, '=', '^', "=" + tool + "\r\n=" + other + "\r\n^" + copy + "\r\n"},
      {false, '=', '^', tool + "\r\n" + other + "\r\n^" + copy + "\r\n"},
  };
  for (const Case& c : cases) {
    s.settings.prependPlus = c.prependPlus;
    s.settings.keepChar = c.keep;
    s.settings.eraseChar = c.erase;
    writeList(false);
    EXPECT_EQ(list(), c.expected) << c.prependPlus << c.keep << c.erase;
  }
}

// A device named as the response list is written to as it is: a list
// renamed into its place would replace the device (the run may be root's).
TEST_F(ResponseListTest, ADeviceIsWrittenToNeverReplaced) {
  addMatch(s, dir / "files/", "OTHER.ZIP");
  s.caller.responseListPath = "/dev/null";
  writeList(false);
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ResponseListTest, OnlySentMatchesAndThePacketLine) {
  const std::string d = dir.path();
  writeFile(dir / "tmp/3B9ACA00.PKT", "");
  s.files.packetPath = d + "/TMP\\3b9aca00.pkt";
  addMatch(s, d + "/files/", "OTHER.ZIP").overLimit = true;
  addMatch(s, d + "/files/", "OTHER.ZIP").badPassword = true;
  MatchEntry& both = addMatch(s, d + "/files/", "OTHER.ZIP");
  both.overLimit = true;
  both.badPassword = true;

  // Nothing listed and no packet: an empty file, replacing what was there.
  writeFile(dir / "out.rsp", "the request list read before, now replaced\n");
  writeList(false);
  EXPECT_TRUE(fileExists(dir / "out.rsp"));
  EXPECT_EQ(list(), "");

  writeList(true);
  EXPECT_EQ(list(), "-" + d + "/tmp/3B9ACA00.PKT\r\n");

  addMatch(s, d + "/files/", "Other.Zip");
  writeList(true);
  EXPECT_EQ(list(), "-" + d + "/tmp/3B9ACA00.PKT\r\n+" + d + "/files/other.zip\r\n");
}

TEST_F(ResponseListTest, CreatesTheDirectoriesOfItsPath) {
  const std::string d = dir.path();
  addMatch(s, d + "/files/", "OTHER.ZIP");
  struct Case {
    std::string path, top, sub, host;
  };
  const std::vector<Case> cases = {
      {d + "/OUT/NEW/RESP.LST", d + "/OUT", d + "/OUT/NEW", d + "/OUT/NEW/RESP.LST"},
      {d + "\\OUT2\\NEW\\RESP.LST", d + "\\OUT2", d + "\\OUT2\\NEW", d + "/OUT2/NEW/RESP.LST"},
  };
  for (const Case& c : cases) {
    env.madeDirectories.clear();
    s.caller.responseListPath = c.path;
    writeList(false);
    // Every level from the first (everything before the first separator),
    // the open tried again after each; the last two are the missing ones.
    ASSERT_GE(env.madeDirectories.size(), 3u);
    EXPECT_EQ(env.madeDirectories.front(), "");
    EXPECT_EQ(env.madeDirectories[env.madeDirectories.size() - 2], c.top);
    EXPECT_EQ(env.madeDirectories.back(), c.sub);
    EXPECT_EQ(readFile(c.host), "+" + d + "/files/other.zip\r\n") << c.path;
  }
}

TEST_F(ResponseListTest, CannotBeCreatedIsFatal) {
  writeFile(dir / "plain", "a file, not a directory");
  s.caller.responseListPath = dir / "plain/sub/RESP.LST";
  env.echoToStderr = true;
  EXPECT_EXIT(test::exitAfter(s, test::writeResponseList(s, false)), ::testing::ExitedWithCode(2),
              "\\*\\*\\* Error: response file .*/plain/sub/RESP.LST can't be created \\*\\*\\*");

  // A copy that this run made is named by no list: it goes too.
  host::Publication copy(env, test::temporaryPath(s, dir / "copy/MINE.ZIP"),
                         host::Lasting::Session);
  ASSERT_TRUE(copy.create(host::Mode::Binary));
  ASSERT_TRUE(copy.file().write("mine"));
  ASSERT_TRUE(test::placeFile(s, copy, dir / "copy/MINE.ZIP"));
  addMatch(s, dir / "copy/", "MINE.ZIP").localCopy = true;
  EXPECT_EXIT(test::exitAfter(s, test::writeResponseList(s, true)), ::testing::ExitedWithCode(2),
              "can't be created");
  EXPECT_FALSE(fileExists(dir / "copy/MINE.ZIP"));
  EXPECT_TRUE(fileExists(dir / "copy/COPY.ZIP"));
}

TEST_F(ResponseListTest, LocalCopiesThatAreNotListedAreRemoved) {
  // The mailer erases the copies it sends; a refused copy would stay behind
  // for ever, so it goes now. Originals are never touched.
  const std::string d = dir.path();
  writeFile(dir / "copy/REFUSED.ZIP", "refused copy");
  addMatch(s, d + "/copy/", "COPY.ZIP").localCopy = true;
  MatchEntry& refused = addMatch(s, d + "/copy/", "REFUSED.ZIP");
  refused.localCopy = true;
  refused.overLimit = true;
  addMatch(s, d + "/files/", "OTHER.ZIP").overLimit = true;
  writeList(false);
  EXPECT_EQ(list(), "-" + d + "/copy/COPY.ZIP\r\n");
  EXPECT_TRUE(fileExists(dir / "copy/COPY.ZIP"));
  EXPECT_FALSE(fileExists(dir / "copy/REFUSED.ZIP"));
  EXPECT_TRUE(fileExists(dir / "files/other.zip"));
}

// The mailer sees the list only once the packet it names is whole: until
// then it lies under a hidden temporary name in its own directory. A packet
// that came to have another name, or none, is named as it is.
TEST_F(ResponseListTest, PutInPlaceOnceThePacketIsWhole) {
  const std::string d = dir.path();
  addMatch(s, d + "/files/", "OTHER.ZIP");
  struct Case {
    const char* what;
    std::string placed;  // packetPath after the report; empty: not written
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {"where it was named", d + "/tmp/3B9ACA00.PKT", "-" + d + "/tmp/3B9ACA00.PKT\r\n"},
      {"under the next name", d + "/tmp/3B9ACA01.PKT", "-" + d + "/tmp/3B9ACA01.PKT\r\n"},
      {"not written", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "out.rsp").c_str());
    s.files.packetPath = d + "/tmp/3B9ACA00.PKT";
    EXPECT_TRUE(test::writeResponseList(s, true).isOk());
    EXPECT_FALSE(fileExists(dir / "out.rsp"));
    std::vector<std::string> hidden;
    for (const std::string& name : filesIn(d))
      if (name[0] == '.') hidden.push_back(name);
    ASSERT_EQ(hidden.size(), 1u);
    s.files.packetPath = c.placed;
    EXPECT_TRUE(test::publishResponseList(s).isOk());
    EXPECT_EQ(list(), c.firstLine + "+" + d + "/files/other.zip\r\n");
    for (const std::string& name : filesIn(d)) EXPECT_NE(name[0], '.') << name;
  }
}

}  // namespace
}  // namespace trq::test
