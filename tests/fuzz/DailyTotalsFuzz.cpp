// TRQTODAY.DAT as loadDailyTotals and saveDailyTotals read it: whatever the
// file holds, the run uses only whole records of today, and the file it
// leaves is today's, whole, with every other record kept and the caller's
// record carrying exactly its earlier totals and this run's.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SessionPhases.h"
#include "host/ByteOrder.h"
#include "resolve/Limits.h"

namespace {

struct Record {
  trq::NetAddress address;
  uint16_t files;
  uint32_t bytes;
};

const unsigned char* bytesAt(const std::string& text, size_t offset) {
  return reinterpret_cast<const unsigned char*>(text.data()) + offset;
}

// The whole records of a file of the day (day, month, year); none for a
// file of another day or one without a whole header.
std::vector<Record> recordsOf(const std::string& file, const trq::host::LocalTime& day) {
  std::vector<Record> out;
  if (file.size() < 8) return out;
  const unsigned char* p = bytesAt(file, 0);
  if (trq::readLE16(p) != day.day || trq::readLE16(p + 2) != day.month ||
      trq::readLE16(p + 4) != day.year)
    return out;
  const size_t count = trq::readLE16(p + 6);
  for (size_t i = 0; i < count && 8 + 14 * (i + 1) <= file.size(); ++i) {
    const unsigned char* r = bytesAt(file, 8 + 14 * i);
    out.push_back(
        {{trq::readLE16(r), trq::readLE16(r + 2), trq::readLE16(r + 4), trq::readLE16(r + 6)},
         trq::readLE16(r + 8),
         trq::readLE32(r + 10)});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  const std::string input(fuzz::bytesOf(data, size));
  for (const NetAddress caller : {NetAddress{2, 5020, 2, 0}, NetAddress{65535, 0, 65535, 1}}) {
    fuzz::FuzzSession f;
    Session& s = f.s;
    s.settings.avoidMulti = true;
    s.settings.maxFiles = {3, 3, -1};
    s.settings.maxKB = {100, 100, -1};
    s.caller.address = caller;
    for (const int32_t bytes : {1000, 50000, 70000, 0}) {
      MatchEntry* m = s.matches.add();
      m->fileName = "FILE.ZIP";
      m->size = bytes;
      m->isFree = bytes == 0;
    }
    f.env.putFile("C:\\TRQ\\TRQTODAY.DAT", input);
    trq::test::loadDailyTotals(s);
    applyLimits(s.settings, s.caller, s.matches, s.totals, s.observer);
    s.outcome = computeOutcome(s.requests, s.matches);
    trq::test::saveDailyTotals(s);

    const std::vector<Record> earlier = recordsOf(input, s.sessionTime);
    const std::string output = f.env.file("C:\\TRQ\\TRQTODAY.DAT").value_or("");
    const std::vector<Record> now = recordsOf(output, s.sessionTime);
    FUZZ_CHECK(output.size() == 8 + 14 * now.size());
    FUZZ_CHECK(bytesAt(output, 0)[6] + 256 * bytesAt(output, 0)[7] == int(now.size()));
    // The earlier records, in their order, the caller's (its first) updated
    // with what it had and what it got now; a new caller's at the end.
    size_t slot = earlier.size();
    for (size_t i = 0; i < earlier.size() && slot == earlier.size(); ++i)
      if (earlier[i].address == caller) slot = i;
    // A file of 65,535 records takes no new one: it stays as it was.
    if (slot == earlier.size() && earlier.size() == 65535) {
      FUZZ_CHECK(output == input);
      continue;
    }
    FUZZ_CHECK(now.size() == earlier.size() + (slot == earlier.size() ? 1 : 0));
    const uint32_t hadFiles = slot < earlier.size() ? earlier[slot].files : 0;
    const uint32_t hadBytes = slot < earlier.size() ? earlier[slot].bytes : 0;
    FUZZ_CHECK(uint32_t(s.totals.todayFiles) == hadFiles &&
               uint32_t(s.totals.todayBytes) == hadBytes);
    for (size_t i = 0; i < now.size(); ++i) {
      if (i != slot) {
        FUZZ_CHECK(now[i].address == earlier[i].address && now[i].files == earlier[i].files &&
                   now[i].bytes == earlier[i].bytes);
        continue;
      }
      FUZZ_CHECK(now[i].address == caller);
      FUZZ_CHECK(now[i].files ==
                 uint16_t(hadFiles + uint32_t(s.totals.sendCount - s.totals.freeCount)));
      FUZZ_CHECK(now[i].bytes ==
                 hadBytes + uint32_t(s.totals.sendBytes) - uint32_t(s.totals.freeBytes));
    }
  }
  return 0;
}
