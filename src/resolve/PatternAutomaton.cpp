#include "resolve/PatternAutomaton.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace trq {

static_assert(std::endian::native == std::endian::little, "names are read as little-endian words");

namespace {

constexpr size_t kMinStates = 64;  // room for any one walk, whatever the budget says

constexpr unsigned kAnyByte = 256;  // a place that accepts every byte

// What a pattern asks for at a place of the padded name: kAnyByte, or the
// one byte it accepts (NUL beyond the pattern's end).
unsigned wantedAt(const RequestEntry& q, int place) {
  const std::string_view pattern = place < 8 ? q.basePattern.view() : q.extPattern.view();
  const size_t k = size_t(place < 8 ? place : place - 8);
  if (k >= pattern.size()) return 0;
  return pattern[k] == '?' ? kAnyByte : static_cast<unsigned char>(pattern[k]);
}

// A pattern that holds a NUL asks for a character that no name has.
bool canMatch(const RequestEntry& q) {
  for (int place = 0; place < 11; ++place) {
    const std::string_view pattern = place < 8 ? q.basePattern.view() : q.extPattern.view();
    const size_t k = size_t(place < 8 ? place : place - 8);
    if (k < pattern.size() && pattern[k] == '\0') return false;
  }
  return true;
}

// Each byte of x that is 0 marks its top bit; bytes above the first marked
// one may be marked wrongly, so only the lowest mark counts.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;
inline uint64_t zeroBytes(uint64_t x) {
  return (x - kOnes) & ~x & kTops;
}
// The low n bytes (n at most 8).
inline uint64_t lowBytes(uint64_t x, unsigned n) {
  return n >= 8 ? x : x & ((uint64_t(1) << (8 * n)) - 1);
}

// The 11 bytes of the padded name (8 of the base, then 3 of the extension);
// false when the base is longer than 8. A name is at most 12 characters, up
// to its first NUL; the base ends at its first '.'.
bool padName(const unsigned char* field, unsigned char* out) {
  uint64_t low, high;
  std::memcpy(&low, field, 8);          // characters 0 to 7
  std::memcpy(&high, field + 5, 8);     // characters 5 to 12 of the 13-byte field
  high = (high >> 24) & 0xFFFFFFFFull;  // characters 8 to 11; nothing after 12
  const uint64_t ends = zeroBytes(low) | zeroBytes(low ^ (kOnes * '.'));
  unsigned baseLength;
  if (ends != 0) {
    baseLength = unsigned(__builtin_ctzll(ends)) / 8;
  } else {
    const unsigned eighth = unsigned(high & 0xFF);
    if (eighth != 0 && eighth != '.') return false;
    baseLength = 8;
  }
  const uint64_t base = lowBytes(low, baseLength);
  uint64_t ext = 0;
  const unsigned char after = baseLength < 8 ? field[baseLength] : (unsigned char)(high & 0xFF);
  if (after == '.') {
    // The three characters after the dot, up to a NUL.
    const unsigned from = baseLength + 1;  // 1 to 9
    uint64_t tail =
        from < 8 ? (low >> (8 * from)) | (high << (64 - 8 * from)) : high >> (8 * (from - 8));
    tail &= 0xFFFFFFull;
    const uint64_t nul = zeroBytes(tail | 0xFF000000ull);
    ext = lowBytes(tail, unsigned(__builtin_ctzll(nul)) / 8);
  }
  std::memcpy(out, &base, 8);
  out[8] = static_cast<unsigned char>(ext);
  out[9] = static_cast<unsigned char>(ext >> 8);
  out[10] = static_cast<unsigned char>(ext >> 16);
  return true;
}

void setBit(uint64_t* words, size_t i) {
  words[i / 64] |= uint64_t(1) << (i % 64);
}

}  // namespace

PatternAutomaton::PatternAutomaton(const FixedTable<RequestEntry>& requests,
                                   size_t stateBudgetBytes) {
  const size_t count = size_t(requests.count());
  words_ = (count + 63) / 64;
  if (words_ == 0) words_ = 1;
  all_.assign(words_, 0);
  std::vector<size_t> compiled;
  for (size_t i = 0; i < count; ++i) {
    if (requests[i].isMagic || !canMatch(requests[i])) continue;
    compiled.push_back(i);
    setBit(all_.data(), i);
  }

  // The first byte of a record is the first byte of the padded name, unless
  // it ends the base at once.
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned padded = (b == '.') ? 0 : b;
    for (size_t i : compiled) {
      const unsigned wanted = wantedAt(requests[i], 0);
      if (wanted == kAnyByte || wanted == padded) {
        firstByte_[b] = true;
        break;
      }
    }
  }

  // The places that the fewest requests accept whatever is there come first.
  int wildcards[kPlaces] = {};
  for (int place = 0; place < kPlaces; ++place)
    for (size_t i : compiled)
      if (wantedAt(requests[i], place) == kAnyByte) ++wildcards[place];
  for (int place = 0; place < kPlaces; ++place) order_[place] = place;
  std::stable_sort(order_, order_ + kPlaces,
                   [&](int a, int b) { return wildcards[a] < wildcards[b]; });

  // Byte classes: class 0 for the bytes that no request names at the place,
  // one class for each byte that one does.
  size_t acceptWords = 0;
  for (int step = 0; step < kPlaces; ++step) {
    const int place = order_[step];
    int classes = 1;
    for (size_t i : compiled) {
      const unsigned wanted = wantedAt(requests[i], place);
      if (wanted != kAnyByte && classOf_[step][wanted] == 0)
        classOf_[step][wanted] = uint16_t(classes++);
    }
    classes_[step] = classes;
    stride_ = std::max(stride_, size_t(classes));
    acceptsOffset_[step] = acceptWords;
    acceptWords += size_t(classes) * words_;
  }
  if (acceptWords * sizeof(uint64_t) > kBudgetBytes) return;  // not usable

  accepts_.assign(acceptWords, 0);
  anyFrom_.assign(size_t(kPlaces + 1) * words_, 0);
  std::copy(all_.begin(), all_.end(), anyFrom_.begin() + ptrdiff_t(kPlaces * words_));
  for (int step = kPlaces - 1; step >= 0; --step) {
    const int place = order_[step];
    uint64_t* any = &anyFrom_[size_t(step) * words_];
    const uint64_t* later = &anyFrom_[size_t(step + 1) * words_];
    for (size_t i : compiled) {
      const unsigned wanted = wantedAt(requests[i], place);
      uint64_t* row = &accepts_[acceptsOffset_[step]];
      if (wanted == kAnyByte) {
        for (int c = 0; c < classes_[step]; ++c) setBit(row + size_t(c) * words_, i);
        setBit(any, i);
      } else {
        setBit(row + size_t(classOf_[step][wanted]) * words_, i);
      }
    }
    for (size_t w = 0; w < words_; ++w) any[w] &= later[w];
  }

  const size_t perState = stride_ * sizeof(int32_t) + 2 * words_ * sizeof(uint64_t) + 2 + 64;
  maxStates_ = std::max(kMinStates, stateBudgetBytes / perState);
  scratch_.assign(words_, 0);
  reset();
  usable_ = true;
}

void PatternAutomaton::reset() {
  bits_.clear();
  depth_.clear();
  settled_.clear();
  next_.clear();
  known_.clear();
  // State 0: no request alive; every transition stays there.
  bits_.assign(words_, 0);
  depth_.push_back(0);
  settled_.push_back(1);
  next_.assign(stride_, 0);
  start_ = 0;
  bool any = false;
  for (uint64_t w : all_) any = any || w != 0;
  if (any) start_ = intern(0, all_.data());
}

int32_t PatternAutomaton::intern(int depth, const uint64_t* bits) {
  key_.assign(1, char(depth));
  key_.append(reinterpret_cast<const char*>(bits), words_ * sizeof(uint64_t));
  auto it = known_.find(key_);
  if (it != known_.end()) return it->second;
  if (depth_.size() >= maxStates_) {
    // The budget is spent: start afresh. bits is never one of the states'.
    reset();
    ++generation_;
    key_.assign(1, char(depth));
    key_.append(reinterpret_cast<const char*>(bits), words_ * sizeof(uint64_t));
  }
  const int32_t id = int32_t(depth_.size());
  bits_.insert(bits_.end(), bits, bits + words_);
  depth_.push_back(uint8_t(depth));
  bool settled = true;
  const uint64_t* any = &anyFrom_[size_t(depth) * words_];
  for (size_t w = 0; w < words_; ++w) settled = settled && (bits[w] & ~any[w]) == 0;
  settled_.push_back(settled ? 1 : 0);
  next_.insert(next_.end(), stride_, -1);
  known_.emplace(key_, id);
  return id;
}

int32_t PatternAutomaton::makeTransition(int32_t state, int step, unsigned cls) {
  const uint64_t* from = bitsOf(state);
  const uint64_t* accepted = &accepts_[acceptsOffset_[step] + size_t(cls) * words_];
  bool any = false;
  for (size_t w = 0; w < words_; ++w) {
    scratch_[w] = from[w] & accepted[w];
    any = any || scratch_[w] != 0;
  }
  if (!any) {
    next_[size_t(state) * stride_ + cls] = 0;
    return 0;
  }
  const uint64_t generation = generation_;
  const int32_t to = intern(step + 1, scratch_.data());
  if (generation == generation_) next_[size_t(state) * stride_ + cls] = to;
  return to;
}

const uint64_t* PatternAutomaton::match(const unsigned char* nameField) {
  if (start_ == 0) return nullptr;
  unsigned char padded[kPlaces];
  if (!padName(nameField, padded)) return nullptr;
  int32_t state = start_;
  for (int step = 0; step < kPlaces && !settled_[size_t(state)]; ++step) {
    const unsigned cls = classOf_[step][padded[order_[step]]];
    int32_t to = next_[size_t(state) * stride_ + cls];
    if (to < 0) to = makeTransition(state, step, cls);
    if (to == 0) return nullptr;
    state = to;
  }
  return bitsOf(state);
}

}  // namespace trq
