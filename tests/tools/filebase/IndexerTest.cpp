// The index mode: directory trees and the file base made of them (index
// entries, area records, listings made of DESCRIPT.ION and the descriptions
// trq2 then reads), what is reported, and a failed run that leaves the old
// file base as it was.
#include "filebase/Indexer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileBaseFiles.h"
#include "TestSession.h"
#include "resolve/FileListing.h"

namespace trq::filebase {
namespace {

using test::readFile;
using test::TempDir;

// The test's host: readDirectory and renameFile fail where the test says.
class IndexEnv : public test::TestEnv {
 public:
  // Both hooks are empty until a test sets them, and an empty one lets the call through. They see
  // paths as the indexer passes them, such as D:\U, not host paths.
  std::function<bool(std::string_view path)> unreadable;
  std::function<bool(std::string_view to)> renameFails;

  host::ReadStatus readDirectory(
      std::string_view path,
      const std::function<void(const host::DirectoryEntry&)>& entry) override {
    // The failure comes before any entry is handed out, so the caller gets no partial directory.
    // The hook is tested for being set first, because calling an empty std::function throws.
    if (unreadable && unreadable(path)) return host::ReadStatus::Failed;
    return TestEnv::readDirectory(path, entry);
  }
  bool renameFile(std::string_view from, std::string_view to, host::RenameMode mode) override {
    // TestEnv is not reached, so the source keeps its name and the target its old content, as
    // after a rename that the system refuses.
    if (renameFails && renameFails(to)) return false;
    return TestEnv::renameFile(from, to, mode);
  }
};

// A tree under drive D:: files by their host path below it ("a/B.ZIP"), a
// content that begins with "->" makes a symbolic link to the rest.
using Tree = std::vector<std::pair<std::string, std::string>>;

void makeTree(const TempDir& root, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    if (path.back() == '/') {
      test::makeDirs(root / path);
    } else if (content.rfind("->", 0) == 0) {
      // symlink makes no parent directories, so they come first. The path needs a "/" in it:
      // without one, rfind gives npos, the whole path becomes a directory and the link cannot be
      // made.
      test::makeDirs(root / path.substr(0, path.rfind('/')));
      // The target is stored as text and not looked up, so "->nothing" makes a dangling link
      // without an error.
      EXPECT_EQ(::symlink(content.substr(2).c_str(), (root / path).c_str()), 0) << path;
    } else {
      test::writeFile(root / path, content);
    }
  }
}

AreaList readAreas(const std::string& text) {
  std::istringstream in(text);
  std::ostringstream errors;
  AreaList list("AREAS", errors);
  // A faulty area text fails the test here with the reader's own message, but does not stop it;
  // the list is returned as far as it was read.
  EXPECT_TRUE(list.read(in)) << errors.str();
  return list;
}

// "filePath | listingPath | level flags free | name", or "" for a record
// of zero bytes.
std::string describe(const AreaRecord& r, const std::string& name) {
  // An area without a name still ends in " | ", so a record with paths is never mistaken for the
  // empty string of a zero record.
  if (r.filePath.empty() && r.listingPath.empty() && name.empty()) return "";
  return r.filePath + " | " + r.listingPath + " | " + std::to_string(r.level) + " " +
         std::to_string(r.areaFlags) + " " + std::to_string(r.freeArea) + " | " + name;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the line feed and gives no extra line after the last one, so an empty text
  // yields no lines and compares equal to an empty list of problems.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The results are held by value, since the Indexer and its problem stream end with index().
struct IndexRun {
  bool ok = false;
  std::string problems;
  IndexSummary summary;
};

// A new Indexer for each call keeps counts and problems of one run out of the next, while faults
// and hooks set in env stay in force until the test clears them. The bbs line put in front places
// the file base in D:\TS.
IndexRun index(IndexEnv& env, const std::string& areas, bool strict = false) {
  std::ostringstream problems;
  Indexer indexer(env, problems);
  IndexRun r;
  r.ok = indexer.run(readAreas("bbs D:\\TS\n" + areas), strict);
  r.problems = problems.str();
  r.summary = indexer.summary();
  return r;
}

class IndexerTest : public ::testing::Test {
 protected:
  // Drive D: stands for the temporary directory, so D:\TS\X in a message is the host file root /
  // "TS/X". root is declared before env and so is destroyed after it.
  IndexerTest() { env.mapDrive('D', root.path()); }
  TempDir root;
  IndexEnv env;
};

TEST_F(IndexerTest, TreesAndTheirFileBase) {
  struct Case {
    const char* what;
    Tree tree;
    std::string areas;               // after "bbs D:\TS"
    // Entries follow the areas in the order of their file, and the names within a directory in
    // sorted order. Two areas on one directory list its files twice, once under each number.
    std::vector<std::string> index;  // "NAME AREA" in index order
    // Records 1 to the last (see describe); "@" stands for the root's host path.
    std::vector<std::string> records;
    // What trq2 reads as the description of an indexed name ("" when none).
    std::map<std::string, std::string> descriptions = {};
    // Listings made in D:\TS, by their host name, as written (CR LF).
    std::map<std::string, std::string> made = {};
    // Each problem line holds the fragment, in this order.
    std::vector<std::string> problems = {};
  };
  // The recursion case shows how numbers are used up in 10-13: a takes 10, a/deep 11 and b 12. The
  // directory of 76 letters takes 13 although its path, 5 + 76 = 81 characters, is over the limit
  // of 79; its record stays zero, and nothing is left for c. The directory .git is neither entered
  // nor reported.
  const std::vector<Case> cases = {
      {.what = "FILES.BBS with continuation lines is read where it is",
       .tree = {{"a/UTILS.ZIP", "u"},
                {"a/readme.txt", "r"},
                {"a/link.zip", "->UTILS.ZIP"},
                {"a/dangling.zip", "->nothing"},
                {"a/sub/", ""},
                {"a/files.bbs",
                 "UTILS.ZIP [05] 02-10-24 Archive utilities\r\n"
                 "   | for every archive\r\n"
                 "+and more\r\n"
                 "README.TXT Read me\r\n"}},
       .areas = "area 1 General\n dir D:\\A\n level 10\n free\n copylocal\n",
       .index = {"LINK.ZIP 1", "README.TXT 1", "UTILS.ZIP 1"},
       .records = {"D:\\A | D:\\A\\files.bbs | 10 1 1 | General"},
       .descriptions = {{"UTILS.ZIP", "Archive utilities\n for every archive\nand more"},
                        {"README.TXT", "Read me"},
                        {"LINK.ZIP", ""}}},
      {.what = "DESCRIPT.ION with quoted long names is converted",
       .tree = {{"b/x.arj", ""},
                {"b/Y.LHA", ""},
                {"b/Z.ZIP", ""},
                {"b/Long Name.txt", ""},
                {"b/DESCRIPT.ION",
                 "x.arj Arj file\r\n"
                 "\"Long Name.txt\" a long name\r\n"
                 "\"y.lha\" quoted short name\r\n"
                 "gone.zip not in the directory\r\n"}},
       .areas = "area 2\n dir D:\\B\n listing DESCRIPT.ION\n",
       .index = {"X.ARJ 2", "Y.LHA 2", "Z.ZIP 2"},
       .records = {"", "D:\\B | D:\\TS\\AREA00002.BBS | 0 0 0 | "},
       .descriptions = {{"X.ARJ", "Arj file"}, {"Y.LHA", "quoted short name"}, {"Z.ZIP", ""}},
       .made = {{"AREA00002.BBS", "X.ARJ Arj file\r\nY.LHA quoted short name\r\n"}},
       .problems = {"area 2: D:\\B\\Long Name.txt: longer than 12 characters, not indexed"}},
      {.what = "files without descriptions: no listing, or none in the directory",
       .tree = {{"c/A.ZIP", ""}, {"d/B.ZIP", ""}},
       .areas = "area 1\n dir D:\\C\n listing none\narea 2\n dir D:\\D\n",
       .index = {"A.ZIP 1", "B.ZIP 2"},
       .records = {"D:\\C | D:\\TS\\AREA00001.BBS | 0 0 0 | ",
                   "D:\\D | D:\\TS\\AREA00002.BBS | 0 0 0 | "},
       .descriptions = {{"A.ZIP", ""}, {"B.ZIP", ""}},
       .made = {{"AREA00001.BBS", ""}, {"AREA00002.BBS", ""}}},
      {.what = "names that cannot be served are skipped and reported",
       .tree = {{"e/.hidden", ""},
                {"e/verylongname.zip", ""},
                {"e/ABCDEFGHI.Z", ""},
                {"e/A.ZIPX", ""},
                {"e/a.b.c", ""},
                {"e/README.", ""},
                {"e/sp ace.zip", ""},
                {"e/tab\t.zip", ""},
                {"e/A*.ZIP", ""},
                {"e/A:B.ZIP", ""},
                {"e/back\\sl.zip", ""},
                {"e/utils.ZIP", ""},
                {"e/Utils.zip", ""},
                {"e/UTILS.ZIP", ""},
                {"e/README", ""},
                {"e/.git/", ""}},
       .areas = "area 1\n dir D:\\E\n listing none\n",
       .index = {"README 1", "UTILS.ZIP 1"},
       .records = {"D:\\E | D:\\TS\\AREA00001.BBS | 0 0 0 | "},
       .made = {{"AREA00001.BBS", ""}},
       .problems = {"D:\\E\\.hidden: begins with a dot",
                    "D:\\E\\A*.ZIP: holds a blank, a control character or one of",
                    "D:\\E\\A.ZIPX: not of the form NAME.EXT", "D:\\E\\A:B.ZIP: holds a blank",
                    "D:\\E\\ABCDEFGHI.Z: not of the form NAME.EXT",
                    "D:\\E\\README.: not of the form NAME.EXT",
                    "D:\\E\\Utils.zip: differs only in case from UTILS.ZIP, not indexed",
                    "D:\\E\\a.b.c: not of the form NAME.EXT", "D:\\E\\back\\sl.zip: holds a blank",
                    "D:\\E\\sp ace.zip: holds a blank", "D:\\E\\tab\t.zip: holds a blank",
                    "D:\\E\\utils.ZIP: differs only in case from UTILS.ZIP",
                    "D:\\E\\verylongname.zip: longer than 12 characters"}},
      {.what = "listings that a listing line names and the directory does not have",
       .tree = {{"l/A.ZIP", ""},
                {"l/files.bbs", "A.ZIP not read\r\n"},
                {"m/B.ZIP", ""},
                {"m/Descript.Ion", "b.zip not read\r\n"},
                {"n/C.ZIP", ""}},
       .areas = "area 1\n dir D:\\L\n listing DESCRIPT.ION\narea 2\n dir D:\\M\n listing "
                "FILES.BBS\narea 3\n dir D:\\N\n",
       // The listings of either form are no files to send.
       .index = {"A.ZIP 1", "B.ZIP 2", "C.ZIP 3"},
       .records = {"D:\\L | D:\\TS\\AREA00001.BBS | 0 0 0 | ",
                   "D:\\M | D:\\TS\\AREA00002.BBS | 0 0 0 | ",
                   "D:\\N | D:\\TS\\AREA00003.BBS | 0 0 0 | "},
       .descriptions = {{"A.ZIP", ""}, {"B.ZIP", ""}, {"C.ZIP", ""}},
       .made = {{"AREA00001.BBS", ""}, {"AREA00002.BBS", ""}, {"AREA00003.BBS", ""}},
       // Without a listing line, a directory without FILES.BBS is none to tell.
       .problems = {"area 1: listing D:\\L\\DESCRIPT.ION not found; the files have no descriptions",
                    "area 2: listing D:\\M\\FILES.BBS not found; the files have no descriptions"}},
      {.what = "two areas share a directory",
       .tree = {{"s/A.ZIP", ""}, {"s/b.zip", ""}, {"s/FILES.BBS", "A.ZIP Shared\r\n"}},
       .areas = "area 1\n dir D:\\S\narea 2\n dir D:\\S\n level 5\n",
       .index = {"A.ZIP 1", "B.ZIP 1", "A.ZIP 2", "B.ZIP 2"},
       .records = {"D:\\S | D:\\S\\FILES.BBS | 0 0 0 | ", "D:\\S | D:\\S\\FILES.BBS | 5 0 0 | "},
       .descriptions = {{"A.ZIP", "Shared"}}},
      {.what = "an empty directory",
       .tree = {{"empty/", ""}},
       .areas = "area 1\n dir D:\\EMPTY\n",
       .index = {},
       .records = {"D:\\EMPTY | D:\\TS\\AREA00001.BBS | 0 0 0 | "},
       .made = {{"AREA00001.BBS", ""}}},
      {.what = "an unreadable and a missing directory are reported, the others indexed",
       .tree = {{"u/A.ZIP", ""}, {"ok/B.ZIP", ""}},
       .areas = "area 1\n dir D:\\U\narea 2\n dir D:\\NONE\narea 3\n dir D:\\OK\n",
       .index = {"B.ZIP 3"},
       .records = {"D:\\U | D:\\TS\\AREA00001.BBS | 0 0 0 | ",
                   "D:\\NONE | D:\\TS\\AREA00002.BBS | 0 0 0 | ",
                   "D:\\OK | D:\\TS\\AREA00003.BBS | 0 0 0 | "},
       .made = {{"AREA00001.BBS", ""}, {"AREA00002.BBS", ""}, {"AREA00003.BBS", ""}},
       .problems = {"area 1: cannot read the directory D:\\U",
                    "area 2: directory not found: D:\\NONE"}},
      {.what = "areas in the order of the file; numbers between them get zero records",
       .tree = {{"five/F.ZIP", ""}, {"two/T.ZIP", ""}},
       .areas = "area 5 Five\n dir D:\\FIVE\n listing none\narea 2 Two\n dir D:\\TWO\n"
                " listing none\n",
       .index = {"F.ZIP 5", "T.ZIP 2"},
       .records = {"", "D:\\TWO | D:\\TS\\AREA00002.BBS | 0 0 0 | Two", "", "",
                   "D:\\FIVE | D:\\TS\\AREA00005.BBS | 0 0 0 | Five"},
       .made = {{"AREA00002.BBS", ""}, {"AREA00005.BBS", ""}}},
      {.what = "subdirectories take the numbers of the recursion, depth first",
       .tree = {{"r/TOP.ZIP", ""},
                {"r/b/B.ZIP", ""},
                {"r/a/A.ZIP", ""},
                {"r/a/FILES.BBS", "A.ZIP In a\r\n"},
                {"r/a/deep/D.ZIP", ""},
                {"r/" + std::string(76, 'b') + "/L.ZIP", ""},
                {"r/c/C.ZIP", ""},
                {"r/.git/G.ZIP", ""}},
       .areas = "area 1 Tree\n dir D:\\R\n level 3\n recurse 10-13\n",
       .index = {"TOP.ZIP 1", "A.ZIP 10", "D.ZIP 11", "B.ZIP 12"},
       .records = {"D:\\R | D:\\TS\\AREA00001.BBS | 3 0 0 | Tree", "", "", "", "", "", "", "", "",
                   "D:\\R\\a | D:\\R\\a\\FILES.BBS | 3 0 0 | Tree/a",
                   "D:\\R\\a\\deep | D:\\TS\\AREA00011.BBS | 3 0 0 | Tree/a/deep",
                   "D:\\R\\b | D:\\TS\\AREA00012.BBS | 3 0 0 | Tree/b", ""},
       .descriptions = {{"A.ZIP", "In a"}},
       .made = {{"AREA00001.BBS", ""}, {"AREA00011.BBS", ""}, {"AREA00012.BBS", ""}},
       .problems = {"area 13: directory path longer than 79 characters, not indexed: D:\\R\\bbb",
                    "area 1: no area number left in 10-13, not indexed: D:\\R\\c"}},
      {.what = "host paths; a listing given as a path, in the area's directory or elsewhere",
       .tree = {{"h/A.ZIP", ""},
                {"h/INDEX.TXT", "A.ZIP From the index\r\n"},
                {"p/B.ZIP", ""},
                {"lists/P.BBS", "B.ZIP From a list elsewhere\r\n"},
                {"m/C.ZIP", ""}},
       .areas = "area 1\n dir @/h\n listing @/h/index.txt\narea 2\n dir D:\\P\n"
                " listing D:\\LISTS\\P.BBS\narea 3\n dir D:\\M\n listing D:\\LISTS\\M.BBS\n",
       .index = {"A.ZIP 1", "B.ZIP 2", "C.ZIP 3"},
       .records = {"@/h/ | @/h/index.txt | 0 0 0 | ", "D:\\P | D:\\LISTS\\P.BBS | 0 0 0 | ",
                   "D:\\M | D:\\TS\\AREA00003.BBS | 0 0 0 | "},
       .descriptions = {{"A.ZIP", "From the index"}, {"B.ZIP", "From a list elsewhere"}},
       .made = {{"AREA00003.BBS", ""}},
       .problems = {"area 3: listing D:\\LISTS\\M.BBS not found; the files have no descriptions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own tree and host in place of the fixture's, so no file, listing or lock
    // of one case reaches the next.
    TempDir tree;
    IndexEnv e;
    e.mapDrive('D', tree.path());
    // Only one case has an area on D:\U, so the hook can be set for all of them.
    e.unreadable = [&](std::string_view path) { return path == "D:\\U"; };
    makeTree(tree, c.tree);
    auto withRoot = [&](std::string text) {
      // The search starts again from the front after each replacement, so the loop ends only if
      // the host path itself holds no "@".
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, tree.path());
      return text;
    };
    IndexRun r = index(e, withRoot(c.areas));
    // Problems alone do not make a run fail: cases that report skipped names or missing
    // directories must pass here too. A failure ends the whole test, since the later checks read
    // the files of the run.
    ASSERT_TRUE(r.ok) << r.problems;

    std::vector<std::string> got;
    const auto entries = test::readIndex(tree / "TS/FILESIDX.TS");
    for (const IndexRecord& x : entries) got.push_back(x.fileName + " " + std::to_string(x.area));
    EXPECT_EQ(got, c.index);
    // The summary counts index entries rather than files on disk: the two files of the shared
    // directory count as 4.
    EXPECT_EQ(r.summary.files, c.index.size());

    std::string raw;
    const auto records = test::readAreas(tree / "TS/FILECFG.TES", &raw);
    std::vector<std::string> described, expected;
    // An AreaRecord does not carry the area's name, so it is taken from the raw bytes, where it is
    // the first field of each record. Element i is the record of area i + 1.
    for (size_t i = 0; i < records.size(); ++i)
      described.push_back(describe(records[i], fieldText(reinterpret_cast<const unsigned char*>(
                                                             raw.data() + i * kAreaRecordSize),
                                                         kAreaTextField)));
    for (const std::string& x : c.records) expected.push_back(withRoot(x));
    EXPECT_EQ(described, expected);

    // What trq2 reads for each name, through the record of its area.
    test::TestSession t;
    t.env.mapDrive('D', tree.path());
    for (const auto& [name, description] : c.descriptions) {
      const IndexRecord* entry = nullptr;
      // The last match wins, as the loop does not stop: for A.ZIP in the shared directory that is
      // the entry of area 2.
      for (const IndexRecord& x : entries)
        if (x.fileName == name) entry = &x;
      ASSERT_TRUE(entry) << name;
      std::string buffer;
      // Area numbers begin at 1 and the records at 0, so A.ZIP of area 10 finds its listing in
      // records[9].
      fileListing(t.s.env, records[entry->area - 1].listingPath, name, buffer, 2048);
      EXPECT_EQ(buffer, description) << name;
    }
    // An area without descriptions still needs a listing that exists: its record names an empty
    // AREAnnnnn.BBS, and opening that leaves the console silent.
    EXPECT_EQ(t.env.console, "") << "every listing can be opened";

    std::map<std::string, std::string> made;
    // Every AREA file found is collected, so a listing made without need fails the comparison as
    // well. This matters for areas whose FILES.BBS is used where it is.
    for (const std::string& f : test::filesIn(tree / "TS"))
      if (f.rfind("AREA", 0) == 0) made[f] = readFile(tree / ("TS/" + f));
    EXPECT_EQ(made, c.made);
    // The 3 are FILESIDX.TS, FILECFG.TES and the lock file, which stays after a run. A leftover
    // .new file would raise the count.
    EXPECT_EQ(test::filesIn(tree / "TS").size(), 3 + c.made.size()) << "no file left behind";

    const std::vector<std::string> reported = lines(r.problems);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(reported.size(), c.problems.size()) << r.problems;
    for (size_t i = 0; i < reported.size(); ++i)
      EXPECT_NE(reported[i].find(c.problems[i]), std::string::npos) << reported[i];
    // Each reported line is counted once, either as a skipped name or as an area problem; the case
    // of names that cannot be served has 13 lines and so a sum of 13.
    EXPECT_EQ(r.summary.namesSkipped + r.summary.areaProblems, c.problems.size());
  }
}

TEST_F(IndexerTest, NamesTheIndexHolds) {
  struct Case {
    const char* name;
    NameFault fault;
  };
  // Length is judged before form: ABCDEFGH.ZIPX has 13 characters and is TooLong, while A.ZIPX
  // with the same four-letter extension is NotShort. ABCDEFGHI.ZI just fits in 12 but has 9
  // characters before the dot. Bytes above 7F pass, 7F itself does not.
  const std::vector<Case> cases = {
      {"A", NameFault::None},
      {"ABCDEFGH.ZIP", NameFault::None},
      {"a.z", NameFault::None},
      {"[1]-x_y.$$$", NameFault::None},
      {"caf\xc3\xa9.txt", NameFault::None},
      {".profile", NameFault::Hidden},
      {"ABCDEFGHI.ZI", NameFault::NotShort},
      {"ABCDEFGH.ZIPX", NameFault::TooLong},
      {"A.ZIPX", NameFault::NotShort},
      {"A.B.C", NameFault::NotShort},
      {"README.", NameFault::NotShort},
      {"A B.ZIP", NameFault::Character},
      {"A\x7f.ZIP", NameFault::Character},
      {"A?.ZIP", NameFault::Character},
  };
  for (const Case& c : cases) EXPECT_EQ(nameFault(c.name), c.fault) << c.name;
}

// The old file base of the first run, and the tree changed for the second.
class FailedRunTest : public IndexerTest {
 protected:
  // The first run must succeed, or there is no old base to compare with; a failed ASSERT here
  // keeps the test body from running. The tree changes only after the old files have been read, so
  // that a second run has a new index entry and a new description to write.
  void SetUp() override {
    makeTree(root, {{"a/OLD.ZIP", ""}, {"b/B.ZIP", ""}, {"b/DESCRIPT.ION", "b.zip Old\r\n"}});
    ASSERT_TRUE(index(env, areas).ok);
    oldIndex = readFile(root / "TS/FILESIDX.TS");
    oldAreas = readFile(root / "TS/FILECFG.TES");
    oldListing = readFile(root / "TS/AREA00002.BBS");
    makeTree(root, {{"a/NEW.ZIP", ""}, {"b/DESCRIPT.ION", "b.zip New\r\n"}});
  }
  // The directory must hold exactly these five names, which also proves that the failed run
  // removed its .new files. The content of the listings is not compared here, because they are
  // renamed before the area records and may already be new when a later rename fails.
  void expectOldBase(const IndexRun& r, const std::string& message) {
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problems.find(message), std::string::npos) << r.problems;
    EXPECT_EQ(readFile(root / "TS/FILESIDX.TS"), oldIndex);
    EXPECT_EQ(readFile(root / "TS/FILECFG.TES"), oldAreas);
    EXPECT_EQ(test::filesIn(root / "TS"),
              (std::vector<std::string>{"AREA00001.BBS", "AREA00002.BBS", "FILECFG.TES",
                                        "FILESIDX.TS", Indexer::kLockName}));
  }
  // Area 1 has no listing of its own and gets an empty AREA00001.BBS; area 2 has its DESCRIPT.ION
  // converted into AREA00002.BBS. A run thus writes four files besides the lock.
  const std::string areas = "area 1\n dir D:\\A\narea 2\n dir D:\\B\n listing DESCRIPT.ION\n";
  std::string oldIndex, oldAreas, oldListing;
};

TEST_F(FailedRunTest, WriteFaultsLeaveTheOldFileBase) {
  struct Case {
    const char* what;
    std::string file;  // the temporary file that cannot be written
    test::FileFaults faults;
  };
  // The faults differ in when they strike: writesFailAfter = 0 refuses the first write, while 100
  // bytes of space run out inside the first area record, whose two path fields alone take 80 bytes
  // each.
  const std::vector<Case> cases = {
      {"the index", "D:\\TS\\FILESIDX.TS.new", {.writesFailAfter = 0}},
      {"the area records", "D:\\TS\\FILECFG.TES.new", {.spaceLeft = 100}},
      {"a listing", "D:\\TS\\AREA00002.BBS.new", {.writesFailAfter = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.faults = c.faults;
    // The filter is set after the assignment above, which replaces the whole structure, filter
    // included. It confines the fault to one temporary file, so the others are written normally.
    env.faults.appliesTo = [&](std::string_view path) { return path == c.file; };
    expectOldBase(index(env, areas),
                  "cannot write " + c.file + "; the file base in D:\\TS is left");
    // The old listing can be demanded here, unlike after a failed rename, because all temporary
    // files are written before the first one is renamed.
    EXPECT_EQ(readFile(root / "TS/AREA00002.BBS"), oldListing);
  }
  // The write faults are cleared so that the refused open is the only fault left. It ends in the
  // same message as a failed write.
  env.faults = {};
  env.refuseOpen = [](std::string_view path) { return path == "D:\\TS\\FILECFG.TES.new"; };
  expectOldBase(index(env, areas), "cannot write D:\\TS\\FILECFG.TES.new");
}

TEST_F(FailedRunTest, RenameFaults) {
  // By this point both listings have been renamed, so the message vouches only for the index and
  // the area records.
  env.renameFails = [](std::string_view to) { return to == "D:\\TS\\FILECFG.TES"; };
  expectOldBase(index(env, areas),
                "cannot rename D:\\TS\\FILECFG.TES.new to D:\\TS\\FILECFG.TES; FILESIDX.TS and "
                "FILECFG.TES in D:\\TS are left as they were");

  // The index is replaced last: when that fails, the new area records stand
  // beside the old index, which they still fit.
  env.renameFails = [](std::string_view to) { return to == "D:\\TS\\FILESIDX.TS"; };
  IndexRun r = index(env, areas);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.problems.find("FILECFG.TES is new, FILESIDX.TS is the old one"), std::string::npos)
      << r.problems;
  EXPECT_EQ(readFile(root / "TS/FILESIDX.TS"), oldIndex);
  // The temporary index is removed although its rename failed, so no half-finished run is left to
  // be seen.
  EXPECT_FALSE(test::fileExists(root / "TS/FILESIDX.TS.new"));
}

// The new file base must outlive a crash of the machine: each file is
// synced before it has its name, and the directory after. A temporary file
// that a killed run left is written anew.
TEST_F(FailedRunTest, NewBaseIsOnTheDiskOnceInPlace) {
  // A leftover temporary file must neither stop the run nor leave its text in the new index, which
  // is read back at the end.
  test::writeFile(root / "TS/FILESIDX.TS.new", "left by a killed run");
  std::vector<std::string> steps;
  env.onStep = [&](const std::string& step) {
    // The prefix "sync" also catches the "syncdir" steps; other steps of the host are left out of
    // the comparison.
    if (step.rfind("sync", 0) == 0 || step.rfind("rename", 0) == 0) steps.push_back(step);
  };
  ASSERT_TRUE(index(env, areas).ok);
  // The hook refers to the local steps, while env lives on until the fixture is destroyed, so it
  // is taken out before the test ends.
  env.onStep = nullptr;
  // All four files are synced before the first rename, so a full disk is noticed while the old
  // base is still whole. The index comes last: a crash between two renames leaves the old index
  // beside area records that it still fits.
  const std::vector<std::string> expected = {
      "sync D:\\TS\\AREA00001.BBS.new",
      "sync D:\\TS\\AREA00002.BBS.new",
      "sync D:\\TS\\FILECFG.TES.new",
      "sync D:\\TS\\FILESIDX.TS.new",
      "rename D:\\TS\\AREA00001.BBS.new D:\\TS\\AREA00001.BBS",
      "syncdir D:\\TS\\",
      "rename D:\\TS\\AREA00002.BBS.new D:\\TS\\AREA00002.BBS",
      "syncdir D:\\TS\\",
      "rename D:\\TS\\FILECFG.TES.new D:\\TS\\FILECFG.TES",
      "syncdir D:\\TS\\",
      "rename D:\\TS\\FILESIDX.TS.new D:\\TS\\FILESIDX.TS",
      "syncdir D:\\TS\\",
  };
  EXPECT_EQ(steps, expected);
  // The three entries are NEW.ZIP and OLD.ZIP of area 1 and B.ZIP of area 2.
  EXPECT_EQ(test::readIndex(root / "TS/FILESIDX.TS").size(), 3u);
  EXPECT_FALSE(test::fileExists(root / "TS/FILESIDX.TS.new"));
}

TEST_F(FailedRunTest, StrictRunsAndHeldLocks) {
  // The hidden file gives exactly one problem, which fails the strict run below and is merely
  // counted by the last run.
  makeTree(root, {{"a/.hidden", ""}});
  expectOldBase(index(env, areas, true),
                "1 problem reported (--strict); the file base in D:\\TS is left as it was");

  // The lock file already exists since the run in SetUp, and the strict run got past it. What
  // turns a run away is that another holder has it locked, not that it is there.
  test::HeldFile held(root / "TS/TRQINDEX.LCK");
  expectOldBase(index(env, areas), "another index run is writing the file base in D:\\TS");
  held.release();

  // The same tree and areas now succeed without the strict flag and with the lock released, which
  // shows that the refused runs left nothing behind that blocks a later one.
  IndexRun r = index(env, areas);
  EXPECT_TRUE(r.ok) << r.problems;
  EXPECT_EQ(r.summary.namesSkipped, 1u);
  EXPECT_EQ(readFile(root / "TS/AREA00002.BBS"), "B.ZIP New\r\n");
  EXPECT_EQ(test::readIndex(root / "TS/FILESIDX.TS").size(), 3u);
}

}  // namespace
}  // namespace trq::filebase
