// The base and extension patterns of all requests, compiled into one
// automaton, so that the scan learns which requests an index name matches
// without comparing the name with every request.
//
// An index name is seen as 11 bytes: its base (the text before the first
// '.') padded with NUL bytes to 8, and its extension (at most 3 characters
// after the first '.') padded to 3. A pattern then asks, at each of the 11
// places, either for any byte ('?') or for one byte: its own character, or
// NUL beyond the pattern's end, so that the name must end where the pattern
// does. That is exactly wildMatch: '?' also matches nothing once the name has
// ended, and a base longer than 8 characters matches no pattern.
//
// The automaton reads the 11 places in the order that rules out the most
// requests first, as a sample of the index shows; each state is the set of
// requests still alive, and a walk ends as soon as that set is empty or no
// later place can change it. States are made when first needed and kept, up
// to a memory budget; when the budget is spent they are all dropped and made
// anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/RunParts.h"

namespace trq {

class PatternAutomaton {
 public:
  // The tables, and the states, each stay within this many bytes (the
  // states within less when a test says so).
  static constexpr size_t kBudgetBytes = size_t(4) << 20;

  // Compiles the patterns of the requests that are not magic.
  explicit PatternAutomaton(const FixedTable<RequestEntry>& requests,
                            size_t stateBudgetBytes = kBudgetBytes);

  // False when the tables would outgrow the budget (a very long request
  // list): every request must then be tried one by one.
  bool usable() const { return usable_; }
  // Words of a result: bit i % 64 of word i / 64 stands for request i.
  size_t words() const { return words_; }

  // False when no request can match a name that begins with the first two
  // bytes of this name field: a test worth making before match().
  bool mayBegin(const unsigned char* nameField) const {
    const size_t pair = size_t(nameField[0]) << 8 | nameField[1];
    return (pairs_[pair / 64] >> (pair % 64)) & 1;
  }

  // Chooses the order of the places from a sample of index records
  // (recordSize bytes apart, each beginning with its name field): first the
  // place that leaves the fewest requests alive over the sample, then the
  // one that leaves the fewest of those, and so on. Drops the states.
  void tune(const unsigned char* records, size_t count, size_t recordSize);

  // The requests whose patterns the name matches, as a set of words();
  // null when there are none. nameField is the name field of an index
  // record: 13 bytes, the name ended by its first NUL and never longer than
  // 12 characters. The result stays valid until the next call.
  const uint64_t* match(const unsigned char* nameField);

  // How often the states were dropped because the budget was spent.
  uint64_t restarts() const { return generation_; }

 private:
  static constexpr int kPlaces = 11;  // 8 of the base, 3 of the extension
  // A transition not made yet. Otherwise a transition holds where the row
  // of its state begins in next_, times 2, plus 1 when no later place can
  // change the state's set; the empty set (state 0, row 0) is 1.
  static constexpr uint32_t kUnmade = 0xFFFFFFFFu;
  // Steps that every walk takes (see match()).
  static constexpr int kBlindSteps = 3;

  const uint64_t* accepts(int place, unsigned cls) const {
    return &accepts_[acceptsOffset_[place] + size_t(cls) * words_];
  }
  void arrange();
  uint32_t advance(uint32_t code, int step, const unsigned char* padded);
  uint32_t makeTransition(uint32_t row, int step, unsigned cls);
  uint32_t intern(int depth, const uint64_t* bits);
  void reset();

  static constexpr size_t kFewRequests = 16;  // not worth tuning the order for
  bool usable_ = false;
  size_t words_ = 0;
  size_t compiled_ = 0;              // requests compiled
  uint64_t pairs_[65536 / 64] = {};  // mayBegin, by the first two bytes

  // For each place: the class of each byte there (0 for the bytes that no
  // request names), and for each class the requests that accept it.
  uint16_t classOf_[kPlaces][256] = {};
  int classes_[kPlaces] = {};
  std::vector<uint64_t> accepts_;
  size_t acceptsOffset_[kPlaces] = {};
  std::vector<uint64_t> all_;       // the requests compiled
  std::vector<uint64_t> wildcard_;  // [place][word]: the requests that accept any byte there

  // The walk: the place read at each step, and for each step the requests
  // that accept any byte at every step from it on.
  int order_[kPlaces] = {};
  std::vector<uint64_t> anyFrom_;  // [step 0..11][word]
  std::vector<uint32_t> head_;     // where the first two steps lead, by their classes

  // States: each has its set, its depth (steps taken) and its row in next_:
  // its number, then its transitions by class (stride_ of them, the most
  // classes of any place, for a settled state).
  size_t stride_ = 1;
  size_t maxStates_ = 0;
  uint32_t start_ = 1;
  std::vector<uint64_t> bits_;
  std::vector<uint8_t> depth_;
  std::vector<uint32_t> next_;
  std::unordered_map<std::string, uint32_t> known_;  // transition to a state, by depth and set
  uint64_t generation_ = 0;                          // how often the states were dropped
  std::vector<uint64_t> scratch_;
  std::string key_;
};

}  // namespace trq
