// The automaton of the request patterns: for any index name it names the
// same requests, in the same order, as wildMatch tried on every request, and
// so it does when its states are dropped for lack of room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resolve/FileBase.h"
#include "resolve/PatternAutomaton.h"
#include "run/Session.h"

namespace trq {
namespace {

// A 13-byte name field of an index record and the name the scan reads from it.
struct Field {
  unsigned char bytes[13] = {};
  std::string name() const {
    size_t n = 0;
    while (n < 12 && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
  }
};

Field field(std::string_view text) {
  Field f;
  std::memcpy(f.bytes, text.data(), std::min(text.size(), sizeof f.bytes));
  return f;
}

// The requests whose patterns the name matches, tried one by one.
std::vector<size_t> byWildMatch(const FixedTable<RequestEntry>& requests, std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1).substr(0, 3);
  std::vector<size_t> out;
  for (size_t i = 0; i < size_t(requests.count()); ++i) {
    const RequestEntry& q = requests[i];
    if (!q.isMagic && wildMatch(base, q.basePattern.view()) == 0 &&
        wildMatch(ext, q.extPattern.view()) == 0)
      out.push_back(i);
  }
  return out;
}

std::vector<size_t> byAutomaton(PatternAutomaton& automaton, const Field& f) {
  std::vector<size_t> out;
  if (!automaton.mayBegin(f.bytes)) return out;
  const uint64_t* bits = automaton.match(f.bytes);
  if (!bits) return out;
  for (size_t w = 0; w < automaton.words(); ++w)
    for (size_t b = 0; b < 64; ++b)
      if (bits[w] >> b & 1) out.push_back(w * 64 + b);
  return out;
}

void addRequest(FixedTable<RequestEntry>& requests, std::string_view base, std::string_view ext,
                bool magic = false) {
  RequestEntry* q = requests.add();
  q->basePattern = base;
  q->extPattern = ext;
  q->isMagic = magic;
}

TEST(PatternAutomaton, NamesTheRequestsThatWildMatchNames) {
  FixedTable<RequestEntry> requests;
  requests.allocate(16);
  addRequest(requests, "FILE", "???");
  addRequest(requests, "FILE", "ZIP");
  addRequest(requests, "F???????", "");  // names without an extension only
  addRequest(requests, "????????", "???");
  addRequest(requests, "FILE", "ZIP", true);  // magic: never tried on the index
  addRequest(requests, "A?", "A4?");
  addRequest(requests, "", "");
  addRequest(requests, std::string("X\0Y", 3), "???");  // a NUL matches no character
  PatternAutomaton automaton(requests);
  ASSERT_TRUE(automaton.usable());
  const char* names[] = {
      "FILE.ZIP",  "FILE.ZIPX",      "file.zip", "FILE", "FILES.ZIP",     "F.",
      "FILE.A.B",  "LONGERNAME.ZIP", "",         ".ZIP", "A.A45",         "AB.A4",
      "ABC.A45",   "FILENAME.TXT",   "FILENAME", "X",    "ABCDEFGHIJKLM", "ABCDEFGH.IJKL",
      "ABCDEFGHI", "ABCDEFGH.",
  };
  for (const char* name : names) {
    const Field f = field(name);
    EXPECT_EQ(byAutomaton(automaton, f), byWildMatch(requests, f.name())) << name;
  }
}

// The glance at the first two bytes passes over the names that no request's
// first two places accept, and only those.
TEST(PatternAutomaton, FirstTwoBytesRuleOutNames) {
  FixedTable<RequestEntry> requests;
  requests.allocate(4);
  addRequest(requests, "AB??", "???");
  addRequest(requests, "X", "");
  addRequest(requests, "", "Z??");  // names that begin with their dot
  PatternAutomaton automaton(requests);
  const struct {
    const char* name;
    bool may;
  } cases[] = {
      {"ABCD.ZIP", true}, {"AC.ZIP", false}, {"A", false},   {"AB", true}, {"X", true},
      {"XY", false},      {"X.", true},      {".ZIP", true}, {"", true},   {"ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(automaton.mayBegin(field(c.name).bytes), c.may) << c.name;
}

// Random request tables and names from a small alphabet, so that they meet
// often: dots, lower case, '?' and bytes above 127 in the names, patterns of
// every length, requests that are magic.
TEST(PatternAutomaton, RandomTablesAgreeWithWildMatch) {
  const std::string alphabet = "AB1.a?\xE9 ";
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto pattern = [&](size_t width) {
      std::string p;
      const size_t length = pick(width + 1);
      for (size_t i = 0; i < length; ++i) p += pick(3) == 0 ? '?' : "AB1.a"[pick(5)];
      return p;
    };
    FixedTable<RequestEntry> requests;
    const size_t count = 1 + pick(seed % 3 == 0 ? 200 : 12);
    requests.allocate(count);
    for (size_t i = 0; i < count; ++i) addRequest(requests, pattern(8), pattern(3), pick(10) == 0);
    // A small budget in every other table, so that the states are dropped
    // often; the order of the places tuned on the names in every third.
    PatternAutomaton automaton(requests, seed % 2 == 0 ? 0 : PatternAutomaton::kBudgetBytes);
    ASSERT_TRUE(automaton.usable());
    std::vector<Field> fields(3000);
    for (Field& f : fields)
      for (size_t i = 0, length = pick(14); i < length; ++i)
        f.bytes[i] = uint8_t(alphabet[pick(alphabet.size())]);
    if (seed % 3 == 0) automaton.tune(fields[0].bytes, 500, sizeof(Field));
    for (const Field& f : fields)
      ASSERT_EQ(byAutomaton(automaton, f), byWildMatch(requests, f.name()))
          << "seed " << seed << " name " << f.name();
  }
}

TEST(PatternAutomaton, StatesDroppedForLackOfRoomAreMadeAgain) {
  FixedTable<RequestEntry> requests;
  requests.allocate(256);
  std::mt19937 random(7);
  for (int i = 0; i < 256; ++i) {
    std::string base;
    for (int k = 0; k < 8; ++k) base += (random() % 4 == 0) ? '?' : char('A' + random() % 4);
    addRequest(requests, base, "???");
  }
  PatternAutomaton automaton(requests, 0);  // the fewest states it keeps
  for (int k = 0; k < 20000; ++k) {
    std::string name;
    for (int i = 0; i < 8; ++i) name += char('A' + random() % 4);
    const Field f = field(name);
    ASSERT_EQ(byAutomaton(automaton, f), byWildMatch(requests, f.name())) << name;
  }
  EXPECT_GT(automaton.restarts(), 0u);
}

// A table whose byte classes would outgrow the budget is not compiled: the
// scan then tries every request itself.
TEST(PatternAutomaton, HugeTablesAreNotCompiled) {
  FixedTable<RequestEntry> requests;
  requests.allocate(20000);
  for (int i = 0; i < 20000; ++i) {
    std::string base;
    for (int k = 0; k < 8; ++k) base += char(1 + (i * 7 + k * 31) % 255);
    addRequest(requests, base, "???");
  }
  EXPECT_FALSE(PatternAutomaton(requests).usable());
}

}  // namespace
}  // namespace trq
