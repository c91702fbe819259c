// Findings as they are printed: verdict and topic in aligned columns, the
// count at the end; the same findings as one JSON document.
#include "check/Findings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "JsonSyntax.h"

namespace trq::check {
namespace {

// The findings that both renderers are tested on: one without a path, one with a path but no host
// path, one with both, and one with extra members and characters that need escaping.
Findings someFindings() {
  Findings f;
  f.add(Verdict::Ok, "TRQ.CFG", "read");
  // add returns the stored finding, to be completed in place. Each reference is used before the
  // next add, so nothing here relies on it staying valid after that.
  Finding& area = f.add(Verdict::Error, "area 12", "the directory D:\\GAMES is not there");
  area.path = "D:\\GAMES";  // no host path: its drive is not mapped
  Finding& index = f.add(Verdict::Warning, "FILESIDX.TS", "an entry \"X\" is not on disk");
  index.path = "C:\\TS\\FILESIDX.TS";
  index.hostPath = "/srv/c/TS/FILESIDX.TS";
  f.add(Verdict::Warning, "binkd", "tab\there, a line\nfeed and \x1b[2J").members = {
      {"key", "KEEPCHAR="}, {"value", "\""}};
  return f;
}

TEST(FindingsText, VerdictFirstInAlignedColumns) {
  // The text column lines up behind the longest topic: FILESIDX.TS has 11 characters and two
  // blanks after it, so TRQ.CFG with 7 gets six. Control characters are written as \x and two hex
  // digits, which keeps a finding on one line. Paths and extra members are not printed.
  EXPECT_EQ(renderText(someFindings()),
            "OK       TRQ.CFG      read\n"
            "ERROR    area 12      the directory D:\\GAMES is not there\n"
            "WARNING  FILESIDX.TS  an entry \"X\" is not on disk\n"
            "WARNING  binkd        tab\\x09here, a line\\x0Afeed and \\x1B[2J\n"
            "1 error, 2 warnings, 1 OK\n");
  // The count line is printed even without findings, and zero takes the plural.
  EXPECT_EQ(renderText(Findings{}), "0 errors, 0 warnings, 0 OK\n");
}

TEST(FindingsJson, TheSameFindingsAsOneDocument) {
  // The exit code is handed in by the caller together with the program and the environment, and is
  // not taken from the findings.
  const std::string json = renderJson(someFindings(), {.program = "/opt/trq/trq2",
                                                       .programDir = "/opt/trq/",
                                                       .environment = "this process's environment",
                                                       .exitCode = 1});
  const test::JsonCheck read = test::checkJson(json);
  ASSERT_TRUE(read.valid) << read.error << "\n" << json;
  EXPECT_EQ(json.back(), '\n');
  // A finding without a path has neither path key, while one with a path but no host path gets
  // "hostPath":null. Extra members follow as keys of the finding itself.
  for (const char* part :
       {"\"program\":\"/opt/trq/trq2\"", "\"programDir\":\"/opt/trq/\"",
        "{\"verdict\":\"OK\",\"topic\":\"TRQ.CFG\",\"text\":\"read\"}",
        "\"path\":\"D:\\\\GAMES\",\"hostPath\":null",
        "\"text\":\"an entry \\\"X\\\" is not on disk\",\"path\":\"C:\\\\TS\\\\FILESIDX.TS\","
        "\"hostPath\":\"/srv/c/TS/FILESIDX.TS\"",
        "\"text\":\"tab\\there, a line\\nfeed and \\u001b[2J\",\"key\":\"KEEPCHAR=\","
        "\"value\":\"\\\"\"}",
        "\"counts\":{\"ok\":1,\"warning\":2,\"error\":1}", "\"exitCode\":1}"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

}  // namespace
}  // namespace trq::check
