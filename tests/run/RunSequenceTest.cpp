// The frame of a run: the banner, the argument test, the table allocation and
// the session time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionSupport.h"
#include "host/Env.h"
#include "run/RunSequence.h"
#include "session/Session.h"

namespace trq {
namespace {

using test::ProcessExit;
using test::TestEnv;

TEST(Banner, BoxInCp437OrUtf8) {
  TestEnv env;
  Session s(env);
  printBanner(s);
  EXPECT_EQ(env.console, test::bannerCp437());

  TestEnv utf8;
  utf8.utf8Console = true;
  Session u(utf8);
  printBanner(u);
  EXPECT_EQ(utf8.console, test::bannerUtf8());
}

TEST(ArgumentTest, CountFitsTheMode) {
  const std::string usage =
      "Mode     Command line syntax\n"
      "cmd      TRQ2 <infile> <outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
      "cmd (SF) TRQ2 <in & outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
      "SRIF     TRQ2 <full path and filename of SRIF-file>\n"
      "\nSee TRQ.DOC for the correct setup with your mailer.\n";
  const std::string srifLine = "TRQ is operating in SRIF mode.\n\n";
  const std::string cmdLine = "TRQ is operating in command line mode.\n\n";
  struct Case {
    bool srif = false;      // SRIF=
    bool sameFile = false;  // SAMEFILE=
    int count = 0;          // arguments after argument 0
    bool fits = false;
  };
  const Case cases[] = {
      {.srif = true, .count = 1, .fits = true},
      {.srif = true, .count = 0, .fits = false},
      {.srif = true, .count = 2, .fits = false},
      {.srif = true, .sameFile = true, .count = 1, .fits = true},
      {.srif = true, .sameFile = true, .count = 4, .fits = false},
      {.count = 5, .fits = true},
      {.count = 4, .fits = false},
      {.count = 6, .fits = false},
      {.sameFile = true, .count = 4, .fits = true},
      {.sameFile = true, .count = 5, .fits = false},
      {.count = 0, .fits = false},
      {.count = -1, .fits = false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.srif << k.sameFile << k.count);
    TestEnv env;
    Session s(env);
    s.settings.srifMode = k.srif;
    s.settings.sameFile = k.sameFile;
    EXPECT_EQ(checkArguments(s, k.count), k.fits);
    EXPECT_EQ(env.console, (k.srif ? srifLine : cmdLine) + (k.fits ? "" : usage));
  }
}

TEST(AllocateTables, AllocatedOrCodeThree) {
  struct Case {
    int32_t freqs, matches, magics;
    bool ok;
  };
  const Case cases[] = {
      {256, 256, 256, true},         {1, 1, 1, true},
      {2000000000, 256, 256, false}, {256, 2000000000, 256, false},
      {256, 256, 2000000000, false}, {INT32_MAX, INT32_MAX, INT32_MAX, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.freqs << " " << k.matches << " " << k.magics);
    TestEnv e;
    Session t(e);
    t.settings.maxFreqs = k.freqs;
    t.settings.maxMatches = k.matches;
    t.settings.maxMagics = k.magics;
    int code = -1;
    try {
      allocateTables(t);
    } catch (const ProcessExit& x) {
      code = x.code;
    }
    if (k.ok) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(t.requests.capacity(), size_t(k.freqs));
      EXPECT_EQ(t.matches.capacity(), size_t(k.matches));
      EXPECT_EQ(t.magics.capacity(), size_t(k.magics));
      EXPECT_EQ(e.console, "");
    } else {
      EXPECT_EQ(code, 3);
      EXPECT_EQ(e.console,
                "*** Error: not enough memory; turn swapping on! ***\n\n[Delaying 2 seconds]\n");
    }
  }
}

TEST(SessionTime, TakenFromTheLocalClock) {
  TestEnv env;
  env.brokenDown = host::LocalTime{5, 2, 1997, 14, 3, 9};
  env.clock = 857570589u;
  Session s(env);
  takeSessionTime(s);
  ASSERT_FALSE(env.localTimesAsked.empty());
  EXPECT_EQ(env.localTimesAsked.back(), 857570589u);
  EXPECT_EQ(s.sessionTime.day, 5);
  EXPECT_EQ(s.sessionTime.month, 2);
  EXPECT_EQ(s.sessionTime.year, 1997);
  EXPECT_EQ(s.sessionTime.second, 9);
}

}  // namespace
}  // namespace trq
