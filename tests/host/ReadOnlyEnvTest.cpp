// The read-only Env: every kind of write refused as on a read-only disk, the
// system left as it was, reads passed through deny-none, and files served
// from memory.
#include "host/ReadOnlyEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestSupport.h"
#include "host/LinuxEnv.h"

namespace trq::host {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Puts a ReadOnlyEnv over a LinuxEnv whose drive D: is a temporary directory, so that what env
// reports can be compared with what is really on disk. Files are planted through dir, asked for
// through env, and checked again through host or readFile. The members build on one another in
// order of declaration: host takes the path of dir and env takes host, so moving them would use a
// member before it exists.
class ReadOnlyEnvTest : public ::testing::Test {
 protected:
  TempDir dir;
  LinuxEnv host{HostSetup{.drives = {{'D', dir.path()}}}};
  ReadOnlyEnv env{host};
};

TEST_F(ReadOnlyEnvTest, RefusesEveryKindOfWrite) {
  writeFile(dir / "OLD.TXT", "old\n");
  test::makeDirs(dir / "SUB");
  // A call could report failure and still have changed the disk, so the tree itself is compared
  // once the cases have run.
  const auto before = test::treeSnapshot(dir.path());
  struct Case {
    const char* what;
    std::function<bool()> refused;  // true when the write was refused as the host refuses it
  };
  auto openRefused = [&](std::string_view path, Access access, Share share) {
    // Starts at Ok, so a Failed seen afterwards was set by open.
    OpenStatus status = OpenStatus::Ok;
    auto file = env.open(path, access, share, Mode::Binary, &status);
    return !file && status == OpenStatus::Failed;
  };
  const std::vector<Case> cases = {
      {"create a new file",
       [&] { return openRefused("D:\\NEW.TXT", Access::Create, Share::DenyNone); }},
      {"empty a file",
       [&] { return openRefused("D:\\OLD.TXT", Access::Create, Share::DenyWrite); }},
      {"create only when missing",
       [&] { return openRefused("D:\\NEW.TXT", Access::CreateNew, Share::DenyWrite); }},
      {"create over an existing one",
       [&] { return openRefused("D:\\OLD.TXT", Access::CreateNew, Share::DenyNone); }},
      {"open for reading and writing",
       [&] { return openRefused("D:\\OLD.TXT", Access::ReadWrite, Share::DenyWrite); }},
      {"open a missing file for reading and writing",
       [&] { return openRefused("D:\\NEW.TXT", Access::ReadWrite, Share::DenyNone); }},
      {"make a directory", [&] { return !env.makeDirectory("D:\\NEWDIR"); }},
      {"make a directory that exists", [&] { return !env.makeDirectory("D:\\SUB"); }},
      {"remove a file", [&] { return !env.removeFile("D:\\OLD.TXT"); }},
      {"remove a directory", [&] { return !env.removeFile("D:\\SUB"); }},
      {"rename, replacing",
       [&] { return !env.renameFile("D:\\OLD.TXT", "D:\\X.TXT", RenameMode::Replace); }},
      {"rename, not replacing",
       [&] { return !env.renameFile("D:\\OLD.TXT", "D:\\X.TXT", RenameMode::NoReplace); }},
      {"rename over an existing file",
       [&] { return !env.renameFile("D:\\OLD.TXT", "D:\\OLD.TXT", RenameMode::Replace); }},
      {"set a file's time", [&] { return !env.setFileTime("D:\\OLD.TXT", 1000); }},
  };
  // The cases share one tree. As none may change it, OLD.TXT and SUB are still there for later
  // cases and NEW.TXT is still missing.
  for (const Case& k : cases) EXPECT_TRUE(k.refused()) << k.what;
  EXPECT_EQ(test::treeSnapshot(dir.path()), before);

  // A file opened for reading cannot be written through either.
  auto file = env.open("D:\\OLD.TXT", Access::Read, Share::DenyNone, Mode::Binary);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->write("x"));
  EXPECT_FALSE(file->truncate(0));
  // Closed before the snapshot, so that nothing the file object might hold back escapes the
  // comparison.
  file.reset();
  EXPECT_EQ(test::treeSnapshot(dir.path()), before);
}

TEST_F(ReadOnlyEnvTest, ReadsPassThroughWithoutHoldingTheFile) {
  writeFile(dir / "Lists/Magic.Lst", "A /a\r\nB /b\r\n\x1Atail");
  // The path differs from the one on disk in letter case and is found all the same.
  auto file = env.open("d:\\LISTS\\MAGIC.LST", Access::Read, Share::DenyWrite, Mode::Text);
  ASSERT_TRUE(file);
  char buffer[64];
  // Text mode turns CR LF into LF and ends at the Ctrl-Z: of the 17 bytes on disk 10 characters
  // arrive, and "tail" is not among them.
  EXPECT_EQ(std::string(buffer, size_t(file->read(buffer, sizeof buffer))), "A /a\nB /b\n");
  // A run that wants the file deny-write is not kept from it.
  OpenStatus status = OpenStatus::Failed;
  // The first file must still be open here, or this would show nothing about sharing.
  auto held =
      host.open("D:\\LISTS\\MAGIC.LST", Access::ReadWrite, Share::DenyWrite, Mode::Binary, &status);
  EXPECT_TRUE(held);
  EXPECT_EQ(status, OpenStatus::Ok);

  EXPECT_EQ(env.findFiles("D:\\LISTS\\*.LST").size(), 1u);
  // The answer has the letter case of the disk, not that of the question.
  EXPECT_EQ(env.hostPath("D:\\lists"), dir / "Lists");
  EXPECT_EQ(env.pathStatus("D:\\LISTS"), host.pathStatus("D:\\LISTS"));
  EXPECT_EQ(env.pathStatus("D:\\LISTS\\NEW.TXT").kind, PathKind::Missing);
}

TEST_F(ReadOnlyEnvTest, ServesFilesFromMemory) {
  // The disk file has other content under the same name, so a read shows which of the two it came
  // from.
  writeFile(dir / "REQ/9AB7F61B.REQ", "on disk\n");
  // The literal is cut behind \x1A because the a and f of "after" are hex digits and would become
  // part of the escape.
  env.serveFile("D:\\REQ\\9AB7F61B.REQ",
                "UTILS.ZIP +100\r\nNEWS\r\n\x1A"
                "after");
  // The host has no drive E:, so this content can only come from memory.
  env.serveFile("E:\\NOT\\MAPPED.REQ", "binary\r\n\x1A");

  // By the place the host finds, in any letter case and with either separator.
  auto text = env.open("d:/req/9ab7f61b.req", Access::Read, Share::DenyNone, Mode::Text);
  ASSERT_TRUE(text);
  std::string got;
  char buffer[4];  // small pieces: CRs and the Ctrl-Z are taken care of across them
  for (long n; (n = text->read(buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  EXPECT_EQ(got, "UTILS.ZIP +100\nNEWS\n");
  // Offset 6 lies before the first CR, so it is the same place in the raw and the converted text:
  // "UTILS." fills 0 to 5 and ZIP follows. The seek also has to work after the end was reached.
  ASSERT_TRUE(text->seek(6, Whence::Start));
  EXPECT_EQ(std::string(buffer, size_t(text->read(buffer, 3))), "ZIP");
  EXPECT_FALSE(text->write("x"));
  EXPECT_FALSE(text->truncate(0));

  auto binary = env.open("E:\\NOT\\MAPPED.REQ", Access::Read, Share::DenyNone, Mode::Binary);
  ASSERT_TRUE(binary);
  char all[16];
  // Binary mode leaves the CR LF and the Ctrl-Z in place, 9 bytes in all.
  EXPECT_EQ(std::string(all, size_t(binary->read(all, sizeof all))), "binary\r\n\x1A");
  EXPECT_EQ(binary->read(all, sizeof all), 0);

  OpenStatus status = OpenStatus::Ok;
  EXPECT_FALSE(
      env.open("D:\\REQ\\9AB7F61B.REQ", Access::Create, Share::DenyNone, Mode::Text, &status));
  EXPECT_EQ(status, OpenStatus::Failed);
  EXPECT_EQ(env.pathStatus("D:\\REQ\\9AB7F61B.REQ"), (PathStatus{PathKind::File, false}));

  // From here the same path leads to the disk again.
  env.stopServing("D:\\REQ\\9AB7F61B.REQ");
  auto real = env.open("D:\\REQ\\9AB7F61B.REQ", Access::Read, Share::DenyNone, Mode::Text);
  ASSERT_TRUE(real);
  EXPECT_EQ(std::string(buffer, size_t(real->read(buffer, 4))), "on d");
  EXPECT_EQ(readFile(dir / "REQ/9AB7F61B.REQ"), "on disk\n");
}

}  // namespace
}  // namespace trq::host
