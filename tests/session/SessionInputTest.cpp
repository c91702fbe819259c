// The session input: SRIF keywords and their rules, the command-line
// positions, quotes, underscores, the first name and the class line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionSupport.h"
#include "output/ActivityLog.h"
#include "run/RunSequence.h"
#include "run/Session.h"
#include "session/SessionInput.h"

namespace trq {
namespace {

using test::TempDir;
using test::TestEnv;
using test::writeFile;
using namespace std::string_literals;

// What a test expects of the session's caller. The defaults are what a session holds when its
// input sets nothing, so {} in a table says that the input had no effect.
struct Caller {
  std::string name = "Sysop";
  // The name up to its first space that has something before it: "John Doe" gives "John", but "
  // John Doe" gives " John".
  std::string firstName = "Sysop";
  // As addressText writes it, with all four numbers, so an input of 2:5/6 is expected as 2:5/6.0.
  std::string address = "0:0/0.0";
  CallerClass callerClass = CallerClass::Unsecure;
  std::string requestList;
  std::string responseList;
};

// Compares each field by itself, so that a failure shows which one is wrong. The class is compared
// as an int to give readable numbers in the message.
void expectCaller(const Session& s, const Caller& c) {
  EXPECT_EQ(s.caller.name, c.name);
  EXPECT_EQ(s.caller.firstName, c.firstName);
  EXPECT_EQ(addressText(s.caller.address), c.address);
  EXPECT_EQ(int(s.caller.callerClass), int(c.callerClass));
  EXPECT_EQ(s.caller.requestListPath, c.requestList);
  EXPECT_EQ(s.caller.responseListPath, c.responseList);
}

// The whole console output of a successful read, blank line included.
const char* classLine(CallerClass c) {
  return c == CallerClass::Secure ? "Secure session\n\n" : "Unsecure session\n\n";
}

TEST(SrifInput, KeywordsAndTheirRules) {
  using C = CallerClass;
  struct Case {
    const char* name;
    std::string srif;
    Caller caller;
  };
  // Both are longer than the session keeps: 39 characters of a name and 127 of a path.
  const std::string long50(50, 'L'), path130 = "/" + std::string(129, 'p');
  // Lines come in pieces of at most 2,047 characters. "Sysop " and 2,041 letters fill the first
  // piece, so a "RequestList" right after them starts a piece of its own, which must not count as
  // a keyword line. AKA numbers are taken until the zone is not 0: "0:9/1.4" and then "2:5" give
  // 2:5/1.4, as the second sets only zone and net. Numbers keep their low 16 bits: 70000 - 65536 =
  // 4464, and -1 becomes 65535.
  const std::vector<Case> cases = {
      {"a whole file",
       "Sysop John Doe\nAKA 2:5/6.7@fidonet\nRemoteStatus PROTECTED\n"
       "RequestList /in/1.req\nResponseList /out/1.rsp\nSystem Somewhere BBS\n",
       {"John Doe", "John", "2:5/6.7", C::Secure, "/in/1.req", "/out/1.rsp"}},
      {"keywords in any case",
       "sysop jane\nremotestatus protected\nrequestlist R\n",
       {"jane", "jane", "0:0/0.0", C::Secure, "R", ""}},
      {"keyword with a colon", "Sysop: John\nAKA: 2:5/6\n", {}},
      {"tab does not separate", "Sysop\tJohn\n", {}},
      {"line without a space", "Sysop\nRemoteStatus\n", {}},
      {"spaces after the keyword skipped, trailing kept",
       "Sysop    John  \n",
       {"John  ", "John", "0:0/0.0", C::Unsecure, "", ""}},
      {"keyword and nothing else", "Sysop \n", {"", "", "0:0/0.0", C::Unsecure, "", ""}},
      {"the first AKA with a zone wins",
       "AKA 2:5/6@fidonet\nAKA 3:7/8.9\n",
       {"Sysop", "Sysop", "2:5/6.0", C::Unsecure, "", ""}},
      {"a zone-0 AKA gives way",
       "AKA 0:0/0\nAKA 2:5/6\n",
       {"Sysop", "Sysop", "2:5/6.0", C::Unsecure, "", ""}},
      {"a half AKA is completed by the next",
       "AKA 0:9/1.4\nAKA 2:5\n",
       {"Sysop", "Sysop", "2:5/1.4", C::Unsecure, "", ""}},
      {"UNPROTECTED", "RemoteStatus UNPROTECTED\n", {}},
      {"PROTECTED and a space", "RemoteStatus PROTECTED \n", {}},
      {"later status overwrites", "RemoteStatus PROTECTED\nRemoteStatus NONE\n", {}},
      {"later values overwrite",
       "Sysop A\nSysop B C\nRequestList x\nRequestList y\nResponseList u\nResponseList v\n",
       {"B C", "B", "0:0/0.0", C::Unsecure, "y", "v"}},
      {"quotes and underscores",
       "Sysop \"Joe_Q_Public\"\n",
       {"\"Joe Q Public\"", "\"Joe", "0:0/0.0", C::Unsecure, "", ""}},
      {"values are cut",
       "Sysop " + long50 + "\nRequestList " + path130 + "\n",
       {long50.substr(0, 39), long50.substr(0, 39), "0:0/0.0", C::Unsecure, path130.substr(0, 127),
        ""}},
      {"CR LF and a last line without LF",
       "Sysop John\r\nRemoteStatus PROTECTED",
       {"John", "John", "0:0/0.0", C::Unsecure, "", ""}},
      {"NUL bytes",
       "Sysop Jo\0hn\nAKA 2:\0005/6\nSysop\0 X\n"s,
       {"Jo", "Jo", "2:0/0.0", C::Unsecure, "", ""}},
      {"a 100 kB line",
       "Sysop " + std::string(100000, 'z') + "\nRequestList R\n",
       {std::string(39, 'z'), std::string(39, 'z'), "0:0/0.0", C::Unsecure, "R", ""}},
      {"the rest of an over-long line is no keyword line",
       "RequestList R\nSysop " + std::string(2041, 'z') + "RequestList /etc/passwd\n",
       {std::string(39, 'z'), std::string(39, 'z'), "0:0/0.0", C::Unsecure, "R", ""}},
      {"empty file", "", {}},
      {"values at their capacity plus one",
       "Sysop " + std::string(40, 's') + "\nRequestList " + std::string(128, 'q') +
           "\nResponseList " + std::string(128, 'r') + "\n",
       {std::string(39, 's'), std::string(39, 's'), "0:0/0.0", C::Unsecure, std::string(127, 'q'),
        std::string(127, 'r')}},
      {"a line of 2,046 characters",
       "Sysop " + std::string(2040, 'a') + "\nRemoteStatus PROTECTED\n",
       {std::string(39, 'a'), std::string(39, 'a'), "0:0/0.0", C::Secure, "", ""}},
      {"a line of 2,047 characters",
       "Sysop " + std::string(2041, 'b') + "\nRemoteStatus PROTECTED\n",
       {std::string(39, 'b'), std::string(39, 'b'), "0:0/0.0", C::Secure, "", ""}},
      {"a line of 2,048 characters: its last one is no line",
       "Sysop " + std::string(2041, 'c') + "X\nRemoteStatus PROTECTED\n",
       {std::string(39, 'c'), std::string(39, 'c'), "0:0/0.0", C::Secure, "", ""}},
      {"Ctrl-Z inside a line ends the file before it",
       "Sysop John\nRemoteStatus PRO\x1ATECTED\nRequestList R\n",
       {"John", "John", "0:0/0.0", C::Unsecure, "", ""}},
      {"address numbers beyond 16 bits and negative ones wrap as %hu does",
       "AKA 70000:-1/99999999999.65536\n",
       {"Sysop", "Sysop", "4464:65535/59391.0", C::Unsecure, "", ""}},
  };
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    writeFile(dir / "session.srf", k.srif);
    // A new environment and session for each case, so that no value or console text carries over
    // from the case before.
    TestEnv env;
    Session s(env);
    s.settings.srifMode = true;
    const std::string srifPath = dir / "session.srf";
    // In SRIF mode the first argument after the program name is the path of the SRIF file.
    const char* argv[] = {"/opt/trq/trq2", srifPath.c_str()};
    EXPECT_TRUE(readSessionInput(s.env, s.settings, s.caller, 2, argv).isOk());
    expectCaller(s, k.caller);
    // An exact comparison: the class line is printed once, after the last status has been read,
    // and nothing else is.
    EXPECT_EQ(env.console, classLine(k.caller.callerClass));
  }
}

// A missing SRIF file comes back as a fatal status, and endRun turns that into the exit code. No
// class line is printed on this path.
TEST(SrifInput, MissingFileIsFatalAndLogsOnlyItsLine) {
  TempDir dir;
  writeFile(dir / "trq.log", "earlier run\r\n");
  TestEnv env;
  Session s(env);
  s.programDir = dir / "";  // where the log's lock is kept
  s.settings.srifMode = true;
  s.settings.logFilePath = dir / "trq.log";
  // Opened before the input is read, so that the error has a log to go to.
  openActivityLog(s.env, s.settings, s.activityLog);
  ASSERT_TRUE(s.activityLog);
  const std::string missing = dir / "nowhere.srf";
  const char* argv[] = {"trq2", missing.c_str()};
  const Status read = readSessionInput(s.env, s.settings, s.caller, 2, argv);
  // endRun is called for a fatal status only; any other status leaves -1, which fails the check
  // below.
  const int code = read.fatal ? endRun(s, read) : -1;
  EXPECT_EQ(code, 2);
  const std::string line = "*** Error: SRIF file " + missing + " not found ***";
  EXPECT_EQ(env.console, line + "\n\n[Delaying 2 seconds]\n");
  // The earlier run's text stays in front, and the delay notice is not logged.
  EXPECT_EQ(test::readFile(dir / "trq.log"), "earlier run\r\n" + line + "\r\n");
}

// The order is request list, response list, class, address, name. With sameFile one path serves as
// both lists, and the later arguments move up by one.
TEST(CommandLineInput, PositionsQuotesAndNames) {
  using C = CallerClass;
  struct Case {
    bool sameFile;
    std::vector<std::string> args;  // without argument 0
    Caller caller;
  };
  // 45 characters with its quotes. Cutting to 39 leaves the opening quote and 38 letters, and
  // removing that quote leaves the 38 expected below.
  const std::string name45 = "\"" + std::string(43, 'n') + "\"";
  // At most one quote goes from each end, so ""John"" keeps an inner pair, and a quote at one end
  // only goes too. This differs from SRIF input, where quotes stay. SECURE counts in any case, but
  // PROTECTED, the SRIF word, does not make a caller secure here. An address that is no number
  // leaves 0:0/0.0. The two paths of 201 characters are cut to 127, the slash and 126 letters.
  const std::vector<Case> cases = {
      {false,
       {"in.req", "out.rsp", "SECURE", "2:5/6.7", "\"John_Doe\""},
       {"John Doe", "John", "2:5/6.7", C::Secure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "secure", "2:5/6", "John_Q_Public"},
       {"John Q Public", "John", "2:5/6.0", C::Secure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "PROTECTED", "2:5/6", "John"},
       {"John", "John", "2:5/6.0", C::Unsecure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "UNSECURE", "2:5", "\""},
       {"", "", "2:5/0.0", C::Unsecure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "UNSECURE", "x", "\"\""},
       {"", "", "0:0/0.0", C::Unsecure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "UNSECURE", "2:5/6", "_John_Doe"},
       {" John Doe", " John", "2:5/6.0", C::Unsecure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "UNSECURE", "2:5/6", "\"\"John\"\""},
       {"\"John\"", "\"John\"", "2:5/6.0", C::Unsecure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "UNSECURE", "2:5/6", "John\""},
       {"John", "John", "2:5/6.0", C::Unsecure, "in.req", "out.rsp"}},
      {false,
       {"in.req", "out.rsp", "UNSECURE", "2:5/6", "  "},
       {"  ", "  ", "2:5/6.0", C::Unsecure, "in.req", "out.rsp"}},
      // cut to 39 first: the closing quote is gone before the quotes are removed
      {false,
       {"in.req", "out.rsp", "UNSECURE", "2:5/6", name45},
       {std::string(38, 'n'), std::string(38, 'n'), "2:5/6.0", C::Unsecure, "in.req", "out.rsp"}},
      {true,
       {"both.req", "SECURE", "1:2/3", "\"Jane_Roe\""},
       {"Jane Roe", "Jane", "1:2/3.0", C::Secure, "both.req", "both.req"}},
      {false,
       {"/" + std::string(200, 'r'), "/" + std::string(200, 's'), "UNSECURE", "2:5/6", "J"},
       {"J", "J", "2:5/6.0", C::Unsecure, "/" + std::string(126, 'r'),
        "/" + std::string(126, 's')}},
  };
  for (const Case& k : cases) {
    // The last argument is the name, which is what differs in most cases.
    SCOPED_TRACE(k.args.back());
    TestEnv env;
    Session s(env);
    s.settings.sameFile = k.sameFile;
    std::vector<const char*> argv{"trq2"};
    // The pointers refer to the strings in k.args, which outlive the call.
    for (const std::string& a : k.args) argv.push_back(a.c_str());
    EXPECT_TRUE(
        readSessionInput(s.env, s.settings, s.caller, int(argv.size()), argv.data()).isOk());
    expectCaller(s, k.caller);
    EXPECT_EQ(env.console, classLine(k.caller.callerClass));
  }
}

// With nothing after the program name the read still succeeds, and the caller stays unsecure with
// the default name and empty paths.
TEST(CommandLineInput, MissingArgumentsLeaveDefaults) {
  TestEnv env;
  Session s(env);
  const char* argv[] = {"trq2"};
  EXPECT_TRUE(readSessionInput(s.env, s.settings, s.caller, 1, argv).isOk());
  expectCaller(s, Caller{});
  EXPECT_EQ(env.console, "Unsecure session\n\n");
}

}  // namespace
}  // namespace trq
