// TRQ.CFG: value forms, key matching, comments, warnings, completion of the
// limits, TESSARAN and the program's directory.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "SessionSupport.h"
#include "run/Session.h"
#include "session/Configuration.h"

namespace trq {
namespace {

using test::TempDir;
using test::TestEnv;
using test::writeFile;
using namespace std::string_literals;

// Writes TRQ.CFG texts into a temporary directory, loads them and compares the settings and the
// console warnings with the expected ones. The table tests pass their texts through load(), which
// returns a reference to the one session's settings, so a reference kept from an earlier call
// shows the values of the latest load. Their expected values hold only if loadSettings() starts
// from the defaults again: ADDRESS=fido gives 0:0/0.0 although the case before it ended with
// 3:9/1234.5. The console text, in contrast, piles up in env across loads, so a test that compares
// it exactly has to clear it after a load that warns.
class ConfigurationTest : public ::testing::Test {
 protected:
  // Writes TRQ.CFG into the program's directory and loads the settings.
  const Settings& load(const std::string& config) {
    // The file has to be in place before the load, or the load warns that it is missing and the
    // defaults stay.
    writeFile(dir / "TRQ.CFG", config);
    loadSettings(session.env, programPath(), session.settings, session.programDir);
    return session.settings;
  }
  // Only the directory part matters: TRQ.CFG is looked for beside this path, and no test creates a
  // file trq2.
  std::string programPath() const { return dir / "trq2"; }

  TempDir dir;
  TestEnv env;
  // Built on env, so env must stay declared before it: members are initialised in the order of
  // their declaration and destroyed in reverse.
  Session session{env};
};

// One configuration text and the check to run on the settings it gives. The text is a C string, so
// it cannot carry a NUL; a text with one needs a std::string with a length.
struct ValueCase {
  const char* config;
  std::function<void(const Settings&)> check;
};

// Where a key comes twice in one text the later line wins, and the cases use this to show that a
// value is really written: SRIF=Y followed by SRIF=N must end as false, which the default alone
// would not prove.
TEST_F(ConfigurationTest, EveryKeyInItsValueForm) {
  // The lengths surround the field sizes of 39 characters for the name and 127 for a path: 45 and
  // 130 are too long, 127 fills a path field, and 126 leaves exactly one place for the backslash.
  const std::string long45(45, 'n');
  const std::string dir126(126, 'd');
  const std::string dir127(127, 'd');
  const std::string dir130(130, 'd');
  const std::vector<ValueCase> cases = {
      // text
      {"sysopname=John Doe\n", [](auto& c) { EXPECT_EQ(c.sysopName, "John Doe"); }},
      {"SYSOPNAME=John  ; the local sysop\n", [](auto& c) { EXPECT_EQ(c.sysopName, "John  "); }},
      {"SYSOPNAME= John \n", [](auto& c) { EXPECT_EQ(c.sysopName, " John "); }},
      {"SYSOPNAME=\n", [](auto& c) { EXPECT_EQ(c.sysopName, ""); }},
      {"SYSOPNAME=A\nSYSOPNAME=B\n", [](auto& c) { EXPECT_EQ(c.sysopName, "B"); }},
      {"MAGIC=C:\\TRQ\\MAGIC.LST\n",
       [](auto& c) { EXPECT_EQ(c.magicListPath, "C:\\TRQ\\MAGIC.LST"); }},
      {"LOGFILE=/var/log/trq.log\n", [](auto& c) { EXPECT_EQ(c.logFilePath, "/var/log/trq.log"); }},
      {"Trashcan=C:\\TRQ\\TRASH.LST\n",
       [](auto& c) { EXPECT_EQ(c.trashcanPath, "C:\\TRQ\\TRASH.LST"); }},
      // address: unparsed fields keep their values
      {"ADDRESS=2:240/1234\n",
       [](auto& c) { EXPECT_EQ(addressText(c.localAddress), "2:240/1234.0"); }},
      {"ADDRESS=2:240/1234.5\nADDRESS=3:9\n",
       [](auto& c) { EXPECT_EQ(addressText(c.localAddress), "3:9/1234.5"); }},
      {"ADDRESS=fido\n", [](auto& c) { EXPECT_EQ(addressText(c.localAddress), "0:0/0.0"); }},
      // directory: a backslash appended unless one (or a slash) ends it
      {"TSPATH=D:\\BBS\n", [](auto& c) { EXPECT_EQ(c.bbsDir, "D:\\BBS\\"); }},
      {"TSPATH=D:\\BBS\\\n", [](auto& c) { EXPECT_EQ(c.bbsDir, "D:\\BBS\\"); }},
      {"TSPATH=/srv/bbs/\n", [](auto& c) { EXPECT_EQ(c.bbsDir, "/srv/bbs/"); }},
      {"TSPATH=\n", [](auto& c) { EXPECT_EQ(c.bbsDir, "\\"); }},
      {"COPYLOCAL=\n", [](auto& c) { EXPECT_EQ(c.copyLocalDir, "\\"); }},
      {"COPYLOCAL=C:\\COPY\n", [](auto& c) { EXPECT_EQ(c.copyLocalDir, "C:\\COPY\\"); }},
      {"CCPKTPATH=C:\\CC/\n", [](auto& c) { EXPECT_EQ(c.ccPacketDir, "C:\\CC/"); }},
      // number: atol-like, held within 32 bits
      {"MAXFILES=7\n", [](auto& c) { EXPECT_EQ(c.maxFiles[0], 7); }},
      {"MAXFILES=  +7 files\n", [](auto& c) { EXPECT_EQ(c.maxFiles[0], 7); }},
      {"MAXKB=-5\n", [](auto& c) { EXPECT_EQ(c.maxKB[0], -5); }},
      {"MAXKB=lots\n", [](auto& c) { EXPECT_EQ(c.maxKB[0], 0); }},
      {"MAXKB=99999999999\n", [](auto& c) { EXPECT_EQ(c.maxKB[0], INT32_MAX); }},
      {"MAXKB=-99999999999\n", [](auto& c) { EXPECT_EQ(c.maxKB[0], INT32_MIN); }},
      {"MAXLEVEL=10\n", [](auto& c) { EXPECT_EQ(c.maxLevel[0], 10); }},
      // yes/no
      {"FREEFILES=Yes\n", [](auto& c) { EXPECT_TRUE(c.freeFiles); }},
      {"FREEFILES=y\n", [](auto& c) { EXPECT_TRUE(c.freeFiles); }},
      {"FREEFILES=true\n", [](auto& c) { EXPECT_FALSE(c.freeFiles); }},
      {"FREEFILES=1\n", [](auto& c) { EXPECT_FALSE(c.freeFiles); }},
      {"FREEFILES=\n", [](auto& c) { EXPECT_FALSE(c.freeFiles); }},
      {"FREEFILES= Yes\n", [](auto& c) { EXPECT_FALSE(c.freeFiles); }},
      {"FREEMAGIC=Y\n", [](auto& c) { EXPECT_TRUE(c.freeMagic); }},
      {"CHECKEXTENSION=yes\n", [](auto& c) { EXPECT_TRUE(c.checkExtension); }},
      {"SENDDUPENAME=Y\n", [](auto& c) { EXPECT_TRUE(c.sendDupeName); }},
      {"UPDATECOUNTERS=Y\n", [](auto& c) { EXPECT_TRUE(c.updateCounters); }},
      {"PREPENDPLUS=No\n", [](auto& c) { EXPECT_FALSE(c.prependPlus); }},
      {"SAMEFILE=Y\n", [](auto& c) { EXPECT_TRUE(c.sameFile); }},
      {"SRIF=yes\n", [](auto& c) { EXPECT_TRUE(c.srifMode); }},
      {"AVOIDMULTI=Y\n", [](auto& c) { EXPECT_TRUE(c.avoidMulti); }},
      {"SRIF=Y\nSRIF=N\n", [](auto& c) { EXPECT_FALSE(c.srifMode); }},
      // character
      {"KEEPCHAR=*#\n", [](auto& c) { EXPECT_EQ(c.keepChar, '*'); }},
      {"ERASECHAR=^\n", [](auto& c) { EXPECT_EQ(c.eraseChar, '^'); }},
      {"KEEPCHAR=\n", [](auto& c) { EXPECT_EQ(c.keepChar, '\0'); }},
      // report
      {"REPORT=Errors\n", [](auto& c) { EXPECT_EQ(c.reportMode, ReportMode::ReportOnErrors); }},
      {"REPORT=never\n", [](auto& c) { EXPECT_EQ(c.reportMode, ReportMode::ReportNever); }},
      {"REPORT=yes\n", [](auto& c) { EXPECT_EQ(c.reportMode, ReportMode::ReportAlways); }},
      {"REPORT=N\nREPORT=\n", [](auto& c) { EXPECT_EQ(c.reportMode, ReportMode::ReportAlways); }},
      // capacities: at least 1
      {"MAXFREQS=0\n", [](auto& c) { EXPECT_EQ(c.maxFreqs, 1); }},
      {"MAXMATCHES=abc\n", [](auto& c) { EXPECT_EQ(c.maxMatches, 1); }},
      {"MAXMAGICS=-3\n", [](auto& c) { EXPECT_EQ(c.maxMagics, 1); }},
      {"MAXFREQS=2000000000\n", [](auto& c) { EXPECT_EQ(c.maxFreqs, 2000000000); }},
      {"MAXMAGICS=12\n", [](auto& c) { EXPECT_EQ(c.maxMagics, 12); }},
  };
  for (const ValueCase& k : cases) {
    SCOPED_TRACE(k.config);
    k.check(load(k.config));
    // A known key never warns, however odd its value: MAXKB=lots silently gives 0.
    EXPECT_EQ(env.console, "");
    // Keeps an unexpected warning from making the cases after it fail as well.
    env.console.clear();
  }

  // Values longer than their fields are cut; a full directory loses its last
  // character to the backslash.
  const Settings& c = load("SYSOPNAME=" + long45 + "\nTSPATH=" + dir127 + "\nCOPYLOCAL=" + dir130 +
                           "\nCCPKTPATH=" + dir126 + "\nLOGFILE=" + dir130 + "\n");
  EXPECT_EQ(c.sysopName, long45.substr(0, 39));
  // 127 characters would fit as plain text, but the field must also hold the separator, so 126 of
  // them stay and the backslash takes the last place.
  EXPECT_EQ(c.bbsDir, dir126 + "\\");
  EXPECT_EQ(c.copyLocalDir, dir126 + "\\");
  // 126 characters and the backslash make exactly 127, so nothing is lost here.
  EXPECT_EQ(c.ccPacketDir, dir126 + "\\");
  // A file path gets no separator and may use all 127 places.
  EXPECT_EQ(c.logFilePath, dir130.substr(0, 127));
}

TEST_F(ConfigurationTest, DefaultsWhenNothingIsConfigured) {
  // The file exists and holds one comment, so the defaults are tested apart from the warning about
  // a missing file.
  const Settings& c = load("; nothing but a comment\n");
  EXPECT_EQ(c.sysopName, "Sysop");
  EXPECT_EQ(addressText(c.localAddress), "0:0/0.0");
  EXPECT_EQ(c.bbsDir, "C:\\TS\\");
  EXPECT_TRUE(c.magicListPath.empty());
  EXPECT_TRUE(c.logFilePath.empty());
  EXPECT_TRUE(c.trashcanPath.empty());
  EXPECT_TRUE(c.copyLocalDir.empty());
  EXPECT_TRUE(c.ccPacketDir.empty());
  EXPECT_FALSE(c.freeFiles || c.freeMagic || c.checkExtension || c.sendDupeName ||
               c.updateCounters || c.sameFile || c.srifMode || c.avoidMulti);
  // The one yes/no setting that is on by default, which is why it is left out of the joint check
  // above.
  EXPECT_TRUE(c.prependPlus);
  EXPECT_EQ(c.keepChar, '+');
  EXPECT_EQ(c.eraseChar, '-');
  EXPECT_EQ(c.reportMode, ReportMode::ReportAlways);
  EXPECT_EQ(c.maxFreqs, 256);
  EXPECT_EQ(c.maxMatches, 256);
  EXPECT_EQ(c.maxMagics, 256);
  EXPECT_EQ(env.console, "");
}

// The value -1 stands for a limit that is not set. Completion turns it into 0 for files and
// kilobytes and into 32767 for levels, and an unset secure limit takes the plain one.
TEST_F(ConfigurationTest, LimitsAreCompleted) {
  using Limits = std::array<int32_t, 3>;
  struct Case {
    const char* config;
    // Index 0 is the plain limit and index 1 the one of the _SECURE key. Index 2 has no key in
    // these texts: for files and kilobytes it stays -1, for levels it follows index 0.
    Limits files, kb, level;
  };
  // Only -1 is replaced, so MAXFILES=-7 stays -7 and is passed on to the secure limit. An explicit
  // MAXFILES_SECURE=0 is a set value and stays 0 beside MAXFILES=4. Nothing flows back from secure
  // to plain: MAXLEVEL_SECURE=20 leaves index 0 at 32767.
  const Case cases[] = {
      {"", {0, 0, -1}, {0, 0, -1}, {32767, 32767, 32767}},
      {"MAXFILES=5\n", {5, 5, -1}, {0, 0, -1}, {32767, 32767, 32767}},
      {"MAXFILES=-1\n", {0, 0, -1}, {0, 0, -1}, {32767, 32767, 32767}},
      {"MAXLEVEL=10\n", {0, 0, -1}, {0, 0, -1}, {10, 10, 10}},
      {"MAXLEVEL_SECURE=20\n", {0, 0, -1}, {0, 0, -1}, {32767, 20, 32767}},
      {"MAXLEVEL=10\nMAXLEVEL_SECURE=-1\n", {0, 0, -1}, {0, 0, -1}, {10, 10, 10}},
      {"MAXKB=100\nMAXKB_SECURE=200\n", {0, 0, -1}, {100, 200, -1}, {32767, 32767, 32767}},
      {"MAXFILES_SECURE=3\n", {0, 3, -1}, {0, 0, -1}, {32767, 32767, 32767}},
      {"MAXFILES_SECURE=0\nMAXFILES=4\n", {4, 0, -1}, {0, 0, -1}, {32767, 32767, 32767}},
      {"MAXFILES=-7\n", {-7, -7, -1}, {0, 0, -1}, {32767, 32767, 32767}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.config);
    const Settings& c = load(k.config);
    EXPECT_EQ(c.maxFiles, k.files);
    EXPECT_EQ(c.maxKB, k.kb);
    EXPECT_EQ(c.maxLevel, k.level);
  }
}

// A key must start in the first column and includes its '=', so a leading blank, a blank before
// the '=' or a longer name makes the line unknown.
TEST_F(ConfigurationTest, KeyMatchingCommentsAndWarnings) {
  struct Case {
    std::string config;
    std::string console;
  };
  const std::string w = "Warning: ignoring unknown keyword in TRQ.CFG: ";
  // The line is cut at the ';' before it is judged, and the warning shows what is left: "FOO=bar ;
  // what" is told as "FOO=bar " with its blank. A line with nothing left is skipped silently, but
  // three blanks before a ';' are left over and do warn. The last case has an unknown key and
  // still gives no warning, because a line without its line feed is not read.
  const std::vector<Case> cases = {
      {"; a comment\n", ""},
      {"\n\n", ""},
      {";\n", ""},
      {"SYSOPNAME=Jo;hn\n", ""},
      {" SYSOPNAME=John\n", w + " SYSOPNAME=John\n"},
      {"SYSOPNAME =John\n", w + "SYSOPNAME =John\n"},
      {"SYSOPNAME= =John\n", ""},
      {"   \n", w + "   \n"},
      {"   ; indented comment\n", w + "   \n"},
      {"FOO=bar ; what\n", w + "FOO=bar \n"},
      {"SYSOPNAME\n", w + "SYSOPNAME\n"},
      {"MAXFILE=3\n", w + "MAXFILE=3\n"},
      {"MAXFILES_SECURE_X=3\n", w + "MAXFILES_SECURE_X=3\n"},
      {"\tSRIF=Y\n", w + "\tSRIF=Y\n"},
      {"A\nB\n", w + "A\n" + w + "B\n"},
      {"LAST=no line feed", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.config);
    env.console.clear();
    load(k.config);
    EXPECT_EQ(env.console, k.console);
  }
  // Only the line up to the ';' is the value; a key as the value is not a key.
  EXPECT_EQ(load("SYSOPNAME=Jo;hn\n").sysopName, "Jo");
  // The first '=' ends the key; the second belongs to the value, and so does the blank before it.
  EXPECT_EQ(load("SYSOPNAME= =John\n").sysopName, " =John");
}

// The lines that set keys are told with the value as written, and the value
// in force of every key is shown in its form, in the order of the keys.
TEST_F(ConfigurationTest, KeyLinesAndValuesInForce) {
  // Written by hand instead of through load(), which would not pass on the callback.
  writeFile(dir / "TRQ.CFG",
            "sysopname=Jo  ; trailing spaces stay\nFREEFILES=true\nMAXFILES=5x\nUNKNOWN=1\n"
            "COPYLOCAL=C:\\LOCAL\nKEEPCHAR=\nREPORT=e\nADDRESS=2:5020/1\nMAXFILES=6\n");
  std::vector<std::string> seen;
  // The callback gets the lines with a known key in file order, repeated keys included, so
  // MAXFILES= comes twice and UNKNOWN=1 not at all. The key is given in its table spelling, even
  // for sysopname=, and the value before conversion, such as "5x".
  loadSettings(session.env, programPath(), session.settings, session.programDir,
               [&](std::string_view key, std::string_view value) {
                 // Copies the texts, because a string_view does not own the characters it shows
                 // and the list is compared after the load.
                 seen.push_back(std::string(key) + "|" + std::string(value));
               });
  EXPECT_EQ(seen, (std::vector<std::string>{"SYSOPNAME=|Jo  ", "FREEFILES=|true", "MAXFILES=|5x",
                                            "COPYLOCAL=|C:\\LOCAL", "KEEPCHAR=|", "REPORT=|e",
                                            "ADDRESS=|2:5020/1", "MAXFILES=|6"}));
  std::vector<std::string> shown;
  for (const SettingInForce& v : settingsInForce(session.settings))
    shown.push_back(std::string(v.key) + v.value);
  // These are the values after conversion and completion: MAXFILES_SECURE shows the 6 taken from
  // MAXFILES, COPYLOCAL has gained its backslash, FREEFILES=true has become N, REPORT=e is written
  // out as ERRORS, and the NUL in KEEPCHAR is shown as nothing.
  EXPECT_EQ(shown, (std::vector<std::string>{"SYSOPNAME=Jo  ",
                                             "ADDRESS=2:5020/1.0",
                                             "MAGIC=",
                                             "TSPATH=C:\\TS\\",
                                             "LOGFILE=",
                                             "TRASHCAN=",
                                             "MAXFILES=6",
                                             "MAXKB=0",
                                             "MAXLEVEL=32767",
                                             "MAXFILES_SECURE=6",
                                             "MAXKB_SECURE=0",
                                             "MAXLEVEL_SECURE=32767",
                                             "FREEFILES=N",
                                             "FREEMAGIC=N",
                                             "CHECKEXTENSION=N",
                                             "SENDDUPENAME=N",
                                             "COPYLOCAL=C:\\LOCAL\\",
                                             "CCPKTPATH=",
                                             "UPDATECOUNTERS=N",
                                             "PREPENDPLUS=Y",
                                             "KEEPCHAR=",
                                             "ERASECHAR=-",
                                             "SAMEFILE=N",
                                             "REPORT=ERRORS",
                                             "SRIF=N",
                                             "AVOIDMULTI=N",
                                             "MAXFREQS=256",
                                             "MAXMATCHES=256",
                                             "MAXMAGICS=256"}));
  session.settings.reportMode = ReportMode::ReportNever;
  // Index 23 is the place of REPORT= in the list above, counted from 0; a key added before it
  // moves this index.
  EXPECT_EQ(settingsInForce(session.settings)[23].value, "NEVER");
}

TEST_F(ConfigurationTest, TextFileRules) {
  // Carriage returns dropped, Ctrl-Z ends the file, the last line needs its line feed.
  const Settings& c = load("SYSOPNAME=John Doe\r\nKEEPCHAR=#\r\nSRIF=Y");
  // A carriage return that stayed would show here as a tenth character.
  EXPECT_EQ(c.sysopName, "John Doe");
  EXPECT_EQ(c.keepChar, '#');
  // SRIF=Y is the last line and has no line feed, so it is dropped and the default remains.
  EXPECT_FALSE(c.srifMode);
  // The line before the Ctrl-Z has its line feed and counts; SAMEFILE=Y behind it must not be
  // seen.
  EXPECT_TRUE(load("SRIF=Y\n\x1A"
                   "SAMEFILE=Y\n")
                  .srifMode);
  EXPECT_FALSE(session.settings.sameFile);
}

TEST_F(ConfigurationTest, BadInputNeverOverruns) {
  // A NUL ends the text of its line.
  const Settings& c = load("SYSOPNAME=Jo\0hn\nKEEPCHAR=\0\n"s);
  EXPECT_EQ(c.sysopName, "Jo");
  // The NUL leaves an empty value, which still sets the key, as the default would be '+'.
  EXPECT_EQ(c.keepChar, '\0');
  // The "hn" after the NUL is dropped with its line and not read as a line of its own, which would
  // warn.
  EXPECT_EQ(env.console, "");

  // A 100 kB line comes in pieces of 2,047 characters: the first piece sets
  // the key, every further piece is an unknown line, and the line after it
  // is read as usual.
  env.console.clear();
  const std::string huge = "SYSOPNAME=" + std::string(100000, 'x');
  load(huge + "\nKEEPCHAR=#\n");
  EXPECT_EQ(session.settings.sysopName, std::string(39, 'x'));
  EXPECT_EQ(session.settings.keepChar, '#');
  size_t warnings = 0;
  // Searching on from p + 1 finds the next warning without finding the same one again.
  for (size_t p = env.console.find("Warning:"); p != std::string::npos;
       p = env.console.find("Warning:", p + 1))
    ++warnings;
  // Rounds up to the number of pieces and takes off the first, which sets the key: 10 + 100,000
  // characters make 49 pieces, the last with 1,754 characters, so 48 warnings.
  EXPECT_EQ(warnings, (huge.size() + 2046) / 2047 - 1);

  // Binary garbage: warnings, no crash, the settings stay sane.
  std::string garbage;
  for (int i = 0; i < 5000; ++i) {
    // 7919 is odd, so 256 steps in a row give every byte value once; 5,000 steps bring each at
    // least 19 times, line feeds, NULs and semicolons included. The sequence is fixed, so a
    // failure can be repeated.
    char b = char((i * 7919 + 13) % 256);
    garbage += b == '\x1A' ? '\x1B' : b;  // a Ctrl-Z would end the file
  }
  env.console.clear();
  // The line feed in front closes the last line of the garbage; without it the key would not stand
  // in the first column.
  load(garbage + "\nMAXFREQS=3\n");
  EXPECT_EQ(session.settings.maxFreqs, 3);
  EXPECT_NE(env.console.find("Warning: ignoring unknown keyword in TRQ.CFG: "), std::string::npos);
}

// Every numeric key with numbers beyond both ends of 32 bits: held at the
// nearest end; the capacities never below 1.
TEST_F(ConfigurationTest, NegativeAndHugeNumbersInEveryNumericKey) {
  // A numeric key, the way to read its field, and which of the two expected numbers in Value
  // applies to it.
  struct Key {
    const char* key;
    std::function<int32_t(const Settings&)> field;
    bool capacity;
  };
  const std::vector<Key> keys = {
      {"MAXFILES=", [](auto& c) { return c.maxFiles[0]; }, false},
      {"MAXKB=", [](auto& c) { return c.maxKB[0]; }, false},
      {"MAXLEVEL=", [](auto& c) { return c.maxLevel[0]; }, false},
      {"MAXFILES_SECURE=", [](auto& c) { return c.maxFiles[1]; }, false},
      {"MAXKB_SECURE=", [](auto& c) { return c.maxKB[1]; }, false},
      {"MAXLEVEL_SECURE=", [](auto& c) { return c.maxLevel[1]; }, false},
      {"MAXFREQS=", [](auto& c) { return c.maxFreqs; }, true},
      {"MAXMATCHES=", [](auto& c) { return c.maxMatches; }, true},
      {"MAXMAGICS=", [](auto& c) { return c.maxMagics; }, true},
  };
  struct Value {
    const char* text;
    int32_t number;    // a limit's value
    int32_t capacity;  // a capacity's value
  };
  // The pairs sit on the last number that fits and the first that does not. The numbers of 20
  // digits exceed 64 bits too, so holding the value only after a 64-bit conversion would not be
  // enough. There is no -1, since completion would replace it in a limit.
  const std::vector<Value> values = {
      {"-2147483648", INT32_MIN, 1},
      {"-2147483649", INT32_MIN, 1},
      {"-99999999999999999999", INT32_MIN, 1},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", INT32_MAX, INT32_MAX},
      {"99999999999999999999", INT32_MAX, INT32_MAX},
      {"1", 1, 1},
      {"2000000000", 2000000000, 2000000000},
  };
  for (const Key& k : keys) {
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(k.key) + v.text);
      EXPECT_EQ(k.field(load(std::string(k.key) + v.text + "\n")),
                k.capacity ? v.capacity : v.number);
      EXPECT_EQ(env.console, "");
    }
  }
}

// Every text and directory key at its capacity and one beyond it: cut, and a
// directory keeps room for its backslash.
TEST_F(ConfigurationTest, TextsAtTheirCapacityAndOneBeyond) {
  // The capacity counts the characters a field can hold; for a directory this includes the closing
  // separator.
  struct Key {
    const char* key;
    std::function<std::string(const Settings&)> field;
    size_t capacity;
    bool directory;
  };
  const std::vector<Key> keys = {
      {"SYSOPNAME=", [](auto& c) { return c.sysopName.str(); }, 39, false},
      {"MAGIC=", [](auto& c) { return c.magicListPath.str(); }, 127, false},
      {"LOGFILE=", [](auto& c) { return c.logFilePath.str(); }, 127, false},
      {"TRASHCAN=", [](auto& c) { return c.trashcanPath.str(); }, 127, false},
      {"TSPATH=", [](auto& c) { return c.bbsDir.str(); }, 127, true},
      {"COPYLOCAL=", [](auto& c) { return c.copyLocalDir.str(); }, 127, true},
      {"CCPKTPATH=", [](auto& c) { return c.ccPacketDir.str(); }, 127, true},
  };
  for (const Key& k : keys) {
    for (size_t n : {k.capacity, k.capacity + 1}) {
      SCOPED_TRACE(std::string(k.key) + std::to_string(n));
      const std::string value(n, 'v');
      // A path of 127 and one of 128 characters both become 126 and the backslash as a directory.
      // A plain text of 127 stays whole, and one of 128 loses its last character.
      const std::string expected =
          k.directory ? value.substr(0, k.capacity - 1) + "\\" : value.substr(0, k.capacity);
      EXPECT_EQ(k.field(load(std::string(k.key) + value + "\n")), expected);
      // Ending in its separator, a directory of its capacity is kept whole.
      if (k.directory && n == k.capacity) {
        // 126 characters and the slash fill the field exactly; as the value already ends in a
        // separator, none is added and nothing has to give way.
        EXPECT_EQ(k.field(load(std::string(k.key) + value.substr(1) + "/\n")),
                  value.substr(1) + "/");
      }
    }
  }
}

// Lines of 2,046, 2,047 and 2,048 characters and a Ctrl-Z inside a line: a
// line of up to 2,047 characters is one line; the 2,048th character is read
// as a line of its own; a Ctrl-Z ends the file in the middle of its line,
// which is then not read.
TEST_F(ConfigurationTest, LongLinesAndCtrlZInsideALine) {
  for (size_t n : {size_t{2046}, size_t{2047}, size_t{2048}}) {
    SCOPED_TRACE(n);
    env.console.clear();
    // The key takes 10 characters and the Z one, so n - 11 fill characters make a line of exactly
    // n. The Z marks the last character: with n = 2048 it alone falls into the next piece and
    // shows up in the warning.
    const std::string line = "SYSOPNAME=" + std::string(n - 11, 'n') + "Z";
    const Settings& c = load(line + "\nKEEPCHAR=#\n");
    EXPECT_EQ(c.sysopName, std::string(39, 'n'));
    // The line after the long one must still be read from its start, whatever the split before it.
    EXPECT_EQ(c.keepChar, '#');
    EXPECT_EQ(env.console, n == 2048 ? "Warning: ignoring unknown keyword in TRQ.CFG: Z\n" : "");
  }
  // The round with 2,048 characters has left its warning here.
  env.console.clear();
  const Settings& c = load("SRIF=Y\nSYSOPNAME=Jo\x1Ahn\nKEEPCHAR=#\n");
  EXPECT_TRUE(c.srifMode);
  // The name keeps its default and not "Jo": the line broken off by the Ctrl-Z is dropped whole.
  EXPECT_EQ(c.sysopName, "Sysop");
  EXPECT_EQ(c.keepChar, '+');
  EXPECT_EQ(env.console, "");
}

TEST_F(ConfigurationTest, MissingFileWarnsWithItsPathAndKeepsDefaults) {
  // Called directly, because load() would create the file that has to be missing here.
  loadSettings(session.env, programPath(), session.settings, session.programDir);
  EXPECT_EQ(env.console, "Warning: configuration file " + dir.path() + "/TRQ.CFG not found\n");
  EXPECT_EQ(session.settings.bbsDir, "C:\\TS\\");
  // The limits are completed without a file too, so the secure level is 32767 and not the -1 of an
  // unset limit.
  EXPECT_EQ(session.settings.maxLevel[1], 32767);
}

TEST_F(ConfigurationTest, TessaranNamesTheBbsDirectory) {
  struct Case {
    // No value means that the variable does not exist, which is a different input from an empty
    // text, though both lead to the default directory.
    std::optional<std::string> tessaran;
    std::string config;
    std::string bbsDir;
  };
  // The drive takes 3 characters, so 112 and 113 more give 115 and 116. A value of 115 is the
  // longest that is accepted; a longer one is ignored as a whole and not cut, so the default
  // directory applies. TSPATH in the file goes before the variable in either case.
  const std::string v115 = "D:\\" + std::string(112, 'b');
  const std::string v116 = "D:\\" + std::string(113, 'b');
  const std::vector<Case> cases = {
      {std::nullopt, "", "C:\\TS\\"},
      {"D:\\TESSARAN", "", "D:\\TESSARAN\\"},
      {"D:\\TESSARAN/", "", "D:\\TESSARAN/"},
      {"D:\\TESSARAN", "TSPATH=E:\\BBS\n", "E:\\BBS\\"},
      {v115, "", v115 + "\\"},
      {v116, "", "C:\\TS\\"},
      {v116, "TSPATH=E:\\BBS\n", "E:\\BBS\\"},
      {"", "", "C:\\TS\\"},  // an empty variable counts as not set
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tessaran.value_or("(unset)"));
    // The variables outlast a load, so the one of the case before must go, or the unset case would
    // not be unset.
    env.variables.clear();
    if (k.tessaran) env.variables["TESSARAN"] = *k.tessaran;
    EXPECT_EQ(load(k.config).bbsDir, k.bbsDir);
  }
}

TEST(ProgramDir, ArgumentZeroUpToItsLastSeparator) {
  struct Case {
    const char* argument0;
    const char* dir;
  };
  // Slash and backslash both count and the later one wins, whichever kind it is. The separator
  // stays in the result. The colon of a drive is no separator, so C:TRQ2.EXE gives an empty
  // directory.
  const Case cases[] = {
      {"/opt/trq/trq2", "/opt/trq/"},
      {"C:\\TRQ\\TRQ2.EXE", "C:\\TRQ\\"},
      {"trq2", ""},
      {"", ""},
      {"C:TRQ2.EXE", ""},
      {"a/b\\c", "a/b\\"},
      {"a\\b/c", "a\\b/"},
      {"/trq2", "/"},
      {"./trq2", "./"},
      {"dir/", "dir/"},
  };
  for (const Case& k : cases) EXPECT_EQ(programDirOf(k.argument0), k.dir) << k.argument0;
}

TEST_F(ConfigurationTest, LongProgramDirectoryStillFindsItsConfiguration) {
  // Longer than a path field of 127 characters: TRQ.CFG is still the one beside the program,
  // and the warning names the whole path when it is missing.
  const std::string deep = dir / std::string(130, 'p');
  // The directory name alone has 130 characters, so a path held in a 127-character field would
  // lead to another place, and the warning would replace the name Deep.
  writeFile(deep + "/TRQ.CFG", "SYSOPNAME=Deep\n");
  loadSettings(session.env, deep + "/trq2", session.settings, session.programDir);
  EXPECT_EQ(session.settings.sysopName, "Deep");
  EXPECT_EQ(env.console, "");

  const std::string missing = dir / std::string(300, 'q');
  // This directory is never created. The console was still empty after the first load, so the
  // whole text can be compared.
  loadSettings(session.env, missing + "/trq2", session.settings, session.programDir);
  EXPECT_EQ(env.console, "Warning: configuration file " + missing + "/TRQ.CFG not found\n");
}

}  // namespace
}  // namespace trq
