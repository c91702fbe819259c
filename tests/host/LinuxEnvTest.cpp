// The Linux host: path texts with drives, both separators and names in any
// letter case mapped to host paths, the directory search, text mode, the
// share modes and the open status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "TestSupport.h"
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
  writeFile(dir / "Files/Utils/tool.zip", "y");  // an exact name wins over a folded one
  writeFile(dir / "Files/Utils/Other.Zip", "z");
  const std::string d = dir.path();
  struct Case {
    std::string path;
    std::optional<std::string> host;
  };
  const std::vector<Case> cases = {
      {"D:\\FILES\\UTILS\\tool.zip", d + "/Files/Utils/tool.zip"},
      {"d:/files//utils\\TOOL.ZIP", d + "/Files/Utils/Tool.ZIP"},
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

// Names that differ only in case: the first in byte order is found, also
// after a search with wildcards has put the names in order.
TEST_F(LinuxEnvTest, NamesEqualButForCase) {
  for (const char* name : {"zz", "Readme", "README", "readme", "b.zip", "A.ZIP", "a.zip"})
    writeFile(dir / (std::string("cases/") + name), name);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(env.hostPath("D:\\CASES\\ReadMe"), dir.path() + "/cases/README");
    EXPECT_EQ(env.hostPath("D:\\CASES\\readme"), dir.path() + "/cases/readme");  // exact wins
    EXPECT_EQ(env.hostPath("D:\\CASES\\A.zip"), dir.path() + "/cases/A.ZIP");
    EXPECT_EQ(env.hostPath("D:\\CASES\\B.ZIP"), dir.path() + "/cases/b.zip");
    EXPECT_EQ(env.hostPath("D:\\CASES\\ZZ"), dir.path() + "/cases/zz");
    EXPECT_EQ(env.hostPath("D:\\CASES\\Z"), dir.path() + "/cases/Z");
    std::string found;
    for (const FoundFile& f : env.findFiles("D:\\CASES\\*")) found += f.name + " ";
    EXPECT_EQ(found, "A.ZIP README Readme a.zip b.zip readme zz ");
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

}  // namespace
}  // namespace trq::host
