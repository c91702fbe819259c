// The Linux host: path texts with drives, both separators and names in any
// letter case mapped to host paths, the directory search, text mode, the
// share modes and the open status; and the memory file system of the fuzz
// harnesses, which must answer as this host does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "MemoryEnv.h"
#include "TestSupport.h"
#include "host/AsciiText.h"
#include "host/Env.h"
#include "host/LinuxEnv.h"

namespace trq::host {
namespace {

using trq::test::readFile;
using trq::test::TempDir;
using trq::test::writeFile;

// D: is the test's directory; E: is not mapped.
class LinuxEnvTest : public ::testing::Test {
 protected:
  TempDir dir;
  LinuxEnv env{HostSetup{.drives = {{'D', dir.path()}}}};
};

TEST_F(LinuxEnvTest, TranslatesSeparatorsDrivesAndCase) {
  writeFile(dir / "Files/Utils/Tool.ZIP", "x");
  writeFile(dir / "Files/Utils/tool.zip", "y");  // exact, then lower case, then the first
  writeFile(dir / "Files/Utils/Other.Zip", "z");
  const std::string d = dir.path();
  struct Case {
    std::string path;
    std::optional<std::string> host;
  };
  const std::vector<Case> cases = {
      {"D:\\FILES\\UTILS\\tool.zip", d + "/Files/Utils/tool.zip"},
      {"d:/files//utils\\TOOL.ZIP", d + "/Files/Utils/tool.zip"},
      {"d:/files//utils\\Tool.ZIP", d + "/Files/Utils/Tool.ZIP"},
      {"D:\\FILES\\UTILS\\OTHER.ZIP", d + "/Files/Utils/Other.Zip"},
      {"D:\\FILES\\NEW\\Sub\\Name.Txt", d + "/Files/NEW/Sub/Name.Txt"},  // missing keeps case
      {d + "/FILES/utils/other.zip", d + "/Files/Utils/Other.Zip"},
      {"E:\\X", std::nullopt},  // a drive that is not mapped is not there
      {"C:\\", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(env.hostPath(c.path), c.host) << c.path;

  // Relative paths are taken from the current directory: the one the host
  // is given, else the process's.
  LinuxEnv inDir{HostSetup{.currentDirectory = d}};
  EXPECT_EQ(inDir.hostPath("files\\utils\\other.zip"), d + "/Files/Utils/Other.Zip");
  EXPECT_EQ(inDir.fullPath("X.PKT"), d + "/X.PKT");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(env.fullPath("X.PKT"), std::string(cwd) + "/X.PKT");
}

TEST_F(LinuxEnvTest, TheConsoleLocaleIsTheOneGiven) {
  EXPECT_TRUE(LinuxEnv(HostSetup{.locale = "en_US.UTF-8"}).consoleIsUtf8());
  EXPECT_FALSE(LinuxEnv(HostSetup{.locale = "C"}).consoleIsUtf8());
  EXPECT_FALSE(LinuxEnv(HostSetup{}).consoleIsUtf8());
}

TEST_F(LinuxEnvTest, DirectorySearch) {
  writeFile(dir / "f/b.zip", "12345");
  writeFile(dir / "f/A.ZIP", "1");
  writeFile(dir / "f/c.txt", "");
  writeFile(dir / "f/README", "");
  writeFile(dir / "f/.hidden.zip", "");
  mkdir((dir / "f/sub.zip").c_str(), 0777);
  mkfifo((dir / "f/pipe.zip").c_str(), 0666);
  ASSERT_EQ(symlink((dir / "f/b.zip").c_str(), (dir / "f/link.zip").c_str()), 0);
  ASSERT_EQ(symlink((dir / "f/nothing").c_str(), (dir / "f/dangling.zip").c_str()), 0);
  trq::test::setFileTime(dir / "f/b.zip", 1000000000);

  auto names = [&](const std::string& pattern) {
    std::string out;
    for (const FoundFile& f : env.findFiles(pattern)) out += f.name + " ";
    return out;
  };
  EXPECT_EQ(names("D:\\F\\*.ZIP"), "A.ZIP b.zip link.zip ");  // byte order, normal files only
  EXPECT_EQ(names("D:\\F\\*.*"), "A.ZIP README b.zip c.txt link.zip ");
  EXPECT_EQ(names("D:\\F\\?.ZIP"), "A.ZIP b.zip ");
  EXPECT_EQ(names("D:\\F\\README.???"), "README ");
  EXPECT_EQ(names("D:\\F\\B.ZIP"), "b.zip ");  // no wildcard: the one file the path names
  EXPECT_EQ(names("D:\\F\\SUB.ZIP"), "");
  EXPECT_EQ(names("D:\\F\\.HIDDEN.ZIP"), "");
  EXPECT_EQ(names("D:\\NONE\\*.*"), "");
  EXPECT_EQ(names("E:\\*.*"), "");

  std::vector<FoundFile> b = env.findFiles(dir / "f/B.ZIP");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].size, 5);
  EXPECT_EQ(b[0].time, 1000000000u);
}

// The streaming read gives every entry, in no particular order, with its
// kind; links count as what they point to only when that is a regular file.
TEST_F(LinuxEnvTest, DirectoryRead) {
  writeFile(dir / "Area/b.zip", "12345");
  writeFile(dir / "Area/A.ZIP", "1");
  writeFile(dir / "Area/.hidden", "");
  mkdir((dir / "Area/Sub").c_str(), 0777);
  mkfifo((dir / "Area/pipe").c_str(), 0666);
  ASSERT_EQ(symlink((dir / "Area/b.zip").c_str(), (dir / "Area/link.zip").c_str()), 0);
  ASSERT_EQ(symlink((dir / "Area/nothing").c_str(), (dir / "Area/dangling").c_str()), 0);
  ASSERT_EQ(symlink((dir / "Area/Sub").c_str(), (dir / "Area/dirlink").c_str()), 0);

  std::map<std::string, EntryKind> got;
  auto collect = [&](const DirectoryEntry& e) {
    EXPECT_TRUE(got.emplace(std::string(e.name), e.kind).second) << e.name;
  };
  EXPECT_EQ(env.readDirectory("D:\\AREA", collect),
            ReadStatus::Ok);  // found without regard to case
  const std::map<std::string, EntryKind> expected = {
      {"b.zip", EntryKind::File},     {"A.ZIP", EntryKind::File},    {".hidden", EntryKind::File},
      {"Sub", EntryKind::Directory},  {"pipe", EntryKind::Other},    {"link.zip", EntryKind::File},
      {"dangling", EntryKind::Other}, {"dirlink", EntryKind::Other},
  };
  EXPECT_EQ(got, expected);

  got.clear();
  EXPECT_EQ(env.readDirectory(dir / "area/sub", collect), ReadStatus::Ok);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(env.readDirectory("D:\\NONE", collect), ReadStatus::NotFound);
  EXPECT_EQ(env.readDirectory("D:\\AREA\\A.ZIP", collect), ReadStatus::NotFound);  // a file
  EXPECT_EQ(env.readDirectory("E:\\", collect), ReadStatus::NotFound);  // drive not mapped
  EXPECT_TRUE(got.empty());
}

TEST_F(LinuxEnvTest, TextModeReadsAndWrites) {
  writeFile(dir / "in.txt",
            "one\r\ntwo\r\n\x1A"
            "after");
  auto in = env.open("D:\\IN.TXT", Access::Read, Share::DenyNone, Mode::Text);
  ASSERT_TRUE(in);
  char buf[64];
  std::string got;
  long n;
  while ((n = in->read(buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  EXPECT_EQ(got, "one\ntwo\n");

  auto out = env.open("D:\\OUT.TXT", Access::Create, Share::DenyWrite, Mode::Text);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->write("a\nb\n"));
  out.reset();
  EXPECT_EQ(readFile(dir / "OUT.TXT"), "a\r\nb\r\n");
}

TEST_F(LinuxEnvTest, ShareModesAndOpenStatus) {
  writeFile(dir / "held.dat", "keep me");
  OpenStatus status;
  auto first = env.open("D:\\HELD.DAT", Access::ReadWrite, Share::DenyWrite, Mode::Binary, &status);
  ASSERT_TRUE(first);
  // A second deny-write open fails while the first holds the file, and a
  // deny-write creation does not empty the held file.
  EXPECT_FALSE(
      env.open("D:\\HELD.DAT", Access::ReadWrite, Share::DenyWrite, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::Locked);
  EXPECT_FALSE(env.open("D:\\HELD.DAT", Access::Create, Share::DenyWrite, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::Locked);
  EXPECT_EQ(readFile(dir / "held.dat"), "keep me");
  // Deny-none readers are not affected.
  EXPECT_TRUE(env.open("D:\\HELD.DAT", Access::Read, Share::DenyNone, Mode::Binary));
  first.reset();
  EXPECT_TRUE(env.open("D:\\HELD.DAT", Access::ReadWrite, Share::DenyWrite, Mode::Binary));

  EXPECT_FALSE(
      env.open("D:\\HELD.DAT", Access::CreateNew, Share::DenyWrite, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::Exists);
  EXPECT_FALSE(env.open("D:\\MISSING", Access::ReadWrite, Share::DenyWrite, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::NotFound);
  EXPECT_FALSE(env.open("D:\\NODIR\\X", Access::Create, Share::DenyNone, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::NotFound);
  EXPECT_FALSE(env.open("E:\\X", Access::Read, Share::DenyNone, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::NotFound);
  // Only files are read: a directory, a FIFO (which would block) or a
  // device (which would never end) in place of a file is refused at once.
  mkdir((dir / "adir").c_str(), 0777);
  mkfifo((dir / "fifo").c_str(), 0666);
  for (const char* path : {"D:\\ADIR", "D:\\FIFO", "/dev/zero"}) {
    EXPECT_FALSE(env.open(path, Access::Read, Share::DenyNone, Mode::Text, &status)) << path;
    EXPECT_EQ(status, OpenStatus::Failed) << path;
  }
  // Writing to a device is allowed: LOGFILE=/dev/null is a way to have no log.
  EXPECT_TRUE(env.open("/dev/null", Access::ReadWrite, Share::DenyWrite, Mode::Text));

  // A private open takes only a file that is this user's alone, and a
  // creation never empties a file that it then refuses.
  writeFile(dir / "shared.dat", "keep me too");
  ASSERT_EQ(chmod((dir / "shared.dat").c_str(), 0644), 0);
  EXPECT_FALSE(
      env.openPrivate("D:\\SHARED.DAT", Access::Create, Share::DenyNone, Mode::Binary, &status));
  EXPECT_EQ(status, OpenStatus::Failed);
  EXPECT_EQ(readFile(dir / "shared.dat"), "keep me too");
  ASSERT_EQ(chmod((dir / "shared.dat").c_str(), 0600), 0);
  EXPECT_TRUE(env.openPrivate("D:\\SHARED.DAT", Access::Create, Share::DenyNone, Mode::Binary));
  EXPECT_EQ(readFile(dir / "shared.dat"), "");
}

TEST_F(LinuxEnvTest, CreatedNamesAreSeenByLaterLookups) {
  // A listing kept from an earlier lookup must not hide what this process
  // creates afterwards.
  EXPECT_TRUE(env.findFiles("D:\\*.*").empty());
  EXPECT_TRUE(env.makeDirectory("D:\\Out"));
  auto f = env.open("D:\\OUT\\New.Pkt", Access::CreateNew, Share::DenyWrite, Mode::Binary);
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_EQ(env.hostPath("d:\\out\\NEW.PKT"), dir.path() + "/Out/New.Pkt");
  EXPECT_TRUE(env.removeFile("D:\\OUT\\NEW.PKT"));
  EXPECT_TRUE(env.findFiles("D:\\OUT\\*.*").empty());
  // Also when the name is made through another path to the same directory.
  ASSERT_EQ(symlink((dir / "Out").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(env.hostPath("D:\\OUT\\other.pkt"), dir.path() + "/Out/other.pkt");
  ASSERT_TRUE(env.open("D:\\LINK\\Other.Pkt", Access::CreateNew, Share::DenyNone, Mode::Binary));
  EXPECT_EQ(env.hostPath("D:\\OUT\\other.pkt"), dir.path() + "/Out/Other.Pkt");
  ASSERT_TRUE(env.renameFile("D:\\LINK\\OTHER.PKT", "D:\\LINK\\Third.Pkt", RenameMode::NoReplace));
  EXPECT_EQ(env.hostPath("D:\\OUT\\THIRD.PKT"), dir.path() + "/Out/Third.Pkt");
  EXPECT_EQ(env.hostPath("D:\\OUT\\OTHER.PKT"), dir.path() + "/Out/OTHER.PKT");
}

// The rule of letter case: an entry of exactly the name, else the name in
// lower case, else the first in byte order of the names equal to it
// ignoring case; a name that is not there keeps its case, and so does
// everything after it. A directory is read only for a name that is there in
// neither form, and once however often.
TEST_F(LinuxEnvTest, LetterCaseRule) {
  for (const char* name : {"zz", "Readme", "README", "readme", "b.zip", "A.ZIP", "a.zip",
                           "Mixed.Txt", "MIXED.txt", "Sub/Deep.Txt"})
    writeFile(dir / (std::string("cases/") + name), name);
  struct Case {
    const char* asked;
    const char* found;  // below the test's directory
    bool read;          // the lookup needs the names of a directory
  };
  const std::vector<Case> cases = {
      {"D:\\cases\\readme", "/cases/readme", false},              // exact
      {"D:\\CASES\\README", "/cases/README", false},              // exact over lower
      {"D:\\CASES\\ReadMe", "/cases/readme", false},              // lower over first in byte order
      {"D:\\CASES\\A.zip", "/cases/a.zip", false},                // lower over first in byte order
      {"D:\\CASES\\A.ZIP", "/cases/A.ZIP", false},                // exact over lower
      {"D:\\CASES\\B.ZIP", "/cases/b.zip", false},                // lower
      {"D:\\CASES\\mixed.TXT", "/cases/MIXED.txt", true},         // first of the twins
      {"D:\\CASES\\MIXED.TXT", "/cases/MIXED.txt", true},         // first of the twins
      {"D:\\CASES\\SUB\\DEEP.TXT", "/cases/Sub/Deep.Txt", true},  // at every level
      {"D:\\CASES\\Z", "/cases/Z", true},                         // missing: as written
      {"D:\\CASES\\New\\Sub\\File.Txt", "/cases/New/Sub/File.Txt", true},  // after it too
  };
  {
    LinuxEnv fresh{HostSetup{.drives = {{'D', dir.path()}}}};
    for (const Case& c : cases) EXPECT_EQ(fresh.hostPath(c.asked), dir.path() + c.found) << c.asked;
    EXPECT_EQ(fresh.directoryReads(), 2);  // cases/ and cases/Sub/, once each
  }
  {
    LinuxEnv fresh{HostSetup{.drives = {{'D', dir.path()}}}};
    for (const Case& c : cases) {
      if (c.read) continue;
      EXPECT_EQ(fresh.hostPath(c.asked), dir.path() + c.found) << c.asked;
    }
    EXPECT_EQ(fresh.directoryReads(), 0);
  }
  std::string found;
  for (const FoundFile& f : env.findFiles("D:\\CASES\\*")) found += f.name + " ";
  EXPECT_EQ(found, "A.ZIP MIXED.txt Mixed.Txt README Readme a.zip b.zip readme zz ");
  EXPECT_EQ(env.hostPath("D:\\CASES\\MIXED.TXT"), dir.path() + "/cases/MIXED.txt");
}

// Random directories of short names that differ in case and in their last
// characters: every lookup follows the rule, computed here on the names.
TEST_F(LinuxEnvTest, RandomLookupsFollowTheLetterCaseRule) {
  std::mt19937 random(20261225);
  const std::string letters = "aAbBzZ09._-~";
  auto flip = [](char c) {
    return char(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
  };
  for (int round = 0; round < 12; ++round) {
    const std::string area = "R" + std::to_string(round);
    std::vector<std::string> names;
    for (int i = 0, n = 1 + int(random() % 60); i < n; ++i) {
      std::string name;
      for (size_t k = 1 + random() % 6; k > 0; --k) name += letters[random() % letters.size()];
      if (name == "." || name == "..") continue;
      names.push_back(name);
      writeFile(dir / (area + "/" + name), "");
    }
    for (int i = 0; i < 40; ++i) {
      std::string asked = i < int(names.size()) ? names[size_t(i)] : "x";
      for (char& c : asked)
        if (random() % 2) c = flip(c);
      if (random() % 4 == 0) asked += letters[random() % letters.size()];
      std::string lower = asked;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = flip(c);
      auto there = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
      };
      std::string expected = asked;
      if (there(asked)) {
      } else if (there(lower)) {
        expected = lower;
      } else {
        std::string first;
        for (const std::string& n : names)
          if (equalsIgnoreCase(n, asked) && (first.empty() || n < first)) first = n;
        if (!first.empty()) expected = first;
      }
      EXPECT_EQ(env.hostPath("D:\\" + area + "\\" + asked), dir / (area + "/" + expected))
          << area << " " << asked;
    }
  }
}

// A rename is one step; without replacing, a name that is taken stays as it
// is and the file keeps its old name. Names are found in any letter case.
TEST_F(LinuxEnvTest, RenameReplacesOrKeepsWhatIsThere) {
  writeFile(dir / "Out/copy.tmp", "new");
  writeFile(dir / "Out/FILE.ZIP", "old");
  EXPECT_FALSE(env.renameFile("D:\\OUT\\COPY.TMP", "D:\\OUT\\file.zip", RenameMode::NoReplace));
  EXPECT_EQ(readFile(dir / "Out/FILE.ZIP"), "old");
  EXPECT_EQ(readFile(dir / "Out/copy.tmp"), "new");
  EXPECT_TRUE(env.renameFile("D:\\OUT\\COPY.TMP", "D:\\OUT\\FILE.ZI1", RenameMode::NoReplace));
  EXPECT_EQ(readFile(dir / "Out/FILE.ZI1"), "new");
  EXPECT_TRUE(env.findFiles("D:\\OUT\\COPY.TMP").empty());  // the old name is gone at once
  EXPECT_TRUE(env.renameFile("D:\\OUT\\FILE.ZI1", "D:\\OUT\\FILE.ZIP", RenameMode::Replace));
  EXPECT_EQ(readFile(dir / "Out/FILE.ZIP"), "new");
  EXPECT_FALSE(env.renameFile("D:\\OUT\\NONE", "D:\\OUT\\X", RenameMode::Replace));
  EXPECT_FALSE(env.renameFile("E:\\X", "D:\\OUT\\X", RenameMode::Replace));  // drive not mapped
}

// What a path names and whether it may be written, without a change to
// anything. (Run as root, every existing file and directory is writable;
// what root cannot write is a path whose directory is missing.)
TEST_F(LinuxEnvTest, PathStatusTellsKindAndWritability) {
  writeFile(dir / "Temp/Old.Log", "x");
  ASSERT_EQ(::mkfifo((dir / "Temp/pipe").c_str(), 0666), 0);
  writeFile(dir / "plain", "x");
  struct Case {
    const char* path;
    PathStatus status;
  };
  const std::vector<Case> cases = {
      {"D:\\TEMP", {PathKind::Directory, true}},
      {"D:\\temp\\", {PathKind::Directory, true}},
      {"D:\\TEMP\\OLD.LOG", {PathKind::File, true}},
      {"D:\\TEMP\\PIPE", {PathKind::Other, true}},
      {"D:\\TEMP\\NEW.LOG", {PathKind::Missing, true}},    // may be created
      {"D:\\NONE\\NEW.LOG", {PathKind::Missing, false}},   // its directory is missing
      {"D:\\PLAIN\\NEW.LOG", {PathKind::Missing, false}},  // a file where its directory should be
      {"E:\\TEMP", {PathKind::Missing, false}},            // a drive that is not mapped
  };
  const auto before = test::filesIn(dir / "Temp");
  for (const Case& k : cases) EXPECT_EQ(env.pathStatus(k.path), k.status) << k.path;
  EXPECT_EQ(test::filesIn(dir / "Temp"), before);
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir / "Temp").c_str(), 0555), 0);
    EXPECT_EQ(env.pathStatus("D:\\TEMP"), (PathStatus{PathKind::Directory, false}));
    EXPECT_EQ(env.pathStatus("D:\\TEMP\\NEW.LOG"), (PathStatus{PathKind::Missing, false}));
    ASSERT_EQ(::chmod((dir / "Temp").c_str(), 0755), 0);
  }
}

// The drive map and the locale from a set of variables, as from the process.
TEST(HostSetup, FromVariables) {
  const std::map<std::string, std::string> vars = {
      {"TRQ_DRIVE_C", "/srv/c"},   {"TRQ_DRIVE_D", ""}, {"TRQ_DRIVE_z", "/lower"},
      {"LC_CTYPE", "de_DE.UTF-8"}, {"LANG", "C"},       {"LC_ALL", ""}};
  HostSetup setup = hostSetupFrom([&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  EXPECT_EQ(setup.drives, (std::map<char, std::string>{{'C', "/srv/c"}}));
  EXPECT_EQ(setup.locale, "de_DE.UTF-8");  // LC_ALL is empty, so LC_CTYPE counts
  EXPECT_EQ(driveVariable('q'), "TRQ_DRIVE_Q");
}

// One file or directory under two names, by a link or by letter case.
TEST_F(LinuxEnvTest, SameFileByAnyNameOrLink) {
  writeFile(dir / "Files/A.ZIP", "a");
  writeFile(dir / "Files/B.ZIP", "a");
  ASSERT_EQ(symlink((dir / "Files").c_str(), (dir / "Linked").c_str()), 0);
  EXPECT_TRUE(env.sameFile("D:\\FILES\\A.ZIP", dir / "Linked/a.zip"));
  EXPECT_TRUE(env.sameFile("D:\\FILES\\", "D:\\LINKED"));
  EXPECT_FALSE(env.sameFile("D:\\FILES\\A.ZIP", "D:\\FILES\\B.ZIP"));  // equal, not the same
  EXPECT_FALSE(env.sameFile("D:\\FILES\\NONE", "D:\\FILES\\NONE"));    // not there
  EXPECT_FALSE(env.sameFile("E:\\X", "E:\\X"));
  EXPECT_EQ(env.processId(), int64_t(getpid()));
}

// The same tree on the host and in memory, the same calls on both, the same
// answers: opens of a file, a directory, a FIFO, a link loop and of names
// that are not there in every access mode, held files, text reads, the
// directory search, directories, removal and renaming.
TEST_F(LinuxEnvTest, TheMemoryFileSystemAnswersLikeIt) {
  trq::test::MemoryEnv memory;
  writeFile(dir / "f/File.Txt",
            "one\r\ntwo\r\n\x1A"
            "after");
  writeFile(dir / "f/b.zip", "12345");
  writeFile(dir / "f/.hidden", "");
  mkdir((dir / "f/ADir").c_str(), 0777);
  mkfifo((dir / "f/fifo").c_str(), 0666);
  ASSERT_EQ(symlink((dir / "f/loop").c_str(), (dir / "f/loop").c_str()), 0);
  memory.putFile("D:\\f\\File.Txt",
                 "one\r\ntwo\r\n\x1A"
                 "after");
  memory.putFile("D:\\f\\b.zip", "12345");
  memory.putFile("D:\\f\\.hidden", "");
  memory.put("D:\\f\\ADir", trq::test::MemoryEnv::Kind::Directory);
  memory.put("D:\\f\\fifo", trq::test::MemoryEnv::Kind::Fifo);
  memory.put("D:\\f\\loop", trq::test::MemoryEnv::Kind::LinkLoop);
  Env* envs[] = {&env, &memory};

  auto both = [&](const std::string& what, auto call) {
    EXPECT_EQ(call(*envs[0]), call(*envs[1])) << what;
  };
  for (const char* path : {"D:\\F\\FILE.TXT", "D:\\F\\ADIR", "D:\\F\\FIFO", "D:\\F\\LOOP",
                           "D:\\F\\NONE", "D:\\NODIR\\X", "D:\\F\\FILE.TXT\\X", "E:\\X"}) {
    for (Access access : {Access::Read, Access::ReadWrite, Access::CreateNew, Access::Create}) {
      both(std::string(path) + " access " + std::to_string(int(access)), [&](Env& e) {
        OpenStatus status = OpenStatus::Ok;
        auto file = e.open(path, access, Share::DenyNone, Mode::Binary, &status);
        return std::make_pair(file != nullptr, status);
      });
    }
  }
  both("a second deny-write open", [&](Env& e) {
    auto first = e.open("D:\\F\\B.ZIP", Access::ReadWrite, Share::DenyWrite, Mode::Binary);
    OpenStatus status = OpenStatus::Ok;
    auto second = e.open("D:\\F\\B.ZIP", Access::Create, Share::DenyWrite, Mode::Binary, &status);
    auto reader = e.open("D:\\F\\B.ZIP", Access::Read, Share::DenyNone, Mode::Binary);
    return std::make_tuple(first != nullptr, second != nullptr, status, reader != nullptr);
  });
  both("text read", [&](Env& e) {
    std::string got;
    writeFile(dir / "f/text.txt",
              "a\r\nb\x1A"
              "c");
    memory.putFile("D:\\f\\text.txt",
                   "a\r\nb\x1A"
                   "c");
    auto in = e.open("D:\\F\\TEXT.TXT", Access::Read, Share::DenyNone, Mode::Text);
    char buffer[3];
    long n;
    while (in && (n = in->read(buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    return got;
  });
  for (const char* pattern : {"D:\\F\\*.*", "D:\\F\\*", "D:\\F\\?.ZIP", "D:\\F\\FIFO",
                              "D:\\F\\LOOP", "D:\\F\\ADIR", "D:\\F\\.HIDDEN", "D:\\NONE\\*.*"}) {
    both(pattern, [&](Env& e) {
      std::string out;
      for (const FoundFile& f : e.findFiles(pattern))
        out += f.name + ":" + std::to_string(f.size) + " ";
      return out;
    });
  }
  both("directories, removal and renaming", [&](Env& e) {
    return std::vector<bool>{
        e.makeDirectory("D:\\F\\ADIR"),
        e.makeDirectory("D:\\F\\NEW"),
        e.makeDirectory("D:\\NODIR\\NEW"),
        e.removeFile("D:\\F\\ADIR"),
        e.removeFile("D:\\F\\NONE"),
        e.renameFile("D:\\F\\B.ZIP", "D:\\F\\FILE.TXT", RenameMode::NoReplace),
        e.renameFile("D:\\F\\B.ZIP", "D:\\F\\C.ZIP", RenameMode::NoReplace),
        e.renameFile("D:\\F\\C.ZIP", "D:\\F\\FILE.TXT", RenameMode::Replace),
        e.renameFile("D:\\F\\NONE", "D:\\F\\X", RenameMode::Replace),
        e.removeFile("D:\\F\\FILE.TXT"),
    };
  });
}

}  // namespace
}  // namespace trq::host
