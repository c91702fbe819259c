/*
 * Scans small file bases built on disk and checks which files the requests and magic matches end
 * up with. A scan test writes the area configuration and the index, adds magic matches and
 * requests, calls scanFileBase and reads the results from the same session's tables. Magic matches
 * have to be in the table before the scan, which completes them and appends its own matches behind
 * them. Rows stay from one scan to the next unless a test empties the tables. The remaining tests
 * check the record layout and how local copies are named and made.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestSupport.h"
#include "host/Env.h"
#include "resolve/FileBase.h"
#include "resolve/FileBaseFormat.h"
#include "resolve/RequestList.h"
#include "session/Session.h"

namespace trq {
namespace {

using test::fileExists;
using test::readFile;
using test::setFileTime;
using test::TempDir;
using test::TestEnv;
using test::writeFile;

constexpr long kFileTime = 1000000000;

// One file of the index: its name, its area and the size of the file put on
// disk in the area's directory (-1: not on disk).
struct IndexedFile {
  std::string name;
  uint16_t area;
  int size = 100;
};

// Each test gets its own temporary directory, console and session. The helpers write the input
// files, fill the tables directly without a request list, and turn the results into short strings
// that one comparison can check.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useRoot(tmp.path());
    s.settings.maxLevel = {100, 100, 100};
    allocate(s, 16);
  }

  // The directory that holds the file base (TS) and the area directories.
  void useRoot(const std::string& dir) {
    // Later writes and scans both follow root, so moving it gives a fresh file base;
    // DuplicateRules does so to keep one case's files out of the next.
    root = dir;
    s.settings.bbsDir = root + "/TS/";
  }

  // Room for 16 requests and the given number of matches, and the index buffer.
  static void allocate(Session& session, size_t matches) {
    session.requests.allocate(16);
    session.matches.allocate(matches);
    session.indexBuffer.assign(kIndexBlockRecords * kIndexRecordSize, 0);
  }

  std::string areaDir(int n) const { return root + "/A" + std::to_string(n); }

  // Areas 1 to n, each with its directory A<n> and listing A<n>.BBS.
  std::vector<AreaRecord> plainAreas(int n) const {
    std::vector<AreaRecord> areas;
    for (int i = 1; i <= n; ++i) {
      AreaRecord a;
      a.filePath = areaDir(i);
      a.listingPath = areaDir(i) + ".BBS";
      areas.push_back(a);
    }
    return areas;
  }

  // A record's place in the file is its area number: the element at index i is written at i *
  // kAreaRecordSize and is area i + 1.
  void writeAreas(const std::vector<AreaRecord>& areas) {
    std::string bytes(areas.size() * kAreaRecordSize, '\0');
    for (size_t i = 0; i < areas.size(); ++i)
      encodeAreaRecord(areas[i], reinterpret_cast<unsigned char*>(&bytes[i * kAreaRecordSize]));
    writeFile(root + "/TS/FILECFG.TES", bytes);
  }

  // The order of the files is the order of the index, which decides which of two duplicates comes
  // first. A file with a size is also created in the directory A<n> of its area number, even when
  // a test has given that area another filePath.
  void writeIndex(const std::vector<IndexedFile>& files) {
    std::string bytes(files.size() * kIndexRecordSize, '\0');
    for (size_t i = 0; i < files.size(); ++i) {
      encodeIndexRecord({files[i].name, files[i].area},
                        reinterpret_cast<unsigned char*>(&bytes[i * kIndexRecordSize]));
      if (files[i].size >= 0) putFile(areaDir(files[i].area), files[i].name, files[i].size);
    }
    writeFile(root + "/TS/FILESIDX.TS", bytes);
  }

  // Byte i is the letter at (i + length of the name) % 26, so FILE.ZIP begins with 'i'. Files of
  // the same name in different areas therefore hold the same letters and differ by their size
  // alone.
  static void putFile(const std::string& dir, const std::string& name, int size,
                      long time = kFileTime) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += char('a' + (i + int(name.size())) % 26);
    writeFile(dir + "/" + name, bytes);
    // Set after the writing, which would otherwise leave the current time on the file.
    setFileTime(dir + "/" + name, time);
  }

  RequestEntry& request(const std::string& base, const std::string& ext, uint32_t after = 0) {
    RequestEntry* q = s.requests.add();
    q->name = base + "." + ext;
    q->basePattern = base;
    q->extPattern = ext;
    q->updateAfter = after;
    return *q;
  }

  // Stands for a match made while the request list was read. Area -1 means that no area is known
  // yet; the scan replaces it when an index entry names the same file in the same directory.
  MatchEntry& magicMatch(const std::string& dir, const std::string& fileName, int32_t size = 100) {
    MatchEntry* m = s.matches.add();
    m->dir = dir;
    m->fileName = fileName;
    m->size = size;
    m->area = -1;
    return *m;
  }

  // "NAME@area" for every match, in table order.
  std::string matchList() const {
    std::string out;
    for (const MatchEntry& m : s.matches) {
      if (!out.empty()) out += ' ';
      out += m.fileName.str() + "@" + std::to_string(m.area);
    }
    return out;
  }

  std::string foundFlags() const {
    std::string out;
    for (const RequestEntry& q : s.requests) out += q.found ? '1' : '0';
    return out;
  }

  TempDir tmp;
  std::string root;
  TestEnv env;  // console captured, fatalError's delay instant
  // Declared after env because it is built from it: members are made in this order and destroyed
  // in reverse, so the console outlives the session.
  Session s{env};
};

TEST(FileBaseFormat, FieldsAtTheirOffsets) {
  // The area number follows the 13 bytes of the name, low byte first: 0x34, 0x12 is 0x1234. The x
  // bytes behind the NUL must not reach the name.
  unsigned char index[kIndexRecordSize] = {'A', '.', 'Z', 'I', 'P', 0,    'x', 'x',
                                           'x', 'x', 'x', 'x', 'x', 0x34, 0x12};
  IndexRecord r = decodeIndexRecord(index);
  EXPECT_EQ(r.fileName, "A.ZIP");
  EXPECT_EQ(r.area, 0x1234);

  unsigned char area[kAreaRecordSize] = {};
  for (unsigned char& b : area) b = 0xEE;  // the bytes that are not read
  std::string listing = "C:\\LIST.BBS", files = "C:\\FILES";
  // Runs to i <= size so that the closing NUL is written too; without it the 0xEE bytes behind the
  // path would be read as part of it.
  for (size_t i = 0; i <= listing.size(); ++i) area[80 + i] = i < listing.size() ? listing[i] : 0;
  for (size_t i = 0; i <= files.size(); ++i) area[160 + i] = i < files.size() ? files[i] : 0;
  // The level is two bytes, low byte first: 0x02 at 240 and 0x01 at 241 give 0x0102.
  area[240] = 0x02;
  area[241] = 0x01;
  area[246] = 0x03;
  area[252] = 0x07;
  AreaRecord a = decodeAreaRecord(area);
  EXPECT_EQ(a.listingPath, listing);
  EXPECT_EQ(a.filePath, files);
  EXPECT_EQ(a.level, 0x0102);
  EXPECT_EQ(a.areaFlags, 0x03);
  EXPECT_EQ(a.freeArea, 0x07);

  unsigned char encoded[kAreaRecordSize];
  encodeAreaRecord(a, encoded);
  EXPECT_EQ(decodeAreaRecord(encoded).filePath, files);
  EXPECT_EQ(encoded[240], 0x02);
  EXPECT_EQ(encoded[241], 0x01);
}

// Each case scans a file base of its own and compares the matches and the found flags. A request
// is marked found when it adds a match itself: of two requests that fit FILE.ZIP the first gets
// it, and the flags read 10.
TEST_F(ScanTest, DuplicateRules) {
  struct Case {
    const char* what;
    bool sendDupeName;
    bool checkExtension;
    std::vector<IndexedFile> index;
    std::vector<std::pair<std::string, std::string>> requests;  // base and extension patterns
    std::string matches;
    std::string found;
    bool magicFirst = false;  // a magic match FILE.ZIP in another directory comes first
  };
  // Without sendDupeName a name already in the table shuts out later files of that name; with it,
  // just those of the same size. Sizes 100, 100 and 300 in areas 1 to 3 therefore leave areas 1
  // and 3. With both settings off, files that differ only in extension count as one, so FILE.ARJ
  // keeps FILE.ZIP out.
  const std::vector<Case> cases = {
      {"same name in two areas",
       false,
       false,
       {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 200}},
       {{"FILE", "???"}},
       "FILE.ZIP@1",
       "1"},
      {"second request for the same name",
       false,
       false,
       {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 200}},
       {{"FILE", "???"}, {"FILE", "ZIP"}},
       "FILE.ZIP@1",
       "10"},
      {"SENDDUPENAME=Y, sizes differ",
       true,
       false,
       {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 200}},
       {{"FILE", "???"}},
       "FILE.ZIP@1 FILE.ZIP@2",
       "1"},
      {"SENDDUPENAME=Y, same size",
       true,
       false,
       {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 100}},
       {{"FILE", "???"}},
       "FILE.ZIP@1",
       "1"},
      {"SENDDUPENAME=Y, three files",
       true,
       false,
       {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 100}, {"FILE.ZIP", 3, 300}},
       {{"FILE", "???"}},
       "FILE.ZIP@1 FILE.ZIP@3",
       "1"},
      {"CHECKEXTENSION=N: first extension wins",
       false,
       false,
       {{"FILE.ARJ", 1}, {"FILE.ZIP", 2}},
       {{"FILE", "???"}},
       "FILE.ARJ@1",
       "1"},
      {"CHECKEXTENSION=Y: the requested extension",
       false,
       true,
       {{"FILE.ARJ", 1}, {"FILE.ZIP", 2}},
       {{"FILE", "ZIP"}},
       "FILE.ZIP@2",
       "1"},
      {"CHECKEXTENSION=Y: every extension",
       false,
       true,
       {{"FILE.ARJ", 1}, {"FILE.ZIP", 2}},
       {{"FILE", "???"}},
       "FILE.ARJ@1 FILE.ZIP@2",
       "1"},
      {"duplicate names compare ignoring case",
       false,
       false,
       {{"file.zip", 1}, {"FILE.ZIP", 2}},
       {{"????????", "???"}},
       "file.zip@1",
       "1"},
      {"a magic match holds the name",
       false,
       false,
       {{"FILE.ZIP", 1}},
       {{"FILE", "???"}},
       "FILE.ZIP@-1",
       "0",
       true},
      {"SENDDUPENAME=Y after a magic match of the same size",
       true,
       false,
       {{"FILE.ZIP", 1}},
       {{"FILE", "???"}},
       "FILE.ZIP@-1",
       "0",
       true},
      {"SENDDUPENAME=Y after a magic match of another size",
       true,
       false,
       {{"FILE.ZIP", 1, 50}},
       {{"FILE", "???"}},
       "FILE.ZIP@-1 FILE.ZIP@1",
       "1",
       true},
      {"missing file does not hold the name",
       false,
       false,
       {{"FILE.ZIP", 1, -1}, {"FILE.ZIP", 2}},
       {{"FILE", "???"}},
       "FILE.ZIP@2",
       "1"},
      {"CHECKEXTENSION=Y: a long extension is still the same name",
       false,
       true,
       {{"INDEX.HTML", 1}, {"INDEX.HTML", 2}, {"A.TAR.GZ", 1}, {"A.TAR.GZ", 2}},
       {{"????????", "???"}},
       "INDEX.HTML@1 A.TAR.GZ@1",
       "1"},
      {"SENDDUPENAME=Y: a long extension of the same size is the same file",
       true,
       true,
       {{"INDEX.HTML", 1}, {"INDEX.HTML", 2}, {"INDEX.HTM", 3}},
       {{"????????", "???"}},
       "INDEX.HTML@1 INDEX.HTM@3",
       "1"},
      {"lower-case index name and literal pattern",
       false,
       false,
       {{"file.zip", 1}},
       {{"FILE", "???"}},
       "",
       "0"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    useRoot(tmp / ("case" + std::to_string(i)));
    allocate(s, 16);
    s.requests.clear();
    s.settings.sendDupeName = c.sendDupeName;
    s.settings.checkExtension = c.checkExtension;
    writeAreas(plainAreas(3));
    writeIndex(c.index);
    // Added before the scan, so its 100 bytes are what an index file of the same name is measured
    // against: with sendDupeName on, a file of 100 is dropped and one of 50 goes in.
    if (c.magicFirst) magicMatch(root + "/MAGIC/", "FILE.ZIP", 100);
    for (auto& [base, ext] : c.requests) request(base, ext);
    scanFileBase(s);
    EXPECT_EQ(matchList(), c.matches) << c.what;
    EXPECT_EQ(foundFlags(), c.found) << c.what;
  }
}

// UTILS.ARJ has a listing and lies in a free area; OTHER.ZIP has neither. The scan appends a
// backslash to the area's path even if it ends in one, and a listing that can't be opened costs a
// message and the description, but not the match.
TEST_F(ScanTest, MatchFieldsDescriptionAndPath) {
  auto areas = plainAreas(2);
  areas[0].freeArea = 1;
  areas[1].filePath = areaDir(2) + "\\";  // already ends in a backslash
  writeAreas(areas);
  writeIndex({{"UTILS.ARJ", 1, 321}, {"OTHER.ZIP", 2, 5}});
  writeFile(areas[0].listingPath, "UTILS.ARJ 321 01-01-97 Handy tools\n  | second line\n");
  s.settings.freeFiles = true;
  request("UTILS", "???");
  request("OTHER", "???");
  scanFileBase(s);
  ASSERT_EQ(s.matches.count(), 2);
  const MatchEntry& m = s.matches[0];
  EXPECT_EQ(m.dir.view(), areaDir(1) + "\\");
  EXPECT_EQ(m.fileName.view(), "UTILS.ARJ");
  EXPECT_EQ(m.size, 321);
  EXPECT_EQ(m.area, 1);
  EXPECT_TRUE(m.isFree);
  EXPECT_FALSE(m.localCopy || m.badPassword || m.overLimit);
  EXPECT_EQ(m.description, "Handy tools\n second line");
  // Two separators in a row before the name; no listing: no description.
  EXPECT_EQ(s.matches[1].dir.view(), areaDir(2) + "\\\\");
  EXPECT_FALSE(s.matches[1].isFree);
  EXPECT_FALSE(s.matches[1].description.has_value());
  EXPECT_EQ(env.console, "Scanning filebase...\nError: can't open file listing " +
                             areas[1].listingPath + " for reading\n");
}

TEST_F(ScanTest, FreeFilesNeedsBothSettingAndArea) {
  auto areas = plainAreas(2);
  areas[1].freeArea = 0xFF;
  writeAreas(areas);
  writeIndex({{"A.ZIP", 1}, {"B.ZIP", 2}});
  for (bool freeFiles : {false, true}) {
    s.matches.clear();
    s.settings.freeFiles = freeFiles;
    s.requests.clear();
    request("????????", "???");
    scanFileBase(s);
    ASSERT_EQ(s.matches.count(), 2);
    EXPECT_FALSE(s.matches[0].isFree);
    EXPECT_EQ(s.matches[1].isFree, freeFiles);
  }
}

TEST_F(ScanTest, LevelsPerClass) {
  auto areas = plainAreas(3);
  areas[0].level = 10;
  areas[1].level = 20;
  areas[2].level = 30;
  writeAreas(areas);
  writeIndex({{"L10.ZIP", 1}, {"L20.ZIP", 2}, {"L30.ZIP", 3}});
  struct Case {
    CallerClass callerClass;
    std::array<int32_t, 3> maxLevel;
    std::string matches;
  };
  // A limit lets in areas of its own level and below: 20 admits levels 10 and 20. An unsecure
  // caller is held to the first limit and a secure one to the second, so with {20, 30, 20} the
  // secure caller also gets level 30.
  const std::vector<Case> cases = {
      {CallerClass::Unsecure, {20, 30, 20}, "L10.ZIP@1 L20.ZIP@2"},
      {CallerClass::Secure, {20, 30, 20}, "L10.ZIP@1 L20.ZIP@2 L30.ZIP@3"},
      {CallerClass::Listed, {20, 30, 20}, "L10.ZIP@1 L20.ZIP@2"},
      {CallerClass::Unsecure, {9, 30, 9}, ""},
      {CallerClass::Secure, {0, -1, 0}, ""},  // a negative level shuts out every area
      {CallerClass::Unsecure, {32767, 0, 0}, "L10.ZIP@1 L20.ZIP@2 L30.ZIP@3"},
  };
  for (const Case& c : cases) {
    s.matches.clear();
    s.requests.clear();
    request("????????", "???");
    s.callerClass = c.callerClass;
    s.settings.maxLevel = c.maxLevel;
    scanFileBase(s);
    EXPECT_EQ(matchList(), c.matches) << int(c.callerClass) << " " << c.maxLevel[0];
  }
}

TEST_F(ScanTest, UpdateRequests) {
  writeAreas(plainAreas(1));
  writeIndex({{"FILE.ZIP", 1}});
  struct Case {
    uint32_t updateAfter;
    bool found;
  };
  // The file has to be later than updateAfter; equal is not enough. As a signed 32-bit number
  // 0x80000000 would be negative, below the file's 1000000000, and the file would pass.
  const std::vector<Case> cases = {
      {0, true},
      {kFileTime - 1, true},
      {kFileTime, false},
      {kFileTime + 1, false},
      {0x80000000u, false},  // compared as unsigned: later than the file
      {0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    s.matches.clear();
    s.requests.clear();
    request("FILE", "???", c.updateAfter);
    scanFileBase(s);
    EXPECT_EQ(s.requests[0].found, c.found) << c.updateAfter;
    EXPECT_EQ(s.matches.count(), c.found ? 1 : 0) << c.updateAfter;
  }
}

// The directory of a magic match and the path of an area are compared without regard to letter
// case, the kind of separator or a separator at the end. Otherwise they must be equal: an area
// below the match's directory, or above it, does not count.
TEST_F(ScanTest, MagicMatchesGainAreaAndDescription) {
  const std::string a = areaDir(1);
  struct Case {
    std::string magicDir;
    std::string filePath;
    bool gains;
  };
  const std::vector<Case> cases = {
      {a + "/", a, true},         {a + "/", a + "/", true},       {a + "\\", a, true},
      {a + "\\", a + "\\", true}, {upperCased(a) + "/", a, true}, {a + "/", a + "/SUB", false},
      {a + "/SUB/", a, false},
  };
  for (const Case& c : cases) {
    auto areas = plainAreas(1);
    areas[0].filePath = c.filePath;
    writeAreas(areas);
    writeIndex({{"X.ZIP", 1}});
    writeFile(areas[0].listingPath, "x.zip Magic file\n");
    s.matches.clear();
    magicMatch(c.magicDir, "X.ZIP");
    scanFileBase(s);
    ASSERT_EQ(s.matches.count(), 1);
    EXPECT_EQ(s.matches[0].area, c.gains ? 1 : -1) << c.magicDir << " vs " << c.filePath;
    EXPECT_EQ(s.matches[0].description.value_or("none"), c.gains ? "Magic file" : "none")
        << c.magicDir << " vs " << c.filePath;
  }
}

// The index lists area 2, then 1, then 3. For the match in A1 the first entry is in the wrong
// directory, the second fits, and the third fits as well but comes too late, so the text is "one".
// The match in A2 takes the first entry, whose lower-case name counts as equal, and gets no
// description because area 2 has no listing.
TEST_F(ScanTest, FirstQualifyingIndexEntryDecidesAMagicMatch) {
  auto areas = plainAreas(3);
  areas[2].filePath = areaDir(1);  // area 3 shares area 1's directory
  areas[2].listingPath = areaDir(3) + ".BBS";
  writeAreas(areas);
  writeIndex({{"x.zip", 2}, {"X.ZIP", 1}, {"X.ZIP", 3}});
  writeFile(areas[0].listingPath, "X.ZIP one\n");
  writeFile(areas[2].listingPath, "X.ZIP three\n");
  magicMatch(areaDir(1) + "/", "X.ZIP");
  magicMatch(areaDir(2) + "/", "X.ZIP");
  scanFileBase(s);
  EXPECT_EQ(s.matches[0].area, 1);
  EXPECT_EQ(s.matches[0].description, "one");
  EXPECT_EQ(s.matches[1].area, 2);
  EXPECT_FALSE(s.matches[1].description.has_value());
}

// An index entry whose area is 0 or lies beyond FILECFG.TES has no area
// record: the record read for the entry before it is not used.
TEST_F(ScanTest, AreaZeroAndBeyondTheConfiguration) {
  writeAreas(plainAreas(1));
  writeIndex({{"OTHER.ZIP", 1}});
  // These files lie in area 1's directory, so a scan that kept using area 1's record for the stray
  // entries would find them and add them, or give the magic X.ZIP an area.
  putFile(areaDir(1), "NEW.ZIP", 10);
  putFile(areaDir(1), "NEW2.ZIP", 10);
  putFile(areaDir(1), "X.ZIP", 10);
  std::string index = readFile(tmp / "TS/FILESIDX.TS");
  for (auto [name, area] : {std::pair<const char*, uint16_t>{"X.ZIP", 0},
                            {"NEW.ZIP", 0},
                            {"X.ZIP", 2},
                            {"NEW2.ZIP", 0xFFFF}}) {
    unsigned char raw[kIndexRecordSize];
    encodeIndexRecord({name, area}, raw);
    index.append(reinterpret_cast<const char*>(raw), kIndexRecordSize);
  }
  writeFile(tmp / "TS/FILESIDX.TS", index);
  magicMatch(areaDir(1) + "/", "X.ZIP");
  request("????????", "???");
  scanFileBase(s);
  EXPECT_EQ(matchList(), "X.ZIP@-1 OTHER.ZIP@1");
}

TEST_F(ScanTest, TruncatedAreaRecordIsNoRecord) {
  writeAreas(plainAreas(2));
  std::string cfg = readFile(tmp / "TS/FILECFG.TES");
  // The first record is whole, and 200 bytes of the second remain. They include its listing path
  // and the start of its file path, yet the area counts as missing.
  writeFile(tmp / "TS/FILECFG.TES", cfg.substr(0, kAreaRecordSize + 200));
  writeIndex({{"A.ZIP", 1}, {"B.ZIP", 2}});
  request("????????", "???");
  scanFileBase(s);
  EXPECT_EQ(matchList(), "A.ZIP@1");
}

TEST_F(ScanTest, FullTableStopsMatchesNotTheMagicPass) {
  // 1,000 places, one taken by the magic match, leave 999 for the index: F0 to F998 go to places 1
  // to 999, and F999 is the first left out. LATE.ZIP comes after them all, so its area and
  // description show that the scan runs on for magic matches when the table is full.
  allocate(s, 1000);
  writeAreas(plainAreas(2));
  std::vector<IndexedFile> files;
  for (int i = 0; i < 1300; ++i) files.push_back({"F" + std::to_string(i) + ".ZIP", 1, 1});
  files.push_back({"LATE.ZIP", 2, 7});
  writeIndex(files);
  writeFile(areaDir(2) + ".BBS", "LATE.ZIP Found late\n");
  magicMatch(areaDir(2) + "/", "LATE.ZIP", 7);
  request("????????", "???");
  request("LATE", "ZIP");
  scanFileBase(s);
  ASSERT_EQ(s.matches.count(), 1000);
  EXPECT_EQ(s.matches[0].area, 2);
  EXPECT_EQ(s.matches[0].description, "Found late");
  EXPECT_EQ(s.matches[1].fileName.view(), "F0.ZIP");
  EXPECT_EQ(s.matches[999].fileName.view(), "F998.ZIP");
  EXPECT_EQ(foundFlags(), "10");
}

// A requested name is only ever a pattern for index names: whatever path it
// holds never reaches the disk, and only files of the file base are matched.
TEST_F(ScanTest, RequestedPathsNeverReachTheDisk) {
  writeAreas(plainAreas(1));
  writeIndex({{"A.ZIP", 1}});
  writeFile(tmp / "PASSWD", "secret");
  writeFile(tmp / "TS/REQ.LST", "..\\..\\PASSWD\n../../PASSWD\n" + tmp / "PASSWD\n" +
                                    "C:" + tmp / "PASSWD\n..\\*.*\n*\\..\\*.*\n");
  s.requestListPath = tmp / "TS/REQ.LST";
  readRequestList(s);
  ASSERT_EQ(s.requests.count(), 6);
  scanFileBase(s);
  std::string matches;
  for (const MatchEntry& m : s.matches) matches += m.dir.str() + m.fileName.str() + " ";
  EXPECT_EQ(matches, areaDir(1) + "\\A.ZIP ");  // the last request works like *.*
  // Every path the run opened or searched for.
  std::vector<std::string> paths = env.opened;
  paths.insert(paths.end(), env.searched.begin(), env.searched.end());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths)
    EXPECT_EQ(upperCased(path).find("PASSWD"), std::string::npos) << path;
}

TEST_F(ScanTest, IndexNamesThatNameNoFile) {
  writeAreas(plainAreas(1));
  writeIndex({{"A.ZIP", 1}, {"B.ZIP", 1}});
  std::string index = readFile(tmp / "TS/FILESIDX.TS");
  // A name without its NUL fills all 13 bytes; fileName keeps 12 of them.
  index += "LONGNAME.ZIPX";
  index += std::string("\x01\x00", 2);
  putFile(areaDir(1), "LONGNAME.ZIP", 3);
  // Taken as a search mask or a path, each of these would reach files in A1: the first two by
  // their wildcards, the other two by leaving the directory and coming back. An index entry has to
  // be a plain file name.
  for (const char* name : {"*.*", "?.ZIP", "..\\A1\\A.ZIP", "../A1/B.ZIP"}) {
    unsigned char raw[kIndexRecordSize];
    encodeIndexRecord({name, 1}, raw);
    index.append(reinterpret_cast<const char*>(raw), kIndexRecordSize);
  }
  index += "TAIL.ZIP";  // a trailing part record is ignored
  writeFile(tmp / "TS/FILESIDX.TS", index);
  // Both settings relax the duplicate rules, so that an entry let through by mistake is more
  // likely to appear as a match than to be dropped as a duplicate.
  s.settings.sendDupeName = true;
  s.settings.checkExtension = true;
  request("????????", "???");
  scanFileBase(s);
  EXPECT_EQ(matchList(), "A.ZIP@1 B.ZIP@1 LONGNAME.ZIP@1");
}

TEST_F(ScanTest, GarbageFilesNeverOverrun) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string index, cfg;
    for (int i = 0; i < 3000 + round; ++i) index += char(random());
    // At least about one byte in four is zero, which gives paths of varied length. The round
    // number shifts the ends of both files, so that part records occur.
    for (int i = 0; i < 266 * 3 + round * 7; ++i) cfg += char(random() % 4 ? random() : 0);
    // Some records that point into existing areas with printable names.
    for (int i = 0; i < 50; ++i) {
      unsigned char raw[kIndexRecordSize];
      for (unsigned char& b : raw) b = static_cast<unsigned char>(' ' + random() % 95);
      raw[13] = static_cast<unsigned char>(random() % 4);
      raw[14] = 0;
      index.append(reinterpret_cast<const char*>(raw), kIndexRecordSize);
    }
    writeFile(tmp / "TS/FILESIDX.TS", index);
    writeFile(tmp / "TS/FILECFG.TES", cfg);
    s.matches.clear();
    s.requests.clear();
    request("????????", "???");
    request("?", "");
    magicMatch("/", "X");
    scanFileBase(s);
    for (const MatchEntry& m : s.matches) {
      // Which matches come out of the garbage is left open; the names just have to keep to 12
      // characters and the directories to 114.
      EXPECT_LE(m.fileName.size(), 12u);
      EXPECT_LE(m.dir.size(), 114u);
    }
  }
}

TEST_F(ScanTest, FatalMessages) {
  // The message goes to the console, which the death test's child owns.
  TestEnv console;
  console.echoToStderr = true;
  console.realExit = true;
  // This session gets no tables and no index buffer, as both errors come before they are needed.
  // The index is looked for first: its message appears while both files are missing, the other one
  // once the index exists.
  Session fatal(console);
  fatal.settings.bbsDir = tmp.path() + "/TS/";
  EXPECT_EXIT(scanFileBase(fatal), ::testing::ExitedWithCode(2),
              "\\*\\*\\* Error: Tessaran indexfile .*/TS/FILESIDX.TS not found \\*\\*\\*");
  writeFile(tmp / "TS/FILESIDX.TS", "");
  EXPECT_EXIT(scanFileBase(fatal), ::testing::ExitedWithCode(2),
              "\\*\\*\\* Error: Tessaran file area configuration file .*/TS/FILECFG.TES not "
              "found \\*\\*\\*");
  writeFile(tmp / "TS/FILECFG.TES", "");
  scanFileBase(s);  // both there, both empty: no match, no error
  EXPECT_EQ(s.matches.count(), 0);
  EXPECT_EQ(env.console, "Scanning filebase...\n");
}

TEST(LocalCopyName, Table) {
  struct Case {
    std::string fileName;
    int d;
    std::string expected;
  };
  // The digits take the end of an extension of at most three characters: for FILE.ZIP, 12 leaves
  // one letter and gives Z12, while C has room and gives C12. The last dot counts, a name without
  // a dot gets one, and 0 leaves the name alone. An empty result means that the number gives no
  // usable name.
  const std::vector<Case> cases = {
      {"FILE.ZIP", 0, "FILE.ZIP"},
      {"FILE.ZIP", 1, "FILE.ZI1"},
      {"FILE.ZIP", 12, "FILE.Z12"},
      {"FILE.ZIP", 123, "FILE.123"},
      {"FILE.C", 1, "FILE.C1"},
      {"FILE.C", 12, "FILE.C12"},
      {"FILE.C", 123, "FILE.123"},
      {"README", 1, "README.1"},
      {"README", 12, "README.12"},
      {"FILE.", 3, "FILE.3"},
      {"A.TAR.GZ", 1, "A.TAR.GZ1"},
      {"A.TAR.GZ", 10, "A.TAR.G10"},
      {"FILE.ZIP", 1000, ""},  // four digits do not fit an extension
      {"LONGNAME", 1, "LONGNAME.1"},
      {"ABCDEFGHIJKL", 1, ""},  // would exceed 12 characters
      {"LONGNAME.ZIP", 7, "LONGNAME.ZI7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(localCopyName(c.fileName, c.d), c.expected) << c.fileName << " " << c.d;
}

// A scan fixture with three areas whose files are to be copied to LOCAL, the matches then naming
// the copies.
class LocalCopyTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    auto areas = plainAreas(3);
    for (AreaRecord& a : areas) a.areaFlags = kAreaFlagCopyLocal | 0x80;
    writeAreas(areas);
    test::makeDirs(tmp / "LOCAL");
    s.settings.copyLocalDir = tmp / "LOCAL/";
  }
  std::vector<std::string> localFiles() const {
    std::vector<std::string> names;
    // Goes through the system's environment and not env, so looking leaves no trace in the paths
    // that env records.
    for (const host::FoundFile& f : host::systemEnv().findFiles(tmp / "LOCAL/*"))
      names.push_back(f.name);
    return names;
  }
};

// The sizes differ, so the duplicate rule keeps all three files. The number starts at the count of
// earlier matches with the name: 0 for the first, 1 for the second. The third again counts just
// one, since the second is now called FILE.ZI1, and moves on to 2.
TEST_F(LocalCopyTest, CopiesAreNamedWithTheNextFreeDuplicateNumber) {
  s.settings.sendDupeName = true;
  s.settings.checkExtension = true;
  writeIndex({{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 2000}, {"FILE.ZIP", 3, 300}});
  request("FILE", "ZIP");
  scanFileBase(s);
  // The third copy counts one earlier FILE.ZIP, but FILE.ZI1 is taken.
  EXPECT_EQ(matchList(), "FILE.ZIP@1 FILE.ZI1@2 FILE.ZI2@3");
  for (int i = 0; i < 3; ++i) {
    const MatchEntry& m = s.matches[size_t(i)];
    EXPECT_TRUE(m.localCopy);
    EXPECT_EQ(m.dir.view(), tmp / "LOCAL/");
    EXPECT_EQ(readFile(tmp / "LOCAL/" + m.fileName.str()), readFile(areaDir(i + 1) + "/FILE.ZIP"));
  }
  EXPECT_EQ(s.matches[1].size, 2000);
  EXPECT_EQ(localFiles(), (std::vector<std::string>{"FILE.ZI1", "FILE.ZI2", "FILE.ZIP"}));
}

// Another run that shares the local directory may be sending its own copy of
// the same name: a copy of this run takes the next free number instead of
// replacing it, whatever the letter case of the name on disk.
TEST_F(LocalCopyTest, CopiesNeverReplaceAFileAlreadyThere) {
  writeIndex({{"FILE.ZIP", 1, 3000}, {"OTHER.ZIP", 2, 10}});
  const std::string theirs = "another run's copy, still being sent";
  writeFile(tmp / "LOCAL/file.zip", theirs);
  writeFile(tmp / "LOCAL/FILE.ZI1", theirs);
  // A link to nothing still takes the name. Writing through it would create its target, hence the
  // checks below that nowhere has appeared, either in LOCAL or beside it.
  ASSERT_EQ(symlink("nowhere", (tmp / "LOCAL/OTHER.ZIP").c_str()), 0);
  request("????????", "???");
  scanFileBase(s);
  EXPECT_EQ(matchList(), "FILE.ZI2@1 OTHER.ZI1@2");
  EXPECT_TRUE(s.matches[0].localCopy && s.matches[1].localCopy);
  EXPECT_EQ(readFile(tmp / "LOCAL/FILE.ZI2"), readFile(areaDir(1) + "/FILE.ZIP"));
  EXPECT_EQ(readFile(tmp / "LOCAL/OTHER.ZI1"), readFile(areaDir(2) + "/OTHER.ZIP"));
  EXPECT_EQ(readFile(tmp / "LOCAL/file.zip"), theirs);
  EXPECT_EQ(readFile(tmp / "LOCAL/FILE.ZI1"), theirs);
  EXPECT_FALSE(fileExists(tmp / "nowhere"));
  EXPECT_FALSE(fileExists(tmp / "LOCAL/nowhere"));

  // Every number taken: no copy, and the match names the original.
  s.matches.clear();
  s.requests.clear();
  // file.zip and FILE.ZI1 hold the numbers 0 and 1, and this takes 2 to 999. For 1000
  // localCopyName gives no name, so there is nothing left to try.
  for (int d = 2; d <= 999; ++d) writeFile(tmp / ("LOCAL/" + localCopyName("FILE.ZIP", d)), theirs);
  request("FILE", "???");
  scanFileBase(s);
  ASSERT_EQ(s.matches.count(), 1);
  EXPECT_FALSE(s.matches[0].localCopy);
  EXPECT_EQ(s.matches[0].dir.view(), areaDir(1) + "\\");
  EXPECT_EQ(readFile(tmp / "LOCAL/FILE.ZI2"), theirs);
}

// The copy comes after the checks on the file: OLD.ZIP is as old as updateAfter, not later,
// GONE.ZIP is not there, and neither leaves anything in LOCAL.
TEST_F(LocalCopyTest, NoCopyForFilesThatAreNotSent) {
  writeIndex({{"OLD.ZIP", 1}, {"GONE.ZIP", 1, -1}, {"NEW.ZIP", 2}});
  request("OLD", "???", kFileTime);  // fails the update test
  request("GONE", "???");            // not on disk
  scanFileBase(s);
  EXPECT_EQ(s.matches.count(), 0);
  EXPECT_TRUE(localFiles().empty());

  // Without a local directory the area flag does nothing.
  s.settings.copyLocalDir.clear();
  request("NEW", "???");
  scanFileBase(s);
  EXPECT_EQ(matchList(), "NEW.ZIP@2");
  EXPECT_FALSE(s.matches[0].localCopy);
  EXPECT_EQ(s.matches[0].dir.view(), areaDir(2) + "\\");
  EXPECT_TRUE(localFiles().empty());
}

TEST_F(LocalCopyTest, LocalDirectoryEndingInEitherSeparator) {
  writeIndex({{"FILE.ZIP", 1}});
  request("FILE", "???");
  s.settings.copyLocalDir = tmp / "LOCAL\\";
  scanFileBase(s);
  ASSERT_EQ(s.matches.count(), 1);
  EXPECT_TRUE(s.matches[0].localCopy);
  // The match keeps the directory as the setting spells it, with its backslash, although the file
  // lies in LOCAL.
  EXPECT_EQ(s.matches[0].dir.view(), tmp / "LOCAL\\");
  EXPECT_EQ(s.matches[0].fileName.view(), "FILE.ZIP");
  EXPECT_TRUE(fileExists(tmp / "LOCAL/FILE.ZIP"));
}

// When no good copy can be had, the match names the original in its area and
// the original is not to be erased.
TEST_F(LocalCopyTest, FailedCopiesNameTheOriginal) {
  writeIndex({{"FILE.ZIP", 1, 3000}});
  const std::string original = readFile(areaDir(1) + "/FILE.ZIP");
  struct Case {
    const char* what;
    std::string copyLocalDir;
  };
  // The 120 letters alone exceed the 114 characters that GarbageFilesNeverOverrun allows for dir.
  // In the last two rows a copy would land beside its original, and the link shows that comparing
  // the spelling of the paths would not be enough.
  const std::vector<Case> cases = {
      {"local directory missing", tmp / "NOWHERE/"},
      {"local directory too long for dir", tmp / (std::string(120, 'd') + "/")},
      {"local directory is the area's own", areaDir(1) + "/"},
      {"local directory links to the area's", tmp / "LINKED/"},
  };
  ASSERT_EQ(symlink(areaDir(1).c_str(), (tmp / "LINKED").c_str()), 0);
  for (const Case& c : cases) {
    s.matches.clear();
    s.requests.clear();
    s.settings.copyLocalDir = c.copyLocalDir;
    request("FILE", "???");
    scanFileBase(s);
    ASSERT_EQ(s.matches.count(), 1) << c.what;
    EXPECT_FALSE(s.matches[0].localCopy) << c.what;
    EXPECT_EQ(s.matches[0].dir.view(), areaDir(1) + "\\") << c.what;
    EXPECT_EQ(readFile(areaDir(1) + "/FILE.ZIP"), original) << c.what;
  }
}

// The copy fails while it is written: the disk fills, a write fails, or the
// flush at its end does. A copy that is not whole is removed, and the match
// names the original.
TEST_F(LocalCopyTest, FailedCopyIsRemoved) {
  writeIndex({{"FILE.ZIP", 1, 3000}});
  struct Case {
    const char* what;
    test::FileFaults faults;
    int64_t probe;  // what copyFile says it copied
  };
  auto everyFile = [](std::string_view) { return true; };
  // For these failures copyFile gives a short count, not -1, so a caller has to compare it with
  // the file's 3,000 bytes. With room for 1,500 bytes it reports 1,024.
  const std::vector<Case> cases = {
      {"disk full", {.appliesTo = everyFile, .spaceLeft = 1500}, 1024},
      {"write error", {.appliesTo = everyFile, .writesFailAfter = 0}, 0},
      {"flush fails", {.appliesTo = everyFile, .flushFails = true}, 0},
  };
  for (const Case& c : cases) {
    // A fresh environment and session for each case, so that no fault or row is carried over. The
    // settings are copied from s, and with them the paths of LOCAL and the file base.
    TestEnv faulty;
    faulty.faults = c.faults;
    Session session(faulty);
    session.settings = s.settings;  // every level sees every area
    allocate(session, 4);
    RequestEntry* q = session.requests.add();
    q->basePattern = "FILE";
    q->extPattern = "???";
    // PROBE lies beside LOCAL, so what this leaves behind does not disturb the check that LOCAL is
    // empty.
    EXPECT_EQ(copyFile(faulty, areaDir(1) + "/FILE.ZIP", tmp / "PROBE"), c.probe) << c.what;
    scanFileBase(session);
    ASSERT_EQ(session.matches.count(), 1) << c.what;
    EXPECT_FALSE(session.matches[0].localCopy) << c.what;
    EXPECT_EQ(session.matches[0].dir.view(), areaDir(1) + "\\") << c.what;
    EXPECT_TRUE(localFiles().empty()) << c.what;
  }
}

TEST(CopyFile, CopiesEveryByteOrSaysWhy) {
  TempDir tmp;
  host::Env& env = host::systemEnv();
  std::string bytes;
  // 7 has no factor in common with 256, so every byte value occurs, NUL and Ctrl-Z among them, and
  // a copy that treated the file as text would differ.
  for (int i = 0; i < 5000; ++i) bytes += char(i * 7);
  writeFile(tmp / "SRC.BIN", bytes);
  writeFile(tmp / "DST.BIN", std::string(9000, 'x'));  // an existing file is emptied first
  EXPECT_EQ(copyFile(env, tmp / "SRC.BIN", tmp / "DST.BIN"), 5000);
  EXPECT_EQ(readFile(tmp / "DST.BIN"), bytes);
  writeFile(tmp / "EMPTY", "");
  // 0 is a success that leaves an empty file, unlike the -1 for a missing source below, where no
  // target is made.
  EXPECT_EQ(copyFile(env, tmp / "EMPTY", tmp / "E2"), 0);
  EXPECT_TRUE(fileExists(tmp / "E2"));
  EXPECT_EQ(copyFile(env, tmp / "NONE", tmp / "N2"), -1);
  EXPECT_FALSE(fileExists(tmp / "N2"));
  EXPECT_EQ(copyFile(env, tmp / "SRC.BIN", tmp / "NODIR/X"), -1);
  // Created anew only: a name taken on disk is said so and left as it is.
  EXPECT_EQ(copyFile(env, tmp / "SRC.BIN", tmp / "e2", CopyMode::CreateNew), kCopyNameTaken);
  EXPECT_EQ(readFile(tmp / "E2"), "");
  EXPECT_EQ(copyFile(env, tmp / "SRC.BIN", tmp / "NEW.BIN", CopyMode::CreateNew), 5000);
  EXPECT_EQ(readFile(tmp / "NEW.BIN"), bytes);
  // The source is missing and the name is taken; the missing source is what gets reported.
  EXPECT_EQ(copyFile(env, tmp / "NONE", tmp / "E2", CopyMode::CreateNew), -1);
}

}  // namespace
}  // namespace trq
