// The environment from a wrapper script: assignments as sh makes them
// (quotes, backslashes, export, $NAME, comments, several commands), and
// only the names trq2 reads.
#include "check/EnvFile.h"

#include <gtest/gtest.h>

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
