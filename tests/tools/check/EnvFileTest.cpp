// The environment from a wrapper script: assignments as sh makes them
// (quotes, backslashes, export, $NAME, comments, several commands), the
// commands it runs with their words, what they get exported, the script's
// arguments put in, and only the names trq2 reads.
#include "check/EnvFile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trq::check {
namespace {

// Stands in for the environment around the script. Only HOME has a value here, so ${HOME}/d
// becomes /home/sysop/d, while $NOWHERE counts as unset and leaves just /d.
std::optional<std::string> outside(std::string_view name) {
  if (name == "HOME") return std::string("/home/sysop");
  return std::nullopt;
}

TEST(EnvFile, AssignmentsAsShMakesThem) {
  struct Case {
    const char* script;
    Variables values;
  };
  // Assignments take effect in order: BASE=/srv is stored first, so $BASE/c on the same line gives
  // /srv/c, and of two TEMP lines the later one stays. An export without a value adds no entry,
  // whereas TEMP='' adds an empty one. Names that trq2 does not read, such as BASE and y, are kept
  // at this stage.
  const std::vector<Case> cases = {
      {"TESSARAN='C:\\TS'\n", {{"TESSARAN", "C:\\TS"}}},
      {"TESSARAN=C:\\TS\n", {{"TESSARAN", "C:TS"}}},  // sh takes \T as T
      {"TEMP=\"C:\\\\TEMP\"\n", {{"TEMP", "C:\\TEMP"}}},
      {"TEMP=\"C:\\TEMP\"\n", {{"TEMP", "C:\\TEMP"}}},  // \T is kept inside double quotes
      {"TRQ_DRIVE_C=/srv/fido/c   # drive C: of the BBS\n", {{"TRQ_DRIVE_C", "/srv/fido/c"}}},
      {"export TEMP=/tmp/trq TRQ_DRIVE_D=/mnt/cd\r\n",
       {{"TEMP", "/tmp/trq"}, {"TRQ_DRIVE_D", "/mnt/cd"}}},
      {"export TESSARAN TEMP\n", {}},
      {"BASE=/srv; TRQ_DRIVE_C=$BASE/c\n", {{"BASE", "/srv"}, {"TRQ_DRIVE_C", "/srv/c"}}},
      {"TRQ_DRIVE_D=\"${HOME}/d\"\n", {{"TRQ_DRIVE_D", "/home/sysop/d"}}},
      {"TRQ_DRIVE_D=$NOWHERE/d\n", {{"TRQ_DRIVE_D", "/d"}}},
      {"TESSARAN='C:\\TS' exec /opt/trq/trq2 \"$@\"\n", {{"TESSARAN", "C:\\TS"}}},
      {"#!/bin/sh\n# TEMP=/not\nexec /opt/trq/trq2 \"$@\"\n", {}},
      {"TEMP=/a\nTEMP=/b\n", {{"TEMP", "/b"}}},
      {"TEMP=''\n", {{"TEMP", ""}}},
      {"TEMP=\"it's \\\"here\\\"\"\n", {{"TEMP", "it's \"here\""}}},
      {"  TEMP=x y=z\n", {{"TEMP", "x"}, {"y", "z"}}},
      {"readonly TEMP=/r\n", {{"TEMP", "/r"}}},
      {"TEMP=/a;TESSARAN=b\n", {{"TEMP", "/a"}, {"TESSARAN", "b"}}},
  };
  for (const Case& k : cases) {
    const EnvFile file = readEnvFile(k.script, outside);
    EXPECT_EQ(file.values, k.values) << k.script;
    // The message is put together only when the check fails, that is when problems has an element,
    // so front() is not called on an empty list.
    EXPECT_TRUE(file.problems.empty()) << k.script << ": " << file.problems.front();
  }
}

TEST(EnvFile, WhatShWouldHaveToRunIsNamed) {
  const EnvFile file = readEnvFile("A=1\nTEMP=$(mktemp -d)\nTRQ_DRIVE_C=`pwd`\nX='open\n", outside);
  EXPECT_EQ(file.problems,
            (std::vector<std::string>{"line 2: cannot work out $(...; kept as written",
                                      "line 3: cannot work out `...; kept as written",
                                      "line 4: a ' is not closed"}));
  // The value that could not be worked out is still stored, beginning with its own "$(".
  EXPECT_EQ(file.values.at("TEMP").substr(0, 2), "$(");
}

TEST(EnvFile, TheCommandsItRunsAndWhatTheyGet) {
  const std::string args = std::string(1, kArgumentMark) + "@";
  const std::string first = std::string(1, kArgumentMark) + "1";
  struct Case {
    const char* script;
    std::vector<std::vector<std::string>> words;  // of each command
  };
  const std::vector<Case> cases = {
      {"exec /opt/trq/trq2 \"$@\"\n", {{"exec", "/opt/trq/trq2", args}}},
      {"'/c/TRQ/trq2' \"$@\" >'/a/console.'$n 2>&1\n", {{"/c/TRQ/trq2", args}}},
      {"cp \"$1\" /a/srif; exec 2>/dev/null trq2 ${@} </dev/null\n",
       {{"cp", first, "/a/srif"}, {"exec", "trq2", args}}},
      {"if [ -x /x ]; then exec /x \"$@\"; fi\n",
       {{"[", "-x", "/x", "]"}, {"exec", "/x", args}, {"fi"}}},
      {"TEMP=/t exec trq2 \"$1\"\n", {{"exec", "trq2", first}}},
      {"A=1\nexport A\n", {}},
      // A \ at the end of a line joins the next one, but not in a comment
      // or after another \.
      {"exec \\\n  /opt/trq/trq2 \\\r\n \"$@\"\n", {{"exec", "/opt/trq/trq2", args}}},
      {"# see \\\nexec trq2\n", {{"exec", "trq2"}}},
      {"echo a\\\\\nexec trq2\n", {{"echo", "a\\"}, {"exec", "trq2"}}},
  };
  for (const Case& k : cases) {
    const EnvFile file = readEnvFile(k.script, outside);
    std::vector<std::vector<std::string>> words;
    for (const ShellCommand& c : file.commands) words.push_back(c.words);
    EXPECT_EQ(words, k.words) << k.script;
  }

  // What a command gets: its own assignments, and the script's that are
  // exported by the time it runs.
  const EnvFile file = readEnvFile(
      "TESSARAN=/ts\nTEMP=/t\nexport TEMP\nTEMP=/u x=1 exec trq2\nset -a\nTRQ_DRIVE_C=/c\nrun\n",
      outside);
  ASSERT_EQ(file.commands.size(), 3u);
  const ShellCommand& exec = file.commands[0];
  EXPECT_EQ(exec.prefix, (Variables{{"TEMP", "/u"}, {"x", "1"}}));
  EXPECT_EQ(variablesAt(file, exec).exported, (std::set<std::string>{"TEMP"}));
  EXPECT_EQ(variablesAt(file, exec).assigned.at("TESSARAN"), "/ts");
  EXPECT_EQ(file.commands[2].words, std::vector<std::string>{"run"});
  EXPECT_EQ(variablesAt(file, file.commands[2]).exported,
            (std::set<std::string>{"TEMP", "TRQ_DRIVE_C"}));

  // The arguments put in for their marks.
  EXPECT_EQ(withArguments({"trq2", args, "-f" + first, std::string(1, kArgumentMark) + "2",
                           std::string(1, kArgumentMark) + "#"},
                          "/w", {"/out/1.srf"}),
            (std::vector<std::string>{"trq2", "/out/1.srf", "-f/out/1.srf", "1"}));
  EXPECT_TRUE(passesArguments(first));
  EXPECT_FALSE(passesArguments("$1"));
  // The byte of the marks in a script is no mark (found by fuzzing).
  const EnvFile marked = readEnvFile(std::string("exec x \x01@ a\x01\n"), outside);
  ASSERT_EQ(marked.commands.size(), 1u);
  EXPECT_EQ(withArguments(marked.commands[0].words, "/w", {"S"}),
            (std::vector<std::string>{"exec", "x", "?@", "a?"}));
}

TEST(EnvFile, OnlyTheNamesTrq2Reads) {
  const Variables given = {{"TESSARAN", "C:\\TS"},
                           {"TRQ_DRIVE_Q", "/q"},
                           {"PATH", "/bin"},
                           {"TRQ_DRIVE_", "/none"},
                           {"TEMP", ""}};
  // trq2Variables gets its values by asking this lookup for names. TRQ_DRIVE_ without a letter and
  // PATH are left out although they have values, and the empty TEMP is kept, because empty is not
  // the same as unset.
  const Variables taken = trq2Variables([&](std::string_view name) -> std::optional<std::string> {
    auto it = given.find(std::string(name));
    return it == given.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  EXPECT_EQ(taken, (Variables{{"TESSARAN", "C:\\TS"}, {"TRQ_DRIVE_Q", "/q"}, {"TEMP", ""}}));
  // TESSARAN, TEMP and one TRQ_DRIVE_ name for each of the 26 letters make 28.
  EXPECT_EQ(trq2VariableNames().size(), 28u);
}

}  // namespace
}  // namespace trq::check
