#include "resolve/PatternAutomaton.h"

#include <algorithm>
#include <array>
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
inline __attribute__((always_inline)) bool padName(const unsigned char* field, unsigned char* out) {
  uint64_t low;
  std::memcpy(&low, field, 8);  // characters 0 to 7
  const uint64_t ends = zeroBytes(low) | zeroBytes(low ^ (kOnes * '.'));
  unsigned baseLength = 8;
  if (__builtin_expect(ends != 0, 1))
    baseLength = unsigned(__builtin_ctzll(ends)) / 8;
  else if (field[8] != 0 && field[8] != '.')
    return false;
  const uint64_t base = lowBytes(low, baseLength);
  // After a '.', up to three characters, up to a NUL; they end at the 12th
  // character at the latest.
  uint32_t tail;
  std::memcpy(&tail, field + baseLength + 1, 4);
  tail &= 0xFFFFFFu & (0u - uint32_t(field[baseLength] == '.'));
  const uint32_t nul = (tail - 0x01010101u) & ~tail & 0x80808080u;  // byte 3 at the latest
  const uint32_t ext = tail & ((1u << (unsigned(__builtin_ctz(nul)) & ~7u)) - 1);
  std::memcpy(out, &base, 8);
  out[8] = static_cast<unsigned char>(ext);
  out[9] = static_cast<unsigned char>(ext >> 8);
  out[10] = static_cast<unsigned char>(ext >> 16);
  return true;
}

void setBit(uint64_t* words, size_t i) {
  words[i / 64] |= uint64_t(1) << (i % 64);
}

size_t aliveCount(const uint64_t* a, const uint64_t* b, size_t words) {
  size_t n = 0;
  for (size_t w = 0; w < words; ++w) n += size_t(__builtin_popcountll(a[w] & b[w]));
  return n;
}

}  // namespace

PatternAutomaton::PatternAutomaton(const FixedTable<RequestEntry>& requests,
                                   size_t stateBudgetBytes) {
  const size_t count = size_t(requests.count());
  words_ = std::max<size_t>(1, (count + 63) / 64);
  all_.assign(words_, 0);
  std::vector<size_t> compiled;
  for (size_t i = 0; i < count; ++i) {
    if (requests[i].isMagic || !canMatch(requests[i])) continue;
    compiled.push_back(i);
    setBit(all_.data(), i);
  }
  compiled_ = compiled.size();

  // Byte classes: class 0 for the bytes that no request names at the place,
  // one class for each byte that one does.
  size_t acceptWords = 0;
  for (int place = 0; place < kPlaces; ++place) {
    int classes = 1;
    for (size_t i : compiled) {
      const unsigned wanted = wantedAt(requests[i], place);
      if (wanted != kAnyByte && classOf_[place][wanted] == 0)
        classOf_[place][wanted] = uint16_t(classes++);
    }
    classes_[place] = classes;
    stride_ = std::max(stride_, size_t(classes));
    acceptsOffset_[place] = acceptWords;
    acceptWords += size_t(classes) * words_;
  }
  if ((acceptWords + kPlaces * words_) * sizeof(uint64_t) > kBudgetBytes) return;  // not usable

  accepts_.assign(acceptWords, 0);
  wildcard_.assign(size_t(kPlaces) * words_, 0);
  for (int place = 0; place < kPlaces; ++place) {
    uint64_t* row = &accepts_[acceptsOffset_[place]];
    for (size_t i : compiled) {
      const unsigned wanted = wantedAt(requests[i], place);
      if (wanted == kAnyByte) {
        for (int c = 0; c < classes_[place]; ++c) setBit(row + size_t(c) * words_, i);
        setBit(&wildcard_[size_t(place) * words_], i);
      } else {
        setBit(row + size_t(classOf_[place][wanted]) * words_, i);
      }
    }
  }

  // The first two bytes of a record are those of the padded name, up to the
  // first that ends the base. For each class of the first place, the
  // second bytes that some request accepts after it.
  std::vector<std::array<uint64_t, 4>> seconds(static_cast<size_t>(classes_[0]));
  for (int c0 = 0; c0 < classes_[0]; ++c0) {
    std::vector<int8_t> alive(size_t(classes_[1]), -1);
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      const unsigned c1 = classOf_[1][b1 == '.' ? 0 : b1];
      if (alive[c1] < 0)
        alive[c1] = int8_t(aliveCount(accepts(0, unsigned(c0)), accepts(1, c1), words_) > 0);
      if (alive[c1]) seconds[size_t(c0)][b1 / 64] |= uint64_t(1) << (b1 % 64);
    }
  }
  const unsigned endedClass = classOf_[1][0];
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    const unsigned p0 = (b0 == '.') ? 0 : b0;
    const unsigned c0 = classOf_[0][p0];
    uint64_t* row = &pairs_[b0 * 4];
    if (p0 == 0) {
      // The base has ended: the second place holds NUL, whatever is there.
      const bool alive = aliveCount(accepts(0, c0), accepts(1, endedClass), words_) > 0;
      for (int w = 0; w < 4; ++w) row[w] = alive ? ~uint64_t(0) : 0;
    } else {
      for (int w = 0; w < 4; ++w) row[w] = seconds[c0][size_t(w)];
    }
  }

  // Until a sample says better: the places that the fewest requests accept
  // whatever is there come first.
  size_t wildcards[kPlaces] = {};
  for (int place = 0; place < kPlaces; ++place) {
    order_[place] = place;
    wildcards[place] = aliveCount(&wildcard_[size_t(place) * words_], all_.data(), words_);
  }
  std::stable_sort(order_, order_ + kPlaces,
                   [&](int a, int b) { return wildcards[a] < wildcards[b]; });

  const size_t perState = (1 + stride_) * sizeof(uint32_t) + 2 * words_ * sizeof(uint64_t) + 80;
  maxStates_ = std::max(kMinStates, stateBudgetBytes / perState);
  scratch_.assign(words_, 0);
  arrange();
  usable_ = true;
}

void PatternAutomaton::tune(const unsigned char* records, size_t count, size_t recordSize) {
  // A few requests are decided in a few steps whatever the order.
  if (!usable_ || count == 0 || compiled_ <= kFewRequests) return;
  // At most this many sets of alive requests are kept for the sample.
  const size_t most = std::max<size_t>(16, std::min<size_t>(256, (size_t(1) << 14) / words_));
  const size_t every = (count + most - 1) / most;
  std::vector<std::array<unsigned char, kPlaces>> names;
  for (size_t k = 0; k < count; k += every) {
    std::array<unsigned char, kPlaces> padded;
    if (padName(records + k * recordSize, padded.data())) names.push_back(padded);
  }
  if (names.empty()) return;
  std::vector<uint64_t> alive;
  for (size_t j = 0; j < names.size(); ++j) alive.insert(alive.end(), all_.begin(), all_.end());

  bool taken[kPlaces] = {};
  int order[kPlaces];
  for (int step = 0; step < kPlaces; ++step) {
    int best = -1;
    size_t bestAlive = 0;
    for (int place = 0; place < kPlaces; ++place) {
      if (taken[place]) continue;
      size_t left = 0;
      for (size_t j = 0; j < names.size(); ++j)
        left +=
            aliveCount(&alive[j * words_],
                       accepts(place, classOf_[size_t(place)][names[j][size_t(place)]]), words_);
      if (best < 0 || left < bestAlive) {
        best = place;
        bestAlive = left;
      }
    }
    taken[best] = true;
    order[step] = best;
    if (bestAlive == 0) {
      // The sample says nothing more: the rest in the order they had.
      for (int place : order_)
        if (!taken[place]) {
          taken[place] = true;
          order[++step] = place;
        }
      break;
    }
    for (size_t j = 0; j < names.size(); ++j) {
      const uint64_t* a = accepts(best, classOf_[size_t(best)][names[j][size_t(best)]]);
      for (size_t w = 0; w < words_; ++w) alive[j * words_ + w] &= a[w];
    }
  }
  std::copy(order, order + kPlaces, order_);
  arrange();
}

// The sets of the steps in the order chosen, and a fresh start.
void PatternAutomaton::arrange() {
  anyFrom_.assign(size_t(kPlaces + 1) * words_, 0);
  std::copy(all_.begin(), all_.end(), anyFrom_.begin() + ptrdiff_t(kPlaces * words_));
  for (int step = kPlaces - 1; step >= 0; --step) {
    const uint64_t* wild = &wildcard_[size_t(order_[step]) * words_];
    for (size_t w = 0; w < words_; ++w)
      anyFrom_[size_t(step) * words_ + w] = wild[w] & anyFrom_[size_t(step + 1) * words_ + w];
  }
  reset();
}

void PatternAutomaton::reset() {
  head_.assign(size_t(classes_[order_[0]]) * size_t(classes_[order_[1]]), kUnmade);
  bits_.clear();
  depth_.clear();
  next_.clear();
  known_.clear();
  // State 0: no request alive; every transition stays there.
  bits_.assign(words_, 0);
  depth_.push_back(kPlaces);
  next_.assign(1 + stride_, 1);
  next_[0] = 0;
  start_ = 1;
  bool any = false;
  for (uint64_t w : all_) any = any || w != 0;
  if (any) start_ = intern(0, all_.data());
}

uint32_t PatternAutomaton::intern(int depth, const uint64_t* bits) {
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
  const size_t id = depth_.size();
  bits_.insert(bits_.end(), bits, bits + words_);
  depth_.push_back(uint8_t(depth));
  bool settled = true;
  const uint64_t* any = &anyFrom_[size_t(depth) * words_];
  for (size_t w = 0; w < words_; ++w) settled = settled && (bits[w] & ~any[w]) == 0;
  // The row: the state's number, then its transitions by the classes of the
  // place it reads next. A settled state's set stays as it is, whatever
  // comes at any later place.
  const size_t row = next_.size();
  const uint32_t code = uint32_t(row) << 1 | (settled ? 1u : 0u);
  next_.push_back(uint32_t(id));
  if (settled)
    next_.insert(next_.end(), stride_, code);
  else
    next_.insert(next_.end(), size_t(classes_[order_[depth]]), kUnmade);
  known_.emplace(key_, code);
  return code;
}

uint32_t PatternAutomaton::makeTransition(uint32_t row, int step, unsigned cls) {
  const uint64_t* from = &bits_[size_t(next_[row]) * words_];
  const uint64_t* accepted = accepts(order_[step], cls);
  bool any = false;
  for (size_t w = 0; w < words_; ++w) {
    scratch_[w] = from[w] & accepted[w];
    any = any || scratch_[w] != 0;
  }
  if (!any) {
    next_[row + 1 + cls] = 1;
    return 1;
  }
  const uint64_t generation = generation_;
  const uint32_t to = intern(step + 1, scratch_.data());
  if (generation == generation_) next_[row + 1 + cls] = to;
  return to;
}

inline __attribute__((always_inline)) uint32_t PatternAutomaton::advance(
    uint32_t code, int step, const unsigned char* padded) {
  const uint32_t row = code >> 1;
  const int place = order_[step];
  const unsigned cls = classOf_[place][padded[place]];
  const uint32_t to = next_[row + 1 + cls];
  return __builtin_expect(to != kUnmade, 1) ? to : makeTransition(row, step, cls);
}

const uint64_t* PatternAutomaton::match(const unsigned char* nameField) {
  if (start_ == 1) return nullptr;
  unsigned char padded[kPlaces];
  if (!padName(nameField, padded)) return nullptr;
  // The first two steps at once, by the classes of their places.
  const int first = order_[0], second = order_[1];
  const size_t cell = size_t(classOf_[first][padded[first]]) * size_t(classes_[second]) +
                      classOf_[second][padded[second]];
  uint32_t code = head_[cell];
  if (__builtin_expect(code == kUnmade, 0)) {
    code = advance(advance(start_, 0, padded), 1, padded);
    head_[cell] = code;
  }
  // The empty set and the settled ones stay as they are, and most names are
  // decided within the first steps: those are taken without asking whether
  // the walk is over, so that no branch has to guess how far a name gets.
  int step = 2;
  for (; step < kBlindSteps; ++step) code = advance(code, step, padded);
  // Every state after the last step is settled.
  for (; (code & 1) == 0; ++step) code = advance(code, step, padded);
  if (code == 1) return nullptr;
  return &bits_[size_t(next_[code >> 1]) * words_];
}

}  // namespace trq
