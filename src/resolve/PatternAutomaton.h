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
// The automaton reads the 11 bytes in the order that rules out the most
// requests first; each state is the set of requests still alive. States are
// made when first needed and kept, up to a memory budget; when the budget is
// spent they are all dropped and made anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/Session.h"

namespace trq {

class PatternAutomaton {
 public:
  // The tables, and the states, each stay within this many bytes (the
  // states within less when a test says so).
  static constexpr size_t kBudgetBytes = size_t(4) << 20;

  // Compiles the patterns of the requests that are not magic.
  explicit PatternAutomaton(const FixedTable<RequestEntry>& requests,
                            size_t stateBudgetBytes = kBudgetBytes);

  // False when the tables would outgrow the memory budget (a very long
  // request list): every request must then be tried one by one.
  bool usable() const { return usable_; }
  // Words of a result: bit i % 64 of word i / 64 stands for request i.
  size_t words() const { return words_; }

  // False when no request can match a name that begins with this byte of
  // the index record: a test worth making before match().
  bool mayBegin(unsigned char first) const { return firstByte_[first]; }

  // The requests whose patterns the name matches, as a set of words();
  // null when there are none. nameField is the name field of an index
  // record: 13 bytes, the name ended by its first NUL and never longer than
  // 12 characters. The result stays valid until the next call.
  const uint64_t* match(const unsigned char* nameField);

  // How often the states were dropped because the budget was spent.
  uint64_t restarts() const { return generation_; }

 private:
  static constexpr int kPlaces = 11;  // 8 of the base, 3 of the extension

  int32_t makeTransition(int32_t state, int step, unsigned cls);
  int32_t intern(int depth, const uint64_t* bits);
  void reset();
  const uint64_t* bitsOf(int32_t state) const { return &bits_[size_t(state) * words_]; }

  bool usable_ = false;
  size_t words_ = 0;
  bool firstByte_[256] = {};

  // For each step of the walk: the place it reads, the class of each byte
  // there, and for each class the requests that accept it.
  int order_[kPlaces] = {};
  uint16_t classOf_[kPlaces][256] = {};
  int classes_[kPlaces] = {};
  std::vector<uint64_t> accepts_;  // [step][class][word]
  size_t acceptsOffset_[kPlaces] = {};
  // The requests that accept any byte at every step from this one on.
  std::vector<uint64_t> anyFrom_;  // [step 0..11][word]
  std::vector<uint64_t> all_;      // the requests compiled

  // States: 0 is the empty set. Each has its set, its depth (steps taken),
  // whether no later step can change its set, and its transitions by class
  // (-1 while not yet made).
  size_t stride_ = 1;
  size_t maxStates_ = 0;
  int32_t start_ = 0;
  std::vector<uint64_t> bits_;
  std::vector<uint8_t> depth_;
  std::vector<uint8_t> settled_;
  std::vector<int32_t> next_;
  std::unordered_map<std::string, int32_t> known_;  // by depth and set
  uint64_t generation_ = 0;                         // how often the states were dropped
  std::vector<uint64_t> scratch_;
  std::string key_;
};

}  // namespace trq
