// The file base search: the record layout of FILESIDX.TS and FILECFG.TES, the
// scan's duplicate, level, update and magic rules, damaged and garbage
// records, its fatal errors, local copies with their names, and wildMatch; and whole runs on random
// file bases, which give the same outputs through the scan as through its plain form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PlainScan.h"
#include "SessionPhases.h"
#include "TestEnv.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "host/Env.h"
#include "resolve/FileBase.h"
#include "resolve/FileBaseFormat.h"
#include "resolve/RequestList.h"
#include "resolve/ResolveObserver.h"
#include "run/RunSequence.h"
#include "run/Session.h"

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

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useRoot(tmp.path());
    s.programDir = tmp / "";  // the run's record of its local copies
    s.settings.maxLevel = {100, 100, 100};
    allocate(s, 16);
  }

  // The directory that holds the file base (TS) and the area directories.
  void useRoot(const std::string& dir) {
    root = dir;
    s.settings.bbsDir = root + "/TS/";
  }

  // Room for 16 requests and the given number of matches.
  static void allocate(Session& session, size_t matches) {
    session.requests.allocate(16);
    session.matches.allocate(matches);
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

  void writeAreas(const std::vector<AreaRecord>& areas) {
    std::string bytes(areas.size() * kAreaRecordSize, '\0');
    for (size_t i = 0; i < areas.size(); ++i)
      encodeAreaRecord(areas[i], reinterpret_cast<unsigned char*>(&bytes[i * kAreaRecordSize]));
    writeFile(root + "/TS/FILECFG.TES", bytes);
  }

  void writeIndex(const std::vector<IndexedFile>& files) {
    std::string bytes(files.size() * kIndexRecordSize, '\0');
    for (size_t i = 0; i < files.size(); ++i) {
      encodeIndexRecord({files[i].name, files[i].area},
                        reinterpret_cast<unsigned char*>(&bytes[i * kIndexRecordSize]));
      if (files[i].size >= 0) putFile(areaDir(files[i].area), files[i].name, files[i].size);
    }
    writeFile(root + "/TS/FILESIDX.TS", bytes);
  }

  static void putFile(const std::string& dir, const std::string& name, int size,
                      long time = kFileTime) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += char('a' + (i + int(name.size())) % 26);
    writeFile(dir + "/" + name, bytes);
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
  Session s{env};
};

TEST(FileBaseFormat, FieldsAtTheirOffsets) {
  unsigned char index[kIndexRecordSize] = {'A', '.', 'Z', 'I', 'P', 0,    'x', 'x',
                                           'x', 'x', 'x', 'x', 'x', 0x34, 0x12};
  IndexRecord r = decodeIndexRecord(index);
  EXPECT_EQ(r.fileName, "A.ZIP");
  EXPECT_EQ(r.area, 0x1234);

  unsigned char area[kAreaRecordSize] = {};
  for (unsigned char& b : area) b = 0xEE;  // the bytes that are not read
  std::string listing = "C:\\LIST.BBS", files = "C:\\FILES";
  for (size_t i = 0; i <= listing.size(); ++i)
    area[80 + i] = i < listing.size() ? uint8_t(listing[i]) : uint8_t{0};
  for (size_t i = 0; i <= files.size(); ++i)
    area[160 + i] = i < files.size() ? uint8_t(files[i]) : uint8_t{0};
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

TEST_F(ScanTest, DuplicateRules) {
  struct Case {
    const char* what = "";
    bool sendDupeName = false;    // SENDDUPENAME=
    bool checkExtension = false;  // CHECKEXTENSION=
    std::vector<IndexedFile> index = {};
    // Base and extension patterns.
    std::vector<std::pair<std::string, std::string>> requests = {};
    std::string matches = "";  // "NAME@area", in table order
    std::string found = "";    // each request's found flag
    bool magicFirst = false;   // a magic match FILE.ZIP in another directory comes first
  };
  const std::vector<Case> cases = {
      {.what = "same name in two areas",
       .index = {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 200}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@1",
       .found = "1"},
      {.what = "second request for the same name",
       .index = {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 200}},
       .requests = {{"FILE", "???"}, {"FILE", "ZIP"}},
       .matches = "FILE.ZIP@1",
       .found = "10"},
      {.what = "SENDDUPENAME=Y, sizes differ",
       .sendDupeName = true,
       .index = {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 200}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@1 FILE.ZIP@2",
       .found = "1"},
      {.what = "SENDDUPENAME=Y, same size",
       .sendDupeName = true,
       .index = {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 100}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@1",
       .found = "1"},
      {.what = "SENDDUPENAME=Y, three files",
       .sendDupeName = true,
       .index = {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 100}, {"FILE.ZIP", 3, 300}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@1 FILE.ZIP@3",
       .found = "1"},
      {.what = "CHECKEXTENSION=N: first extension wins",
       .index = {{"FILE.ARJ", 1}, {"FILE.ZIP", 2}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ARJ@1",
       .found = "1"},
      {.what = "CHECKEXTENSION=Y: the requested extension",
       .checkExtension = true,
       .index = {{"FILE.ARJ", 1}, {"FILE.ZIP", 2}},
       .requests = {{"FILE", "ZIP"}},
       .matches = "FILE.ZIP@2",
       .found = "1"},
      {.what = "CHECKEXTENSION=Y: every extension",
       .checkExtension = true,
       .index = {{"FILE.ARJ", 1}, {"FILE.ZIP", 2}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ARJ@1 FILE.ZIP@2",
       .found = "1"},
      {.what = "duplicate names compare ignoring case",
       .index = {{"file.zip", 1}, {"FILE.ZIP", 2}},
       .requests = {{"????????", "???"}},
       .matches = "file.zip@1",
       .found = "1"},
      {.what = "a magic match holds the name",
       .index = {{"FILE.ZIP", 1}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@-1",
       .found = "0",
       .magicFirst = true},
      {.what = "SENDDUPENAME=Y after a magic match of the same size",
       .sendDupeName = true,
       .index = {{"FILE.ZIP", 1}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@-1",
       .found = "0",
       .magicFirst = true},
      {.what = "SENDDUPENAME=Y after a magic match of another size",
       .sendDupeName = true,
       .index = {{"FILE.ZIP", 1, 50}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@-1 FILE.ZIP@1",
       .found = "1",
       .magicFirst = true},
      {.what = "missing file does not hold the name",
       .index = {{"FILE.ZIP", 1, -1}, {"FILE.ZIP", 2}},
       .requests = {{"FILE", "???"}},
       .matches = "FILE.ZIP@2",
       .found = "1"},
      {.what = "CHECKEXTENSION=Y: a long extension is still the same name",
       .checkExtension = true,
       .index = {{"INDEX.HTML", 1}, {"INDEX.HTML", 2}, {"A.TAR.GZ", 1}, {"A.TAR.GZ", 2}},
       .requests = {{"????????", "???"}},
       .matches = "INDEX.HTML@1 A.TAR.GZ@1",
       .found = "1"},
      {.what = "SENDDUPENAME=Y: a long extension of the same size is the same file",
       .sendDupeName = true,
       .checkExtension = true,
       .index = {{"INDEX.HTML", 1}, {"INDEX.HTML", 2}, {"INDEX.HTM", 3}},
       .requests = {{"????????", "???"}},
       .matches = "INDEX.HTML@1 INDEX.HTM@3",
       .found = "1"},
      {.what = "lower-case index name and literal pattern",
       .index = {{"file.zip", 1}},
       .requests = {{"FILE", "???"}},
       .matches = "",
       .found = "0"},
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
    if (c.magicFirst) magicMatch(root + "/MAGIC/", "FILE.ZIP", 100);
    for (auto& [base, ext] : c.requests) request(base, ext);
    EXPECT_TRUE(test::scanFileBase(s).isOk());
    EXPECT_EQ(matchList(), c.matches) << c.what;
    EXPECT_EQ(foundFlags(), c.found) << c.what;
  }
}

TEST_F(ScanTest, MatchFieldsDescriptionAndPath) {
  auto areas = plainAreas(3);
  areas[0].freeArea = 1;
  areas[1].filePath = areaDir(2) + "\\";  // already ends in a backslash
  areas[2].filePath = areaDir(3) + "/";   // a host path, as the index of host directories writes it
  writeAreas(areas);
  writeIndex({{"UTILS.ARJ", 1, 321}, {"OTHER.ZIP", 2, 5}, {"HOST.ZIP", 3, 7}});
  writeFile(areas[0].listingPath, "UTILS.ARJ 321 01-01-97 Handy tools\n  | second line\n");
  s.settings.freeFiles = true;
  request("UTILS", "???");
  request("OTHER", "???");
  request("HOST", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  ASSERT_EQ(s.matches.count(), 3);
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
  // A host path's slash takes no backslash after it.
  EXPECT_EQ(s.matches[2].dir.view(), areaDir(3) + "/");
  EXPECT_FALSE(s.matches[1].isFree);
  EXPECT_FALSE(s.matches[1].description.has_value());
  EXPECT_EQ(env.console, "Scanning filebase...\nError: can't open file listing " +
                             areas[1].listingPath +
                             " for reading\nError: can't open file listing " +
                             areas[2].listingPath + " for reading\n");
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
    EXPECT_TRUE(test::scanFileBase(s).isOk());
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
    s.caller.callerClass = c.callerClass;
    s.settings.maxLevel = c.maxLevel;
    EXPECT_TRUE(test::scanFileBase(s).isOk());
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
    EXPECT_TRUE(test::scanFileBase(s).isOk());
    EXPECT_EQ(s.requests[0].found, c.found) << c.updateAfter;
    EXPECT_EQ(s.matches.count(), c.found ? 1 : 0) << c.updateAfter;
  }
}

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
    EXPECT_TRUE(test::scanFileBase(s).isOk());
    ASSERT_EQ(s.matches.count(), 1);
    EXPECT_EQ(s.matches[0].area, c.gains ? 1 : -1) << c.magicDir << " vs " << c.filePath;
    EXPECT_EQ(s.matches[0].description.value_or("none"), c.gains ? "Magic file" : "none")
        << c.magicDir << " vs " << c.filePath;
  }
}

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
  EXPECT_TRUE(test::scanFileBase(s).isOk());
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
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  EXPECT_EQ(matchList(), "X.ZIP@-1 OTHER.ZIP@1");
}

// The last area there can be: record 65535, at 17 MB into FILECFG.TES (a
// sparse file here), is read like any other, and the match keeps the number.
TEST_F(ScanTest, AreaNumbered65535) {
  writeAreas(plainAreas(1));
  AreaRecord last;
  last.filePath = areaDir(65535);
  last.listingPath = areaDir(65535) + ".BBS";
  unsigned char raw[kAreaRecordSize];
  encodeAreaRecord(last, raw);
  const std::string cfg = tmp / "TS/FILECFG.TES";
  ASSERT_EQ(::truncate(cfg.c_str(), off_t(65534) * off_t(kAreaRecordSize)), 0);
  {
    std::FILE* f = std::fopen(cfg.c_str(), "ab");
    ASSERT_TRUE(f);
    std::fwrite(raw, 1, kAreaRecordSize, f);
    std::fclose(f);
  }
  writeIndex({{"LAST.ZIP", 65535}, {"ZERO.ZIP", 0, -1}, {"FIRST.ZIP", 1}});
  writeFile(areaDir(65535) + ".BBS", "LAST.ZIP The very last area\n");
  request("????????", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  EXPECT_EQ(matchList(), "LAST.ZIP@65535 FIRST.ZIP@1");
  ASSERT_EQ(s.matches.count(), 2);
  EXPECT_EQ(s.matches[0].description, "The very last area");
  EXPECT_EQ(s.matches[0].dir, areaDir(65535) + "\\");
}

TEST_F(ScanTest, TruncatedAreaRecordIsNoRecord) {
  writeAreas(plainAreas(2));
  std::string cfg = readFile(tmp / "TS/FILECFG.TES");
  writeFile(tmp / "TS/FILECFG.TES", cfg.substr(0, kAreaRecordSize + 200));
  writeIndex({{"A.ZIP", 1}, {"B.ZIP", 2}});
  request("????????", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  EXPECT_EQ(matchList(), "A.ZIP@1");
}

TEST_F(ScanTest, FullTableStopsMatchesNotTheMagicPass) {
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
  EXPECT_TRUE(test::scanFileBase(s).isOk());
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
  s.caller.requestListPath = tmp / "TS/REQ.LST";
  EXPECT_TRUE(test::readRequestList(s).isOk());
  ASSERT_EQ(s.requests.count(), 6);
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  std::string matches;
  for (const MatchEntry& m : s.matches) matches += m.dir.str() + m.fileName.str() + " ";
  EXPECT_EQ(matches, areaDir(1) + "\\A.ZIP ");  // the last request works like *.*
  // Every path the run opened or searched for.
  std::vector<std::string> paths = env.opened;
  paths.insert(paths.end(), env.searched.begin(), env.searched.end());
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
  for (const char* name : {"*.*", "?.ZIP", "..\\A1\\A.ZIP", "../A1/B.ZIP"}) {
    unsigned char raw[kIndexRecordSize];
    encodeIndexRecord({name, 1}, raw);
    index.append(reinterpret_cast<const char*>(raw), kIndexRecordSize);
  }
  index += "TAIL.ZIP";  // a trailing part record is ignored
  writeFile(tmp / "TS/FILESIDX.TS", index);
  s.settings.sendDupeName = true;
  s.settings.checkExtension = true;
  request("????????", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  EXPECT_EQ(matchList(), "A.ZIP@1 B.ZIP@1 LONGNAME.ZIP@1");
}

// Records as another program may leave them: fields that fill all their
// bytes with no NUL, garbage after a NUL and in every byte the scan does not
// read, control and high bytes in names, levels, flags and areas out of
// range, a part record at the end. Each field is taken at its offset and no
// further, and exactly these matches come out.
TEST_F(ScanTest, GarbageRecordsGiveExactlyTheirMatches) {
  // An area record with garbage in every byte; the fields given are put at
  // their offsets (a text without NUL runs on into the garbage).
  auto areaRecord = [](std::string_view listing, std::string_view filePath, uint16_t level,
                       uint8_t flags, uint8_t free) {
    std::string r(kAreaRecordSize, '\xAA');
    r.replace(kAreaListingOffset, listing.size(), listing);
    r.replace(kAreaFilePathOffset, filePath.size(), filePath);
    r[kAreaLevelOffset] = char(level & 0xff);
    r[kAreaLevelOffset + 1] = char(level >> 8);
    r[kAreaFlagsOffset] = char(flags);
    r[kAreaFreeOffset] = char(free);
    return r;
  };
  auto indexRecord = [](std::string_view name13, uint16_t area) {
    std::string r(name13);
    r.resize(kIndexNameField, '\x99');  // garbage after the name's NUL
    r += char(area & 0xff);
    r += char(area >> 8);
    return r;
  };
  using namespace std::string_literals;

  // Area 1's directory fills its 80 bytes: the level right behind it is 5.
  ASSERT_LT(root.size(), 79u);
  const std::string fullDir = root + "/" + std::string(79 - root.size(), 'D');
  const std::string highName = "\xE9T\xC9.ZIP";
  const std::string listing80(kAreaTextField, 'L');  // no NUL, names no file
  const std::string local = root + "/LOCAL";
  test::makeDirs(local);
  s.settings.copyLocalDir = local;
  s.settings.freeFiles = true;
  writeFile(
      root + "/TS/FILECFG.TES",
      // 1: flags without bit 0 make no local copy; any free byte makes files free.
      areaRecord(areaDir(1) + ".BBS\0"s, fullDir, 5, 0xFE, 0x80) +
          // 2: all 0xFF: the level is above every limit.
          std::string(kAreaRecordSize, '\xFF') +
          // 3: a directory that is not there.
          areaRecord("\x01\x02\x03"s + std::string(77, '\x7F'), root + "/MISSING\0"s, 0, 0, 0) +
          // 4: the highest level allowed, a listing of 80 characters, copied.
          areaRecord(listing80, areaDir(4) + "\0"s, 100, 0xFF, 0));
  writeFile(root + "/TS/FILESIDX.TS",
            indexRecord("A.ZIP\0"s, 1) +
                // 13 bytes with no NUL: 12 kept, a base too long for the pattern.
                indexRecord("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0B\x0C\x0E\x0F", 1) +
                indexRecord(highName + "\0"s, 1) + indexRecord("B.ZIP\0"s, 2) +
                indexRecord("C.ZIP\0"s, 3) + indexRecord("D.ZIP\0"s, 4) +
                indexRecord("E.ZIP\0"s, 0x4141) + indexRecord("F.ZIP\0"s, 0) +
                "G.ZIP\0\0\0\0\0\0\0\0\x01"s);  // a part record
  putFile(fullDir, "A.ZIP", 10);
  putFile(fullDir, highName, 20);
  putFile(areaDir(4), "D.ZIP", 30);
  writeFile(areaDir(1) + ".BBS", "A.ZIP First file\n" + highName + " Accented\n");
  request("????????", "???");

  EXPECT_TRUE(test::scanFileBase(s).isOk());
  ASSERT_EQ(s.matches.count(), 3);
  const MatchEntry& a = s.matches[0];
  EXPECT_EQ(a.dir.view(), fullDir + "\\");
  EXPECT_EQ(a.fileName.view(), "A.ZIP");
  EXPECT_EQ(a.area, 1);
  EXPECT_EQ(a.size, 10);
  EXPECT_TRUE(a.isFree);
  EXPECT_FALSE(a.localCopy);
  EXPECT_EQ(a.description, "First file");
  const MatchEntry& high = s.matches[1];
  EXPECT_EQ(high.dir.view(), fullDir + "\\");
  EXPECT_EQ(high.fileName.view(), highName);
  EXPECT_EQ(high.size, 20);
  EXPECT_EQ(high.description, "Accented");
  const MatchEntry& d = s.matches[2];
  EXPECT_EQ(d.dir.view(), local + "\\");
  EXPECT_EQ(d.fileName.view(), "D.ZIP");
  EXPECT_EQ(d.area, 4);
  EXPECT_FALSE(d.isFree);
  EXPECT_TRUE(d.localCopy);
  EXPECT_FALSE(d.description);
  EXPECT_EQ(readFile(local + "/D.ZIP").size(), 30u);

  // Only the records that pass their area's rules reach the disk.
  EXPECT_EQ(env.searched, (std::vector<std::string>{
                              fullDir + "\\A.ZIP",
                              fullDir + "\\" + highName,
                              root + "/MISSING\\C.ZIP",
                              areaDir(4) + "\\D.ZIP",
                          }));
  EXPECT_EQ(env.console,
            "Scanning filebase...\nError: can't open file listing " + listing80 + " for reading\n");
}

TEST_F(ScanTest, FatalMessages) {
  // The message goes to the console, which the death test's child owns.
  TestEnv console;
  console.echoToStderr = true;
  Session fatal(console);
  fatal.settings.bbsDir = tmp.path() + "/TS/";
  EXPECT_EXIT(test::exitAfter(fatal, test::scanFileBase(fatal)), ::testing::ExitedWithCode(2),
              "\\*\\*\\* Error: Tessaran indexfile .*/TS/FILESIDX.TS not found \\*\\*\\*");
  writeFile(tmp / "TS/FILESIDX.TS", "");
  EXPECT_EXIT(test::exitAfter(fatal, test::scanFileBase(fatal)), ::testing::ExitedWithCode(2),
              "\\*\\*\\* Error: Tessaran file area configuration file .*/TS/FILECFG.TES not "
              "found \\*\\*\\*");
  writeFile(tmp / "TS/FILECFG.TES", "");
  EXPECT_TRUE(test::scanFileBase(s).isOk());  // both there, both empty: no match, no error
  EXPECT_EQ(s.matches.count(), 0);
  EXPECT_EQ(env.console, "Scanning filebase...\n");
}

TEST(LocalCopyName, Table) {
  struct Case {
    std::string fileName;
    int d;
    std::string expected;
  };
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
    for (const host::FoundFile& f : host::systemEnv().findFiles(tmp / "LOCAL/*"))
      names.push_back(f.name);
    return names;
  }
};

TEST_F(LocalCopyTest, CopiesAreNamedWithTheNextFreeDuplicateNumber) {
  s.settings.sendDupeName = true;
  s.settings.checkExtension = true;
  writeIndex({{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 2000}, {"FILE.ZIP", 3, 300}});
  request("FILE", "ZIP");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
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

// Which files are selected depends neither on what lies in the local
// directory nor on the names that copies had to take there: the duplicate
// tests compare the names that the copy-naming rule gives.
TEST_F(LocalCopyTest, NamesTakenOnDiskNeverChangeTheSelection) {
  s.settings.sendDupeName = true;
  struct Case {
    const char* what;
    std::vector<IndexedFile> index;
    std::vector<std::string> left;  // in the local directory before the run
    std::string matches;
  };
  const std::vector<IndexedFile> twoSizes = {{"FILE.ZIP", 1, 100}, {"FILE.ZIP", 2, 2000}};
  const std::vector<IndexedFile> threeA = {{"A.001", 1, 100}, {"A.001", 2, 200}, {"A.001", 3, 300}};
  const std::vector<Case> cases = {
      {"the directory empty", twoSizes, {}, "FILE.ZIP@1 FILE.ZI1@2"},
      {"FILE.ZIP left there", twoSizes, {"FILE.ZIP"}, "FILE.ZI1@1 FILE.ZI2@2"},
      {"FILE.ZIP and FILE.ZI1 left there",
       twoSizes,
       {"FILE.ZIP", "FILE.ZI1"},
       "FILE.ZI2@1 FILE.ZI3@2"},
      // A.001 with the numbers 1 and 2 gives A.001 and A.002 again.
      {"rule names that collide", threeA, {}, "A.001@1 A.002@2 A.003@3"},
      {"rule names that collide, A.002 left there", threeA, {"A.002"}, "A.001@1 A.003@2 A.004@3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tmp / "LOCAL");
    test::makeDirs(tmp / "LOCAL");
    for (const std::string& name : c.left) writeFile(tmp / ("LOCAL/" + name), "left");
    s.matches.clear();
    s.requests.clear();
    writeIndex(c.index);
    request("????????", "???");
    EXPECT_TRUE(test::scanFileBase(s).isOk());
    EXPECT_EQ(matchList(), c.matches);
    for (const MatchEntry& m : s.matches) {
      EXPECT_TRUE(m.localCopy);
      EXPECT_EQ(readFile(tmp / ("LOCAL/" + m.fileName.str())),
                readFile(areaDir(m.area) + "/" + c.index[0].name));
    }
    for (const std::string& name : c.left) EXPECT_EQ(readFile(tmp / ("LOCAL/" + name)), "left");
  }
}

// Another run that shares the local directory may be sending its own copy of
// the same name: a copy of this run takes the next free number instead of
// replacing it, whatever the letter case of the name on disk.
TEST_F(LocalCopyTest, CopiesNeverReplaceAFileAlreadyThere) {
  writeIndex({{"FILE.ZIP", 1, 3000}, {"OTHER.ZIP", 2, 10}});
  const std::string theirs = "another run's copy, still being sent";
  writeFile(tmp / "LOCAL/file.zip", theirs);
  writeFile(tmp / "LOCAL/FILE.ZI1", theirs);
  ASSERT_EQ(symlink("nowhere", (tmp / "LOCAL/OTHER.ZIP").c_str()), 0);
  request("????????", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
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
  for (int d = 2; d <= 999; ++d) writeFile(tmp / ("LOCAL/" + localCopyName("FILE.ZIP", d)), theirs);
  request("FILE", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  ASSERT_EQ(s.matches.count(), 1);
  EXPECT_FALSE(s.matches[0].localCopy);
  EXPECT_EQ(s.matches[0].dir.view(), areaDir(1) + "\\");
  EXPECT_EQ(readFile(tmp / "LOCAL/FILE.ZI2"), theirs);
}

TEST_F(LocalCopyTest, NoCopyForFilesThatAreNotSent) {
  writeIndex({{"OLD.ZIP", 1}, {"GONE.ZIP", 1, -1}, {"NEW.ZIP", 2}});
  request("OLD", "???", kFileTime);  // fails the update test
  request("GONE", "???");            // not on disk
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  EXPECT_EQ(s.matches.count(), 0);
  EXPECT_TRUE(localFiles().empty());

  // Without a local directory the area flag does nothing.
  s.settings.copyLocalDir.clear();
  request("NEW", "???");
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  EXPECT_EQ(matchList(), "NEW.ZIP@2");
  EXPECT_FALSE(s.matches[0].localCopy);
  EXPECT_EQ(s.matches[0].dir.view(), areaDir(2) + "\\");
  EXPECT_TRUE(localFiles().empty());
}

TEST_F(LocalCopyTest, LocalDirectoryEndingInEitherSeparator) {
  writeIndex({{"FILE.ZIP", 1}});
  request("FILE", "???");
  s.settings.copyLocalDir = tmp / "LOCAL\\";
  EXPECT_TRUE(test::scanFileBase(s).isOk());
  ASSERT_EQ(s.matches.count(), 1);
  EXPECT_TRUE(s.matches[0].localCopy);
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
    EXPECT_TRUE(test::scanFileBase(s).isOk());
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
  };
  auto everyFile = [](std::string_view) { return true; };
  const std::vector<Case> cases = {
      {"disk full", {.appliesTo = everyFile, .spaceLeft = 1500}},
      {"write error", {.appliesTo = everyFile, .writesFailAfter = 0}},
      {"flush fails", {.appliesTo = everyFile, .flushFails = true}},
  };
  for (const Case& c : cases) {
    TestEnv faulty;
    faulty.faults = c.faults;
    Session session(faulty);
    session.settings = s.settings;  // every level sees every area
    session.programDir = s.programDir;
    allocate(session, 4);
    RequestEntry* q = session.requests.add();
    q->basePattern = "FILE";
    q->extPattern = "???";
    EXPECT_TRUE(test::scanFileBase(session).isOk());
    ASSERT_EQ(session.matches.count(), 1) << c.what;
    EXPECT_FALSE(session.matches[0].localCopy) << c.what;
    EXPECT_EQ(session.matches[0].dir.view(), areaDir(1) + "\\") << c.what;
    EXPECT_TRUE(localFiles().empty()) << c.what;
  }
}

TEST(WildMatch, Table) {
  struct Case {
    std::string name;
    std::string pattern;
    int result;
  };
  const std::vector<Case> cases = {
      {"AB", "AB??", 0},
      {"ABC", "AB??", 0},
      {"ABCD", "AB??", 0},
      {"ABCDE", "AB??", 1},  // the name must end where the pattern ends
      {"", "???", 0},
      {"ZIP", "???", 0},
      {"ZIPX", "???", 1},
      {"", "", 0},
      {"A", "", 1},  // an empty pattern matches only an empty name
      {"", "A", 1},
      {"FILES", "FILES", 0},
      {"FILE", "FILES", 1},
      {"FILESX", "FILES", 1},
      {"files", "FILES", 1},  // exact: letter case counts
      {"FILES", "F?LES", 0},
      {"FXLES", "F?LES", 0},
      {"FLES", "F?LES", 1},  // '?' matches nothing only once the name has ended
      {"A", "?B", 1},
      {"LONGFILE", "????????", 0},
      {"LONGFILEX", "????????", 1},
      {"A45", "A45", 0},
      {"A46", "A45", 1},
      {"A", "A??????", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildMatch(c.name, c.pattern), c.result)
        << "name '" << c.name << "' pattern '" << c.pattern << "'";
}

// ---- The scan against its plain form, on random file bases.
//
// Each seed makes a small BBS on drive C: (areas, index, listings, files on
// disk, a magic list, TRQ.CFG, a template, a request list) and runs the
// program's phases on it in this process, once with the plain form of the
// scan (PlainScan.h) and once with scanFileBase, each time on the same fresh
// tree. scanFileBase reads the index in blocks of 1 to 7 records (for one seed in 8 in blocks of
// the usual size), so that the index of a few dozen records is read in many blocks, and scans that
// end early stop in the middle of it. Every file of the tree afterwards (response list, packets,
// logs, daily totals, download log, local copies), the console, the exit code and the match table
// must be the same byte for byte. TRQ2_SCAN_SEEDS=N runs N further seeds.
class RandomBbs {
 public:
  RandomBbs(const std::string& root, uint32_t seed) : root_(root), random_(seed) {}

  void write() {
    names();
    areas();
    index();
    listings();
    magicList();
    configuration();
    requestList();
  }

  std::vector<std::string> arguments() const {
    return {"C:\\TRQ\\trq2",      "C:\\IN\\FILES.REQ",
            "C:\\OUT\\FILES.RSP", secure_ ? "SECURE" : "UNSECURE",
            "2:5020/2",           "Joe Caller"};
  }

 private:
  size_t pick(size_t n) { return n == 0 ? 0 : size_t(random_() % n); }
  bool chance(int percent) { return int(pick(100)) < percent; }
  template <class T>
  const T& any(const std::vector<T>& v) {
    return v[pick(v.size())];
  }
  std::string host(const std::string& relative) const { return root_ + "/" + relative; }

  std::string mixCase(const std::string& text) {
    const int how = int(pick(4));
    std::string out = text;
    for (char& c : out) {
      if (how == 1) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (how == 2 && chance(50)) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  }

  // A pool of names, small so that they meet across areas, requests and
  // listings: short and long bases, no extension, long extensions, several
  // dots, lower case, spaces, 12 characters and more.
  void names() {
    const std::string letters = "ABX19";
    auto word = [&](size_t most) {
      std::string w;
      for (size_t i = 0, n = 1 + pick(most); i < n; ++i) w += letters[pick(letters.size())];
      return w;
    };
    for (size_t i = 0, n = 4 + pick(10); i < n; ++i) {
      std::string name = word(chance(15) ? 10 : 5);
      const int form = int(pick(10));
      if (form < 6) name += "." + word(3);
      if (form == 6) name += "." + word(5);
      if (form == 7) name += "." + word(2) + "." + word(2);
      if (chance(10)) name[pick(name.size())] = 'a';
      if (chance(5)) name[pick(name.size())] = ' ';
      if (chance(4)) name = "ABCDEFGH.IJKLM";  // fills the field: cut to 12
      pool_.push_back(name);
    }
  }

  void areas() {
    areaCount_ = 1 + pick(4);
    copyLocal_ = chance(40);
    std::string cfg;
    for (size_t a = 1; a <= areaCount_; ++a) {
      AreaRecord r;
      const std::string dir = "A" + std::to_string(a);
      test::makeDirs(host(chance(20) ? "a" + std::to_string(a) : dir));
      const int form = int(pick(4));
      r.filePath = form == 0 ? "C:\\" + dir : form == 1 ? "C:\\" + dir + "\\" : "C:/" + dir;
      if (chance(5)) r.filePath = "C:\\MISSING";
      const int listing = int(pick(copyLocal_ ? 12 : 10));
      if (listing < 5) {
        r.listingPath = "C:\\" + dir + "\\FILES.BBS";
        listings_.insert(dir + "/" + (chance(20) ? "files.bbs" : "FILES.BBS"));
      } else if (listing < 7) {
        r.listingPath = chance(50) ? "C:\\LISTS\\ALL.BBS" : "c:/lists/all.bbs";
        listings_.insert("LISTS/ALL.BBS");
      } else if (listing == 7) {
        r.listingPath = "C:\\NOWHERE\\FILES.BBS";
      } else if (listing == 8) {
        r.listingPath = "Q:\\FILES.BBS";  // a drive that is not mapped
      } else {
        // Where a local copy may be made: the listing comes with the copy.
        r.listingPath = "C:\\LOCAL\\" + any(pool_);
      }
      r.level = uint16_t(pick(4));
      r.areaFlags = uint8_t(chance(50) ? kAreaFlagCopyLocal : 0);
      r.freeArea = uint8_t(chance(30));
      std::string bytes(kAreaRecordSize, '\0');
      encodeAreaRecord(r, reinterpret_cast<unsigned char*>(bytes.data()));
      cfg += bytes;
      areaDirs_.push_back(dir);
    }
    if (chance(10)) cfg.resize(cfg.size() - 100);  // the last record cut short
    test::writeFile(host("TS/FILECFG.TES"), cfg);
    test::makeDirs(host("LOCAL"));
    test::makeDirs(host("OUT"));
  }

  void index() {
    std::string bytes;
    for (size_t i = 0, n = pick(60); i < n; ++i) {
      std::string name = any(pool_);
      if (chance(10)) name = mixCase(name);
      if (chance(3)) name = "";
      size_t area = 1 + pick(areaCount_);
      if (chance(3)) area = chance(50) ? 0 : areaCount_ + 1;
      std::string record(kIndexRecordSize, '\0');
      encodeIndexRecord({name, uint16_t(area)}, reinterpret_cast<unsigned char*>(record.data()));
      if (name.size() > 12) std::memcpy(record.data(), name.data(), 13);  // no NUL at all
      bytes += record;
      const std::string onDisk = name.substr(0, 12);
      if (area >= 1 && area <= areaCount_ && !onDisk.empty() && chance(80)) {
        const std::string dir = areaDirs_[area - 1];
        const std::string diskDir = test::fileExists(host(dir)) ? dir : "a" + dir.substr(1);
        const std::string path = host(diskDir + "/" + mixCase(onDisk));
        if (!test::fileExists(path)) {
          test::writeFile(path, std::string(1 + pick(3) * 100, char('a' + pick(26))));
          test::setFileTime(path, long(kBaseTime + pick(3) * 1000));
        }
      }
    }
    if (chance(10)) bytes += "TRAIL";  // a part record at the end
    test::writeFile(host("TS/FILESIDX.TS"), bytes);
  }

  // Entry lines (first one wins), tokens before the description,
  // continuations, long lines, NULs, CRs, Ctrl-Z, a last line without LF.
  void listings() {
    for (const std::string& path : listings_) {
      std::string text;
      for (size_t i = 0, n = pick(25); i < n; ++i) {
        const int kind = int(pick(12));
        std::string line;
        if (kind < 6) {
          line = (chance(30) ? mixCase(any(pool_)) : any(pool_)) + " ";
          if (chance(40)) line += "[0" + std::to_string(pick(9)) + "] ";
          if (chance(40)) line += "123 ";
          if (chance(40)) line += "01-02-97 ";
          if (chance(10)) line += " ";
          line += "Text " + std::to_string(i);
          // Lines about one piece long (118 characters and a line feed), and longer.
          const std::vector<size_t> lengths = {118, 119, 119, 120, 237, 238, 300};
          if (chance(25)) line.resize(std::max(line.size(), any(lengths)), 'x');
          if (chance(5)) line[line.size() / 2] = '\0';
        } else if (kind < 10) {
          line = std::string(pick(4), ' ') + "+|>"[pick(3)] + (chance(50) ? " " : "") + "more " +
                 std::to_string(i);
          if (chance(5)) line += std::string(900 + pick(300), 'y');
          if (chance(10)) line.resize(std::max(line.size(), size_t(119)), 'y');
        } else if (kind == 10) {
          line = chance(50) ? "" : " " + any(pool_) + " indented";
        } else {
          line = "Noise " + any(pool_) + "X line";
        }
        if (chance(6)) line.insert(chance(30) ? 0 : pick(line.size() + 1), "\r");
        text += line + (chance(80) ? "\r\n" : "\n");
      }
      if (chance(10) && !text.empty()) text.pop_back();  // a last line without its LF
      if (chance(10)) text.insert(pick(text.size() + 1), "\x1A");
      test::writeFile(host(path), text);
    }
  }

  void magicList() {
    std::string list;
    for (size_t i = 0, n = pick(4); i < n; ++i) {
      const std::string name = "MAG" + std::to_string(i);
      magicNames_.push_back(name);
      const std::string dir = chance(80) ? areaDirs_[pick(areaCount_)] : "NOWHERE";
      std::string pattern = any(pool_).substr(0, 12);
      if (chance(30)) pattern = pattern.substr(0, 1) + "*.*";
      list += name + (chance(30) ? " !PW " : " ") + "C:\\" + dir + "\\" + pattern + "\r\n";
    }
    test::writeFile(host("TRQ/MAGIC.LST"), list);
  }

  void configuration() {
    secure_ = chance(50);
    std::string cfg = "SRIF=N\r\nTSPATH=C:\\TS\r\nMAGIC=C:\\TRQ\\MAGIC.LST\r\n";
    cfg += "LOGFILE=C:\\TRQ\\TRQ.LOG\r\nADDRESS=2:5020/1\r\nSYSOPNAME=Sid Sysop\r\n";
    auto yes = [&](const char* key, int percent) {
      cfg += std::string(key) + (chance(percent) ? "Y" : "N") + "\r\n";
    };
    yes("SENDDUPENAME=", 50);
    yes("CHECKEXTENSION=", 50);
    yes("UPDATECOUNTERS=", 50);
    yes("FREEFILES=", 50);
    yes("AVOIDMULTI=", 30);
    if (copyLocal_) cfg += "COPYLOCAL=C:\\LOCAL\r\n";
    if (chance(30)) cfg += "CCPKTPATH=C:\\OUT\r\n";
    cfg += std::string("REPORT=") +
           (chance(70)   ? "Always"
            : chance(50) ? "Errors"
                         : "Never") +
           "\r\n";
    cfg += "MAXFREQS=" + std::to_string(1 + pick(30)) + "\r\n";
    cfg += "MAXMATCHES=" + std::to_string(1 + pick(chance(50) ? 4 : 30)) + "\r\n";
    cfg += "MAXLEVEL=" + std::to_string(pick(4)) + "\r\n";
    if (chance(30)) cfg += "MAXFILES=" + std::to_string(pick(5)) + "\r\n";
    if (chance(30)) cfg += "MAXKB=" + std::to_string(pick(2)) + "\r\n";
    test::writeFile(host("TRQ/TRQ.CFG"), cfg);
    test::writeFile(host("TRQ/TRQ.TPL"),
                    "Hello @SYSOPFIRST@\r\n*Sent:\r\n@SENTFILES@\r\n!Over:\r\n@OVERLIMIT@\r\n"
                    "%Bad:\r\n@BADPASSWORD@\r\n?Missing:\r\n@NOTFOUND@\r\n");
  }

  void requestList() {
    std::string list;
    for (size_t i = 0, n = pick(30); i < n; ++i) {
      std::string name = any(pool_);
      const int kind = int(pick(10));
      if (kind < 3) {
        name = mixCase(name);
      } else if (kind < 6) {
        for (char& c : name)
          if (chance(30)) c = '?';
        if (chance(40)) name.insert(pick(name.size() + 1), "*");
      } else if (kind == 6) {
        name = any(std::vector<std::string>{"*.*", "*", "?*.*", "*.A??", "X*"});
      } else if (kind == 7 && !magicNames_.empty()) {
        name = mixCase(any(magicNames_)) + (chance(50) ? " !pw" : "");
      } else if (kind == 8) {
        name = "NOSUCH" + std::to_string(i) + ".ZIP";
      }
      if (chance(20)) name += " +" + std::to_string(kBaseTime + pick(3) * 1000);
      list += name + "\r\n";
    }
    test::writeFile(host("IN/FILES.REQ"), list);
  }

  static constexpr uint32_t kBaseTime = 800000000;
  std::string root_;
  std::mt19937 random_;
  std::vector<std::string> pool_;
  size_t areaCount_ = 0;
  std::vector<std::string> areaDirs_;
  std::set<std::string> listings_;  // host paths relative to the root
  std::vector<std::string> magicNames_;
  bool copyLocal_ = false;
  bool secure_ = false;
};

// Everything a run leaves: the exit code, the console, the match table and
// every file of the tree.
std::string runOn(const std::string& root, uint32_t seed, bool plain,
                  const std::function<void()>& alter = nullptr,
                  ResolveObserver* observer = nullptr) {
  std::filesystem::remove_all(root);
  test::makeDirs(root);
  RandomBbs bbs(root, seed);
  bbs.write();
  if (alter) alter();
  std::string out;
  {
    TestEnv env;
    env.mapDrive('C', root);
    env.clock = 900000000;
    env.zone = TestEnv::Zone::Utc;
    env.variables["TEMP"] = "C:\\OUT";
    Session s(env);
    s.observer = observer;
    // An explained run is one that writes nothing.
    if (observer) s.policy.writes = false;
    const ScanOptions options{.indexBlockRecords = seed % 8 == 0 ? kIndexBlockRecords : seed % 8};
    const ScanPhase scan =
        plain ? ScanPhase(test::plainScanFileBase) : [&](Session& session, CopyFiles& copies) {
          return scanFileBase(session.env, session.settings, session.caller, session.requests,
                              session.matches, copies, session.observer, options);
        };
    const std::vector<std::string> args = bbs.arguments();
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int code = runSession(s, int(argv.size()), argv.data(), scan);
    out += "exit " + std::to_string(code) + "\n" + env.console + "\n";
    for (const MatchEntry& m : s.matches)
      out += m.dir.str() + "|" + m.fileName.str() + "|" + std::to_string(m.size) + "|" +
             std::to_string(m.area) + "|" + (m.localCopy ? "L" : "") + (m.isFree ? "F" : "") +
             (m.overLimit ? "O" : "") + "|" + (m.description ? "[" + *m.description + "]" : "-") +
             "|" + m.hostPath + "\n";
    for (const RequestEntry& q : s.requests) out += q.name.str() + (q.found ? " found\n" : "\n");
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out += e.path().string().substr(root.size()) + "\n";
    if (e.is_regular_file()) out += readFile(e.path().string()) + "\n";
  }
  return out;
}

TEST(ScanForms, RandomFileBasesGiveTheSameOutputs) {
  uint32_t seeds = 150;
  if (const char* more = std::getenv("TRQ2_SCAN_SEEDS")) seeds += uint32_t(std::atol(more));
  TempDir tmp;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    const std::string plain = runOn(tmp / "bbs", seed, true);
    const std::string usual = runOn(tmp / "bbs", seed, false);
    ASSERT_EQ(usual, plain) << "seed " << seed;
  }
}

// A request list too long for the automaton's tables (bytes of every kind
// at every place): every request is tried on every record, as in the plain
// form.
TEST(ScanForms, AVeryLongRequestListGivesTheSameOutputs) {
  TempDir tmp;
  const std::string root = tmp / "bbs";
  auto longList = [&] {
    std::string list;
    for (int i = 0; i < 20000; ++i) {
      std::string name;
      for (int k = 0; k < 8; ++k) {
        unsigned char c = static_cast<unsigned char>(1 + (i * 7 + k * 31) % 255);
        if (c == '\n' || c == '\r' || c == 0x1A || c == ' ' || c == '.' || c == '*') c = 'Z';
        name += char(c);
      }
      list += name + (i % 3 == 0 ? ".ZIP" : "") + "\r\n";
      if (i % 1000 == 0) list += "*.*\r\n";
    }
    test::writeFile(root + "/IN/FILES.REQ", list);
    std::string cfg = readFile(root + "/TRQ/TRQ.CFG");
    test::writeFile(root + "/TRQ/TRQ.CFG", cfg + "MAXFREQS=25000\r\nMAXMATCHES=500\r\n");
  };
  for (uint32_t seed : {3u, 11u, 12u}) {
    const std::string plain = runOn(root, seed, true, longList);
    const std::string usual = runOn(root, seed, false, longList);
    ASSERT_EQ(usual, plain) << "seed " << seed;
  }
}

// Every decision told to an observer, one line each.
class RecordingObserver : public ResolveObserver {
 public:
  void magicResolved(const RequestEntry& q, const MagicEntry& m,
                     const std::vector<host::FoundFile>& files, const host::FoundFile* selected,
                     bool passwordRight) override {
    text += "magic " + q.name.str() + " " + m.name.str() + " " + std::to_string(files.size()) +
            " " + (selected ? selected->name : "-") + (passwordRight ? " right\n" : " wrong\n");
  }
  void scanDecided(const ScanStep& st) override {
    if (!st.copyRuleName.empty()) ++copies;
    text += "scan " + st.request.name.str() + " " + std::string(st.fileName) + " " +
            std::to_string(st.area) + " " + std::to_string(int(st.verdict)) + " " +
            std::to_string(st.level) + " " + std::to_string(st.decidedBy) + " " +
            std::string(st.path) + " " + (st.found ? st.found->name : "-") + " " +
            std::to_string(st.matchIndex) + " " + std::string(st.copyRuleName) + "\n";
  }
  void limitDecided(const LimitStep& l) override {
    text += "limit " + std::to_string(l.matchIndex) + " " + std::to_string(int(l.verdict)) + " " +
            std::to_string(l.filesBefore) + " " + std::to_string(l.kilobytesWith) + "\n";
  }
  std::string text;
  size_t copies = 0;  // matches that name the local copy they would get
};

// The observer hears the same decisions from both forms of the scan, and a
// run that writes nothing makes no local copy.
TEST(ScanForms, BothFormsTellTheSameDecisions) {
  TempDir tmp;
  size_t decisions = 0;
  size_t copies = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    RecordingObserver plainHeard;
    RecordingObserver usualHeard;
    const std::string plain = runOn(tmp / "bbs", seed, true, nullptr, &plainHeard);
    const std::string usual = runOn(tmp / "bbs", seed, false, nullptr, &usualHeard);
    ASSERT_EQ(usualHeard.text, plainHeard.text) << "seed " << seed;
    ASSERT_EQ(usual, plain) << "seed " << seed;
    EXPECT_EQ(plain.find("\n/LOCAL/"), std::string::npos) << "seed " << seed;
    decisions += size_t(std::count(plainHeard.text.begin(), plainHeard.text.end(), '\n'));
    copies += plainHeard.copies;
  }
  EXPECT_GT(decisions, 100u);
  EXPECT_GT(copies, 0u);
}

}  // namespace
}  // namespace trq
