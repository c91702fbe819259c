// The listings of large directories kept between runs: a later host takes
// an unchanged directory's names from the store and answers every lookup
// and search as if it had read the directory; a changed, damaged or foreign
// stored listing is never taken; a directory changed just now, a small one,
// and anything seen through the read-only host are not stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/DirectoryListing.h"
#include "host/Env.h"
#include "host/LinuxEnv.h"
#include "host/ReadOnlyEnv.h"

namespace trq::host {
namespace {

using trq::test::filesIn;
using trq::test::readFile;
using trq::test::TempDir;
using trq::test::writeFile;

// Sets a directory's modification time back, so that its stamp differs from
// any earlier one however coarse the kernel's clock.
void setModifiedBack(const std::string& dir, int seconds) {
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// D: is the test's directory: D:\PROG the program's, D:\AREA a file area of
// 1,200 names in lower case and three names equal but for case.
class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keepsDirectoryTimes(dir.path()))
      GTEST_SKIP() << "no listings are kept on this file system";
    writeFile(dir / "PROG/TRQ.CFG", "");
    for (int i = 0; i < 1200; ++i) writeFile(dir / ("AREA/file" + std::to_string(i) + ".zip"), "x");
    for (const char* name : {"Readme.txt", "README.TXT", "readme.TXT"})
      writeFile(dir / (std::string("AREA/") + name), name);
  }

  // A host as a new run makes it, keeping its listings below D:\PROG.
  std::unique_ptr<LinuxEnv> run(int64_t settleSeconds = 0) {
    auto env = std::make_unique<LinuxEnv>(
        HostSetup{.drives = {{'D', dir.path()}},
                  .listings = {.directory = {}, .settleSeconds = settleSeconds}});
    env->keepListingsIn("D:\\PROG");
    return env;
  }

  std::string store() const { return dir / "PROG/.trq2-names"; }

  // What the lookups and a search answer.
  static std::string answers(Env& env) {
    std::string out;
    for (const char* path :
         {"D:\\AREA\\FILE7.ZIP", "D:\\AREA\\File1199.Zip", "D:\\AREA\\readme.txt",
          "D:\\AREA\\readme.TXT", "D:\\AREA\\NEW.TXT", "D:\\AREA\\MISSING"})
      out += env.hostPath(path).value_or("?") + "\n";
    for (const FoundFile& f : env.findFiles("D:\\AREA\\FILE119?.*")) out += f.name + " ";
    return out;
  }

  TempDir dir;
};

TEST_F(DirectoryListingTest, AnUnchangedDirectoryIsNotReadAgain) {
  std::unique_ptr<LinuxEnv> first = run();
  const std::string expected = answers(*first);
  EXPECT_NE(expected.find(dir / "AREA/file7.zip"), std::string::npos);
  // The first in byte order of the names equal but for case; the exact name.
  EXPECT_NE(expected.find(dir / "AREA/README.TXT\n" + dir.path() + "/AREA/readme.TXT\n"),
            std::string::npos);
  EXPECT_EQ(first->directoryReads(), 1);
  ASSERT_EQ(filesIn(store()).size(), 1u);

  std::unique_ptr<LinuxEnv> second = run();
  EXPECT_EQ(answers(*second), expected);
  EXPECT_EQ(second->directoryReads(), 0);

  // A name added is seen by the next run, which stores the listing anew.
  writeFile(dir / "AREA/new.txt", "");
  setModifiedBack(dir / "AREA", 5);
  std::unique_ptr<LinuxEnv> third = run();
  const std::string changed = answers(*third);
  EXPECT_NE(changed.find(dir / "AREA/new.txt"), std::string::npos);
  EXPECT_EQ(third->directoryReads(), 1);
  std::unique_ptr<LinuxEnv> fourth = run();
  EXPECT_EQ(answers(*fourth), changed);
  EXPECT_EQ(fourth->directoryReads(), 0);
  EXPECT_EQ(filesIn(store()).size(), 1u);  // one file a directory, written over
}

// Whatever is wrong with a stored listing, the directory is read instead
// and its listing stored again.
TEST_F(DirectoryListingTest, ADamagedOrForeignListingIsNotTaken) {
  std::unique_ptr<LinuxEnv> first = run();
  const std::string expected = answers(*first);
  ASSERT_EQ(filesIn(store()).size(), 1u);
  const std::string stored = store() + "/" + filesIn(store())[0];
  const std::string good = readFile(stored);
  ASSERT_GT(good.size(), 2000u);

  std::string renamed = good;  // a name changed: the checksum tells
  renamed[200] = renamed[200] == 'e' ? 'f' : 'e';
  std::string foreign = good;  // another directory's: the stamp tells
  foreign[16] ^= 1;
  for (const std::string& bytes :
       {renamed, foreign, good.substr(0, good.size() - 4), good.substr(0, 50), std::string()}) {
    writeFile(stored, bytes);
    std::unique_ptr<LinuxEnv> later = run();
    EXPECT_EQ(answers(*later), expected);
    EXPECT_EQ(later->directoryReads(), 1);
    EXPECT_EQ(readFile(stored), good);
  }
}

TEST_F(DirectoryListingTest, WhatIsNotStored) {
  // A directory changed just now: a change right after the read might not
  // change its times.
  std::unique_ptr<LinuxEnv> fresh = run(3600);
  answers(*fresh);
  EXPECT_TRUE(filesIn(store()).empty());

  // A small directory.
  writeFile(dir / "SMALL/Name.txt", "");
  std::unique_ptr<LinuxEnv> small = run();
  EXPECT_EQ(small->hostPath("D:\\SMALL\\NAME.TXT"), dir / "SMALL/Name.txt");
  EXPECT_TRUE(filesIn(store()).empty());

  // Anything seen through the read-only host.
  LinuxEnv host(
      HostSetup{.drives = {{'D', dir.path()}}, .listings = {.directory = {}, .settleSeconds = 0}});
  ReadOnlyEnv readOnly(host);
  readOnly.keepListingsIn("D:\\PROG");
  answers(readOnly);
  EXPECT_TRUE(filesIn(store()).empty());
}

// Random directories of names equal but for case, names with dots and
// names that only differ in their last letters: every path lookup follows
// the rule of letter case, and it and every search answer the same with no
// store, when the listing is stored and when it is taken from the store.
TEST_F(DirectoryListingTest, StoredListingsAnswerAsTheDirectory) {
  std::mt19937 random(20261225);
  const std::string letters = "aAbBzZ09._-~";
  for (int round = 0; round < 12; ++round) {
    const std::string area = "R" + std::to_string(round);
    std::vector<std::string> names;
    const int count = 1 + int(random() % 60);
    for (int i = 0; i < count; ++i) {
      std::string name;
      for (size_t n = 1 + random() % 6; n > 0; --n) name += letters[random() % letters.size()];
      if (name == "." || name == "..") continue;
      names.push_back(name);
      writeFile(dir / (area + "/" + name), "");
    }
    std::vector<std::string> asked;
    for (int i = 0; i < 40; ++i) {
      std::string name = i < int(names.size()) ? names[size_t(i)] : "";
      for (char& c : name)
        if (random() % 2)
          c = char(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (random() % 4 == 0) name += letters[random() % letters.size()];
      if (!name.empty()) asked.push_back(name);
    }
    // The rule itself: the exact name, else the first in byte order of the
    // names equal to it but for case, else the name as written.
    auto folded = [](std::string name) {
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
      return name;
    };
    std::string ruled;
    for (const std::string& name : asked) {
      std::string onDisk;
      for (const std::string& there : names)
        if (there == name ||
            (folded(there) == folded(name) && onDisk != name && (onDisk.empty() || there < onDisk)))
          onDisk = there;
      ruled += dir / (area + "/" + (onDisk.empty() ? name : onDisk)) + "\n";
    }
    auto lookups = [&](Env& env) {
      std::string out;
      for (const std::string& name : asked)
        out += env.hostPath("D:\\" + area + "\\" + name).value_or("?") + "\n";
      EXPECT_EQ(out, ruled) << area;
      for (const char* pattern : {"*", "A*", "?.*", "*Z?", "b?"})
        for (const FoundFile& f : env.findFiles("D:\\" + area + "\\" + pattern))
          out += f.name + " ";
      return out;
    };
    LinuxEnv plain(HostSetup{.drives = {{'D', dir.path()}}});
    const std::string expected = lookups(plain);
    for (int pass = 0; pass < 2; ++pass) {
      LinuxEnv kept(HostSetup{.drives = {{'D', dir.path()}},
                              .listings = {.directory = {}, .fewestNames = 0, .settleSeconds = 0}});
      kept.keepListingsIn("D:\\PROG");
      EXPECT_EQ(lookups(kept), expected) << area << " pass " << pass;
      EXPECT_EQ(kept.directoryReads(), pass == 0 ? 1 : 0) << area;
    }
  }
}

}  // namespace
}  // namespace trq::host
