// The command line of trq2-check: options with their values, the session of
// the requests, the requests themselves, and what is refused.
#include "check/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trq::check {
namespace {

using Args = std::vector<std::string>;

// Every call hands back a whole new ParsedCommandLine that replaces p, so nothing set by one
// command line is left for the next group of checks.
TEST(CommandLine, OptionsAndRequests) {
  ParsedCommandLine p = parseCommandLine({});
  EXPECT_EQ(p.error, "");
  EXPECT_FALSE(p.options.program || p.options.envFile || p.options.json || p.options.help);
  EXPECT_TRUE(p.options.requests.empty());

  // A value may follow as the next argument or after '='. The "--" ends the options: the "--json"
  // behind it is a request, while the earlier one sets the flag. The first request holds spaces
  // and stays one element.
  p = parseCommandLine({"--program", "/opt/trq/trq2", "--env=/opt/trq/trq2-binkd", "--json",
                        "--secure", "--address", "2:5020/1.3", "--sysop", "Bob Caller",
                        "UTILS.ZIP !pw +100", "--", "--json", "-"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.program, "/opt/trq/trq2");
  EXPECT_EQ(p.options.envFile, "/opt/trq/trq2-binkd");
  EXPECT_TRUE(p.options.json);
  EXPECT_EQ(p.options.callerClass, CallerClass::Secure);
  ASSERT_TRUE(p.options.address);
  EXPECT_EQ(addressText(*p.options.address), "2:5020/1.3");
  EXPECT_EQ(p.options.sysop, "Bob Caller");
  EXPECT_EQ(p.options.requests, (Args{"UTILS.ZIP !pw +100", "--json", "-"}));

  p = parseCommandLine(
      {"--binkd", "/etc/binkd/binkd.conf", "--cwd=/var/spool/ftn", "--user", "ftn"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.binkd, "/etc/binkd/binkd.conf");
  EXPECT_EQ(p.options.cwd, "/var/spool/ftn");
  EXPECT_EQ(p.options.user, "ftn");

  // Options are still recognised after a request. An address without a point gets point 0, so
  // 1:2/3 reads back as 1:2/3.0.
  p = parseCommandLine({"NEWS", "--unsecure", "--address=1:2/3"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.callerClass, CallerClass::Unsecure);
  EXPECT_EQ(addressText(*p.options.address), "1:2/3.0");
  EXPECT_EQ(p.options.requests, Args{"NEWS"});
  EXPECT_TRUE(parseCommandLine({"-h"}).options.help);
}

TEST(CommandLine, Refused) {
  struct Case {
    Args args;
    const char* error;
  };
  // Session options are refused when no request comes with them, even beside a valid option such
  // as --json. Each args list needs at least one element, because the failure message below calls
  // front().
  const std::vector<Case> cases = {
      {{"--env"}, "--env needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--secure", "--unsecure"}, "--secure and --unsecure exclude each other"},
      {{"--address", "2:5020"}, "--address wants zone:net/node or zone:net/node.point, not 2:5020"},
      {{"--address", "2:5020/1x"}, "--address wants"},
      {{"--address", "2:5020/1/3"}, "--address wants"},
      {{"--address", "2:5020/1.2.3"}, "--address wants"},
      {{"--address", "2:70000/1"}, "--address wants"},
      {{"--secure"}, "--secure, --unsecure, --address and --sysop describe the session"},
      {{"--sysop", "Bob", "--json"}, "--secure, --unsecure, --address and --sysop describe"},
      {{"--binkd", "b.conf", "--env", "w"}, "--binkd finds trq2 and its environment itself"},
      {{"--program", "p", "--binkd", "b.conf"}, "--binkd finds trq2"},
      {{"--cwd"}, "--cwd needs a value"},
  };
  for (const Case& k : cases) {
    const std::string error = parseCommandLine(k.args).error;
    // Searching with rfind from position 0 can match only at the start, so each expected text is a
    // prefix of the message. An empty error gives npos and fails too.
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << k.args.front() << ": " << error;
  }
}

}  // namespace
}  // namespace trq::check
