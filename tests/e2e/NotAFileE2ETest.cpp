// Runs in which a directory, a FIFO or a symbolic-link loop stands where the
// run expects one of its files: each gets what trq2 says for a file that
// cannot be read or written (a warning, or a fatal error with its code), and
// none of them holds the run up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "RequestSupport.h"
#include "TestSupport.h"

namespace trq::test {
namespace {

enum class Odd { Directory, Fifo, LinkLoop };

const char* oddName(Odd kind) {
  return kind == Odd::Directory ? "a directory" : kind == Odd::Fifo ? "a FIFO" : "a link loop";
}

void makeOdd(const std::string& hostPath, Odd kind) {
  std::remove(hostPath.c_str());
  makeDirs(hostPath.substr(0, hostPath.rfind('/')));
  switch (kind) {
    case Odd::Directory:
      ASSERT_EQ(::mkdir(hostPath.c_str(), 0777), 0) << hostPath;
      break;
    case Odd::Fifo:
      ASSERT_EQ(::mkfifo(hostPath.c_str(), 0666), 0) << hostPath;
      break;
    case Odd::LinkLoop:  // a link to itself: every open of it fails
      ASSERT_EQ(::symlink(hostPath.c_str(), hostPath.c_str()), 0) << hostPath;
      break;
  }
}

// What stands at the path: 'd', 'p', 'l', 'f' for a file, '-' for nothing.
char kindAt(const std::string& hostPath) {
  struct stat st;
  if (::lstat(hostPath.c_str(), &st) != 0) return '-';
  return S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p' : S_ISLNK(st.st_mode) ? 'l' : 'f';
}

struct Case {
  const char* what;
  std::string path;  // the file that is not a file
  int exitCode;
  std::string message;                // a line of the console; empty: nothing special is printed
  std::vector<std::string> response;  // the names in the response list (exit code 0)
};

TEST(NotAFile, WhereverTheRunExpectsAFile) {
  // The magic match comes first: it is made while the request list is read.
  const std::vector<std::string> all = {"<PKT>", "NEWS.TXT", "GOOD.ZIP", "ODD.ZIP"};
  const std::vector<Case> cases = {
      {"configuration",
       "C:\\TRQ\\TRQ.CFG",
       1,
       "Warning: configuration file C:\\TRQ\\TRQ.CFG not found",
       {}},
      {"SRIF file",
       "C:\\OUTBOUND\\S.SRF",
       2,
       "*** Error: SRIF file C:\\OUTBOUND\\S.SRF not found ***",
       {}},
      {"request list",
       "C:\\INBOUND\\S.REQ",
       2,
       "*** Error: request file C:\\INBOUND\\S.REQ not found ***",
       {}},
      {"magic list",
       "C:\\TRQ\\MAGIC.LST",
       0,
       "Error: magic file list C:\\TRQ\\MAGIC.LST not found",
       {"<PKT>", "GOOD.ZIP", "ODD.ZIP"}},
      {"TRASHCAN list", "C:\\TRQ\\TRASH.LST", 0, "", all},
      {"file index",
       "C:\\TS\\FILESIDX.TS",
       2,
       "*** Error: Tessaran indexfile C:\\TS\\FILESIDX.TS not found ***",
       {}},
      {"area configuration",
       "C:\\TS\\FILECFG.TES",
       2,
       "*** Error: Tessaran file area configuration file C:\\TS\\FILECFG.TES not found ***",
       {}},
      {"area listing", "C:\\A1\\FILES.BBS", 0,
       "Error: can't open file listing C:\\A1\\FILES.BBS for reading", all},
      {"template",
       "C:\\TRQ\\TRQ.TPL",
       0,
       "Warning: template file C:\\TRQ\\TRQ.TPL not found",
       {"NEWS.TXT", "GOOD.ZIP", "ODD.ZIP"}},
      {"daily totals", "C:\\TRQ\\TRQTODAY.DAT", 0, "", all},
      {"activity log", "C:\\TRQ\\TRQ.LOG", 0, "WARNING: can't write to logfile C:\\TRQ\\TRQ.LOG",
       all},
      {"download log", "C:\\TS\\DOWNLOAD.LOG", 0, "", all},
      {"file of an area", "C:\\A1\\ODD.ZIP", 0, "", {"<PKT>", "NEWS.TXT", "GOOD.ZIP"}},
      {"file of a magic name", "C:\\MAGIC\\NEWS.TXT", 0, "", {"<PKT>", "GOOD.ZIP", "ODD.ZIP"}},
      {"response list",
       "C:\\OUTBOUND\\S.RSP",
       2,
       "*** Error: response file C:\\OUTBOUND\\S.RSP can't be created ***",
       {}},
  };

  struct Run {
    const Case& c;
    Odd kind;
    std::unique_ptr<Bbs> bbs;
    std::future<RunResult> result;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    for (Odd kind : {Odd::Directory, Odd::Fifo, Odd::LinkLoop}) {
      auto bbs = std::make_unique<Bbs>();
      bbs->configure(
          "MAGIC=C:\\TRQ\\MAGIC.LST\nTRASHCAN=C:\\TRQ\\TRASH.LST\nAVOIDMULTI=Y\n"
          "UPDATECOUNTERS=Y\nREPORT=Always\n");
      bbs->writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPNAME@\n@SENTFILES@\n");
      bbs->writeText("C:\\TRQ\\MAGIC.LST", "NEWS C:\\MAGIC\\NEWS.TXT\n");
      bbs->writeText("C:\\TRQ\\TRASH.LST", "Leech Larry\n");
      bbs->fileBase(area(1, "file GOOD.ZIP size=10 : Good\nfile ODD.ZIP size=5 : Odd\n") +
                    "put C:\\MAGIC\\NEWS.TXT size=7\n");
      bbs->writeText("C:\\INBOUND\\S.REQ", "GOOD.ZIP\nODD.ZIP\nNEWS\n");
      writeFile(bbs->host("C:\\OUTBOUND\\S.SRF"),
                "Sysop Bob\nAKA 2:5020/2\nRequestList C:\\INBOUND\\S.REQ\n"
                "ResponseList C:\\OUTBOUND\\S.RSP\n");
      makeOdd(bbs->host(c.path), kind);
      runs.push_back({c, kind, std::move(bbs), {}});
    }
  }
  // Side by side: the fatal errors wait their two seconds each.
  for (Run& r : runs) {
    const Bbs* bbs = r.bbs.get();
    r.result = std::async(std::launch::async, [bbs] {
      return runProgram(trq2Binary(), {"C:\\TRQ\\trq2", "C:\\OUTBOUND\\S.SRF"}, bbs->dir().path(),
                        bbs->environment, 20);
    });
  }
  for (Run& r : runs) {
    SCOPED_TRACE(std::string(r.c.what) + " is " + oddName(r.kind));
    const RunResult result = r.result.get();
    EXPECT_EQ(result.exitCode, r.c.exitCode) << result.output;
    if (!r.c.message.empty()) {
      EXPECT_NE(result.output.find(r.c.message + "\n"), std::string::npos) << result.output;
    }
    // What stood there stays as it was.
    const char expectedKind = r.kind == Odd::Directory ? 'd' : r.kind == Odd::Fifo ? 'p' : 'l';
    EXPECT_EQ(kindAt(r.bbs->host(r.c.path)), expectedKind);
    if (r.c.exitCode != 0) continue;
    std::vector<std::string> names;
    for (const std::string& line : crlfLines(readFile(r.bbs->host("C:\\OUTBOUND\\S.RSP")))) {
      const std::string name = line.substr(line.rfind('/') + 1);
      names.push_back(name.size() == 12 && name.substr(8) == ".PKT" ? "<PKT>" : name);
    }
    EXPECT_EQ(names, r.c.response);
  }
}

}  // namespace
}  // namespace trq::test
