// The report template as renderTemplateText reads it, over a session with sent,
// refused and not-found entries (descriptions of every length, macros and a
// NUL in the values), under every outcome: the message text never holds a
// NUL (which would end it) nor a line feed.
#include <string>

#include "FuzzSupport.h"
#include "SessionPhases.h"
#include "TestFiles.h"
#include "output/ReportPacket.h"
#include "output/ReportTemplate.h"

namespace {

// Fills one match by hand, so no file base is searched. A text of nullopt means no description at
// all, which is a different case from an empty one; both are used below.
void addMatch(trq::Session& s, const char* name, int32_t size, std::optional<std::string> text,
              bool overLimit, bool badPassword) {
  trq::MatchEntry* m = s.matches.add();
  m->fileName = name;
  m->size = size;
  m->description = std::move(text);
  m->overLimit = overLimit;
  m->badPassword = badPassword;
}

void addRequest(trq::Session& s, const char* name, uint32_t updateAfter) {
  trq::RequestEntry* q = s.requests.add();
  q->name = name;
  q->updateAfter = updateAfter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  fuzz::FuzzSession f;
  Session& s = f.s;
  // The values themselves hold macros and printf conversions: were one ever used as a format, %n
  // would write through an argument that isn't there.
  s.caller.name = "John @SYSOPFIRST@ @FILES@ %s%n";
  s.caller.firstName = "John";
  addMatch(s, "UTILS.ZIP", 12345, "First line\n\nThird @KB@ %d\n", false, false);
  addMatch(s, "LONG.TXT", INT32_MAX, std::string(2047, 'd'), false, false);
  // The explicit length keeps the NUL inside the value: 6 + 1 + 5 + 1 + 4 = 17 characters. Without
  // it the string would end after "before".
  addMatch(s, "NUL.TXT", -1, std::string("before\0after\nnext", 17), false, false);
  addMatch(s, "NODESC.ZIP", 0, std::nullopt, true, false);
  addMatch(s, "BOTH.ZIP", 1, "refused twice", true, true);
  addMatch(s, "SECRET.TXT", 99, std::string(), false, true);
  addRequest(s, "MISSING.ZIP", 0);
  addRequest(s, "NEWER.TXT", 1);
  addRequest(s, "LAST.TXT", 0xFFFFFFFFu);
  // Totals and limits sit at the ends of their range, where negating or adding overflows; 1023
  // bytes is one short of a whole KB.
  s.totals.sendCount = INT32_MAX;
  s.totals.sendBytes = INT32_MIN;
  s.totals.freeCount = -1;
  s.totals.freeBytes = 1023;
  s.settings.maxFiles = {0, -1, 7};
  s.settings.maxKB = {INT32_MIN, INT32_MAX, -1};

  f.env.putFile("C:\\TRQ\\TRQ.TPL", fuzz::bytesOf(data, size));
  // Outcomes 0 and 2 set the same flags and differ only in the caller's class; outcome 1 inverts
  // them all. The flags are set directly, not computed from the entries above.
  for (const int outcome : {0, 1, 2}) {
    s.caller.callerClass = CallerClass(outcome);
    s.outcome.anySent = outcome != 1;
    s.outcome.allGood = outcome == 1;
    s.outcome.anyNotFound = s.outcome.anyOverLimit = s.outcome.anyBadPassword = s.caller.listed =
        outcome != 1;
    // Opened anew for each outcome, so every rendering reads the template from its start.
    auto templateFile =
        f.env.open("C:\\TRQ\\TRQ.TPL", host::Access::Read, host::Share::DenyNone, host::Mode::Text);
    FUZZ_CHECK(templateFile);
    const std::string text = renderTemplateText(reportFacts(s), *templateFile);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.find('\n') == std::string::npos);
  }

  // The whole report: both packets are written and end as packets do.
  s.settings.ccPacketDir = "C:\\CC\\";
  // The report below runs with the state the loop left, that of outcome 2.
  f.env.put("C:\\CC", test::MemoryEnv::Kind::Directory);
  f.env.variables["TEMP"] = "C:\\TEMP";
  f.env.put("C:\\TEMP", test::MemoryEnv::Kind::Directory);
  FUZZ_CHECK(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  trq::test::writeReport(s);
  size_t packets = 0;
  for (const std::string& path : f.env.filePaths()) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".PKT") != 0) continue;
    const std::string bytes = f.env.file(path).value();
    // At least 95 bytes; for a file under 3 bytes, size() - 3 in the next check would wrap around.
    FUZZ_CHECK(bytes.size() >= 58 + 14 + 20 + 3);
    FUZZ_CHECK(bytes.compare(bytes.size() - 3, 3, std::string(3, '\0')) == 0);
    ++packets;
  }
  // Without this count, the loop would also pass when no packet was written.
  FUZZ_CHECK(packets == 2);
  return 0;
}
