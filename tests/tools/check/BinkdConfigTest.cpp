// binkd's configuration as trq2-check reads it: words, quotes and escapes,
// the exec lines and their masks, inbounds, domains and their aliases,
// the addresses' domains, runas and includes.
#include "check/BinkdConfig.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace trq::check {
namespace {

TEST(BinkdConfig, WhatTheCheckTakesFromIt) {
  const std::map<std::string, std::string> files = {
      {"/etc/binkd/binkd.conf",
       "# binkd\n"
       "domain fidonet /var/spool/ftn/outb 2\n"
       "domain fido alias-for fidonet\n"
       "domain pascalnet d:\\\\fido\\\\outbound\\\\pascalne 115\n"
       "address 2:5020/1@fido 2:5020/1.1@fidonet 115:1/2\n"
       "inbound /var/spool/ftn/inb\r\n"
       "INBOUND-NONSECURE \"/var/spool/ftn/in sec\"   # with a blank\n"
       "exec \"d:\\\\fido\\\\allfix\\\\allfix.exe RP -SRIF *S\" *.req\n"
       "exec \"/opt/trq/trq2-binkd *S\" *.[Rr][Ee][Qq] *.frq\n"
       "include binkd.inc\n"
       "include /etc/binkd/missing.inc\n"},
      {"/etc/binkd/binkd.inc", "runas ftn\n"},
  };
  // The reader gets its files through this callback, so no real file is touched; no value means
  // that the file cannot be read.
  const BinkdConfig c = readBinkdConfig("/etc/binkd/binkd.conf", [&](const std::string& path) {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  // The relative include is looked up beside the file that names it. The missing one is not listed
  // as read, only as a problem.
  EXPECT_EQ(c.files, (std::vector<std::string>{"/etc/binkd/binkd.conf", "/etc/binkd/binkd.inc"}));
  EXPECT_EQ(c.problems, std::vector<std::string>{"/etc/binkd/binkd.conf line 11: the included "
                                                 "/etc/binkd/missing.inc cannot be read"});
  // The sizes are asserted, not just expected, because indexing a shorter vector would be
  // undefined.
  ASSERT_EQ(c.execs.size(), 2u);
  EXPECT_EQ(c.execs[0].command, "d:\\fido\\allfix\\allfix.exe RP -SRIF *S");
  EXPECT_EQ(c.execs[1].command, "/opt/trq/trq2-binkd *S");
  EXPECT_EQ(c.execs[1].masks, (std::vector<std::string>{"*.[Rr][Ee][Qq]", "*.frq"}));
  EXPECT_EQ(c.execs[1].place.text(), "/etc/binkd/binkd.conf line 9");
  ASSERT_EQ(c.inbounds.size(), 2u);
  // The quotes keep the blank inside the path, and the comment after it is dropped. The keyword is
  // recognised in capitals and kept as the file spells it.
  EXPECT_EQ(c.inbounds[1].path, "/var/spool/ftn/in sec");
  EXPECT_EQ(c.inbounds[1].keyword, "INBOUND-NONSECURE");
  // Two, not three: the alias line makes no domain of its own.
  ASSERT_EQ(c.domains.size(), 2u);
  EXPECT_EQ(c.domains[1].outbound, "d:\\fido\\outbound\\pascalne");
  // An address without a domain takes the first domain's.
  EXPECT_EQ(c.addressDomains, (std::vector<std::string>{"fido", "fidonet"}));
  // The lookup ignores case and follows the alias, so fido gives the outbound of fidonet.
  ASSERT_TRUE(binkdDomain(c, "FIDO"));
  EXPECT_EQ(binkdDomain(c, "fido")->outbound, "/var/spool/ftn/outb");
  EXPECT_FALSE(binkdDomain(c, "othernet"));
  EXPECT_EQ(c.runas, "ftn");
  EXPECT_EQ(c.runasPlace->text(), "/etc/binkd/binkd.inc line 1");

  // A file that includes itself is read once; includes stop at their depth
  // and at their number.
  const BinkdConfig loop = readBinkdConfig("/loop", [](const std::string&) {
    return std::optional<std::string>("include /loop\ninclude /loop\n");
  });
  // The callback gives the same text for any path, so only the reader's own guard ends this.
  EXPECT_EQ(loop.files, std::vector<std::string>{"/loop"});
  EXPECT_EQ(loop.problems,
            (std::vector<std::string>{"/loop line 1: includes /loop, which includes this line: not "
                                      "read again",
                                      "/loop line 2: includes /loop, which includes this line: not "
                                      "read again"}));
  // Also when an include names the file by another path.
  const BinkdConfig again = readBinkdConfig("/etc/b.conf", [](const std::string&) {
    return std::optional<std::string>("include ./b.conf\ninclude ../etc//b.conf\n");
  });
  // Both spellings come down to /etc/b.conf, so neither is read again and each include is a
  // problem.
  EXPECT_EQ(again.files, std::vector<std::string>{"/etc/b.conf"});
  EXPECT_EQ(again.problems.size(), 2u);
  const BinkdConfig deep = readBinkdConfig("/0", [](const std::string& path) {
    const int n = std::stoi(path.substr(1));
    return std::optional<std::string>("include /" + std::to_string(n + 1) + "\n");
  });
  // Each file includes the next without end. Read are /0 and eight levels below it, /1 to /8; the
  // include in /8 is the one problem.
  EXPECT_EQ(deep.files.size(), 9u);
  EXPECT_EQ(deep.problems.size(), 1u);
  const BinkdConfig wide = readBinkdConfig("/0", [](const std::string& path) {
    std::string text;
    if (path == "/0")
      for (int n = 1; n <= 70; ++n) text += "include /" + std::to_string(n) + "\n";
    return std::optional<std::string>(text);
  });
  // The limit counts the first file too: /0 and /1 to /63 make 64, and the includes of /64 to /70
  // are the 7 problems.
  EXPECT_EQ(wide.files.size(), 64u);
  EXPECT_EQ(wide.problems.size(), 7u);
}

TEST(BinkdConfig, MasksOfExecLines) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  // Case is ignored, and a directory in the mask does not matter for the bare name. A bracket that
  // is never closed stands for itself, so *.[req matches only a name with that bracket. The two
  // long masks ask for at least 13 and 12 characters; 139c0002.req has 12, so the first fails and
  // the second matches. They also make a matcher that backtracks at each star do a great deal of
  // work.
  const std::vector<Case> cases = {
      {"*.req", "139c0002.req", true},
      {"*.req", "139C0002.REQ", true},
      {"*.REQ", "139c0002.req", true},
      {"*.req", "139c0002.pkt", false},
      {"????????.req", "139c0002.req", true},
      {"???.req", "139c0002.req", false},
      {"*.[rR]e?", "139c0002.req", true},
      {"*.[!r]eq", "139c0002.req", false},
      {"*.[a-s]eq", "139c0002.req", true},
      {"/var/spool/ftn/inb/*.req", "139c0002.req", true},
      {"*", "139c0002.req", true},
      {"*.[req", "139c0002.req", false},
      {"*.[req", "1.[req", true},
      {"*?*?*?*?*?*?*?*?*?*?*?*?*?*", "139c0002.req", false},
      {"*?*?*?*?*?*?*?*?*?*?*?*?*", "139c0002.req", true},
      {"*.pkt", "139c0002.req", false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(binkdMaskMatches(k.mask, k.name), k.matches) << k.mask << " " << k.name;
}

}  // namespace
}  // namespace trq::check
