#include "resolve/FileListing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "session/Console.h"
#include "session/LineReader.h"
#include "session/Text.h"

namespace trq {

namespace {

// A listing is read in pieces of at most 119 characters (a 120-byte line
// buffer); the last character of each piece, normally its line feed, is
// dropped, so a longer line is split and its 119th character is lost.
constexpr size_t kPieceCharacters = 119;

// Delivers the next piece, or false when the end of the file is met while it
// is read (a last line without its line feed is never seen). A NUL byte ends
// the text of its piece.
bool readPiece(TextReader& in, std::string& piece) {
  piece.clear();
  for (size_t taken = 0; taken < kPieceCharacters;) {
    int c = in.get();
    if (c < 0) return false;
    piece += static_cast<char>(c);
    ++taken;
    if (c == '\n') break;
  }
  piece.pop_back();
  size_t nul = piece.find('\0');
  if (nul != std::string::npos) piece.resize(nul);
  return true;
}

void printCantOpen(host::Env& env, std::string_view listingPath) {
  const std::string path(listingPath);
  printConsole(env, "Error: can't open file listing %s for reading\n", path.c_str());
}

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

bool isDateSeparator(char c) {
  return c == '-' || c == '/';
}

// dd-mm-yy (8 characters) or dd-mm-yyyy (10), with '-' or '/' at each of the
// two separator places.
bool isDate(std::string_view token) {
  if (token.size() != 8 && token.size() != 10) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    const bool separatorPlace = i == 2 || i == 5;
    if (separatorPlace ? !isDateSeparator(token[i]) : !isDigit(token[i])) return false;
  }
  return true;
}

// The tokens between the name and the description: a download counter
// "[nn]" with 2 to 4 digits, a date, or a size of 3 to 9 digits that another
// number follows.
bool passedOver(std::string_view token, char after) {
  const size_t n = token.size();
  if (n >= 4 && n <= 6 && token.front() == '[' && token.back() == ']' &&
      allDigits(token.substr(1, n - 2)))
    return true;
  if (isDate(token)) return true;
  if (n >= 3 && n <= 9 && allDigits(token) && isDigit(after)) return true;
  return false;
}

// Where the description of an entry line begins, given the position just
// after the space that follows the name.
size_t descriptionStart(std::string_view line, size_t p) {
  for (;;) {
    size_t space = line.find(' ', p);
    if (space == std::string_view::npos) return p;  // the last token always begins it
    std::string_view token = line.substr(p, space - p);
    if (!token.empty()) {
      const char after = space + 1 < line.size() ? line[space + 1] : '\0';
      if (!passedOver(token, after)) return p;
    }
    p = space + 1;
  }
}

bool isMarker(char c) {
  return c == '+' || c == '|' || c == '>';
}

// The entry line of a name of length L: the name in the first column, in any
// case, and a space right after it. An empty line, or one that begins with a
// space, is never one.
bool isEntryOf(std::string_view line, std::string_view fileName) {
  const size_t L = fileName.size();
  if (line.empty() || line[0] == ' ') return false;
  if (line.size() <= L || line[L] != ' ') return false;
  return equalsIgnoreCase(line.substr(0, L), fileName);
}

// The description of an entry line whose name is L characters long, cut to
// bufferSize - 1 characters.
std::string_view entryDescription(std::string_view entry, size_t L, size_t bufferSize) {
  std::string_view description = entry.substr(descriptionStart(entry, L + 1));
  if (description.size() > bufferSize - 1) description = description.substr(0, bufferSize - 1);
  return description;
}

// A continuation line: spaces, a marker, and the text after the marker.
bool continuationText(std::string_view line, std::string_view& text) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || !isMarker(line[i])) return false;
  text = line.substr(i + 1);
  return true;
}

// Appends a continuation's text to a description of the given buffer size;
// false (and nothing appended) when it does not fit, which ends the
// description.
bool appendContinuation(std::string& description, std::string_view text, size_t bufferSize) {
  if (description.size() + 1 + text.size() >= bufferSize) return false;
  description += '\n';
  description += text;
  return true;
}

// The pieces of a listing read straight from its bytes, in large blocks:
// the same pieces as readPiece gives through the text mode (CR dropped,
// Ctrl-Z the end), found with one search per line. A line of up to 118
// bytes is one piece; it is delivered rough, as it is on disk, and clean()
// drops its CRs and what follows a NUL, for the few lines that are looked
// at. A longer line is taken apart character by character.
class PieceReader {
 public:
  explicit PieceReader(host::File& file) : file_(file), buffer_(kBlock) {}

  // The next piece without its last character, rough; false when the end of
  // the file is met while it is read.
  bool next(std::string_view& rough) {
    if (end_ - position_ <= kPieceCharacters && !ended_) fill();
    const char* p = buffer_.data() + position_;
    const size_t window = std::min(end_ - position_, kPieceCharacters);
    if (const void* found = std::memchr(p, '\n', window)) {
      const size_t n = size_t(static_cast<const char*>(found) - p);
      position_ += n + 1;
      rough = std::string_view(p, n);
      return true;
    }
    return slowPiece(rough);
  }

  // The text of a rough piece: without its CRs, up to a NUL.
  std::string_view clean(std::string_view rough) {
    const char* cr = static_cast<const char*>(std::memchr(rough.data(), '\r', rough.size()));
    if (cr && cr + 1 == rough.data() + rough.size()) {
      rough.remove_suffix(1);  // the usual CR LF
    } else if (cr) {
      cleaned_.assign(rough.data(), cr);
      for (const char* p = cr + 1; p < rough.data() + rough.size(); ++p)
        if (*p != '\r') cleaned_ += *p;
      rough = cleaned_;
    }
    const void* nul = std::memchr(rough.data(), '\0', rough.size());
    return nul ? rough.substr(0, size_t(static_cast<const char*>(nul) - rough.data())) : rough;
  }

 private:
  static constexpr size_t kBlock = 65536;

  // Moves what is left to the front and reads on, until more than a piece's
  // worth is there or the file has ended.
  void fill() {
    std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
    end_ -= position_;
    position_ = 0;
    while (end_ <= kPieceCharacters && !ended_) {
      long n = file_.read(buffer_.data() + end_, buffer_.size() - end_);
      if (n <= 0) {
        ended_ = true;  // the end, or a read error, which ends the listing alike
        break;
      }
      if (const void* z = std::memchr(buffer_.data() + end_, '\x1A', size_t(n))) {
        end_ = size_t(static_cast<const char*>(z) - buffer_.data());  // Ctrl-Z ends a text file
        ended_ = true;
        break;
      }
      end_ += size_t(n);
    }
  }

  bool slowPiece(std::string_view& line) {
    slow_.clear();
    for (;;) {
      if (position_ == end_) {
        if (ended_) return false;
        fill();
        if (position_ == end_) return false;
      }
      const char c = buffer_[position_++];
      if (c == '\r') continue;
      slow_ += c;
      if (c == '\n' || slow_.size() == kPieceCharacters) break;
    }
    slow_.pop_back();
    line = slow_;
    return true;
  }

  host::File& file_;
  std::vector<char> buffer_;
  size_t position_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  std::string slow_;
  std::string cleaned_;
};

// The names that one reading of a listing looks for, and what it finds.
class ListingSearch {
 public:
  ListingSearch(std::vector<std::optional<std::string>>& answers, size_t bufferSize)
      : answers_(answers), bufferSize_(bufferSize) {}

  // Looks for the name (upper-cased); its description goes to answers[answer].
  void want(const std::string& upperName, size_t answer) {
    if (upperName.empty()) return;  // an empty name has no entry line
    if (upperName.find(' ') != std::string::npos || upperName.size() > kMaxName) {
      spaced_.push_back({upperName, answer});
    } else {
      plain_.push_back({pack(upperName.data(), upperName.size()), answer});
      lengths_ |= uint32_t(1) << upperName.size();
    }
    first_[static_cast<unsigned char>(upperName[0])] = true;
    ++left_;
  }

  // Makes the table of the names without a space, once all are wanted.
  void ready() {
    size_t slots = 16;
    while (slots < 2 * plain_.size()) slots *= 2;
    table_.assign(slots, kNone);
    for (uint32_t k = 0; k < plain_.size(); ++k) {
      size_t slot = hash(plain_[k].key) & (slots - 1);
      while (table_[slot] != kNone) slot = (slot + 1) & (slots - 1);
      table_[slot] = k;
    }
  }

  void read(PieceReader& in) {
    std::string_view rough;
    while ((left_ > 0 || !open_.empty()) && in.next(rough)) {
      // Most lines are passed over by their first byte, or by the name
      // before their first space.
      if (open_.empty() && surelyNoEntry(rough)) continue;
      const std::string_view line = in.clean(rough);
      if (!open_.empty()) continueDescriptions(line);
      if (left_ > 0 && !line.empty() && line[0] != ' ' &&
          first_[static_cast<unsigned char>(upperAscii(line[0]))])
        findEntries(line);
    }
  }

 private:
  struct Spaced {
    std::string name;
    size_t answer;
  };
  // A name of at most 12 characters, in upper case, as two words: its
  // first 8 characters, then the other 4 and its length.
  struct Packed {
    uint64_t head = 0;
    uint64_t tail = 0;
    bool operator==(const Packed&) const = default;
  };
  struct Plain {
    Packed key;
    size_t answer;
    bool found = false;
  };

  static uint64_t upperWord(uint64_t x) {
    // 0x80 in each byte that is 'a' to 'z', then 0x20 off those bytes.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low7 = x & (kOnes * 0x7F);
    const uint64_t fromA = low7 + kOnes * (0x80 - 'a');
    const uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);
    const uint64_t letters = (fromA ^ pastZ) & ~x & (kOnes * 0x80);
    return x ^ (letters >> 2);
  }
  static Packed pack(const char* text, size_t length) {
    char bytes[16] = {};
    std::memcpy(bytes, text, length);
    Packed p;
    std::memcpy(&p.head, bytes, 8);
    std::memcpy(&p.tail, bytes + 8, 8);
    p.head = upperWord(p.head);
    p.tail = upperWord(p.tail) | uint64_t(length) << 56;
    return p;
  }
  static size_t hash(const Packed& p) {
    const uint64_t h = p.head * 0x9E3779B97F4A7C15ull ^ p.tail * 0xC2B2AE3D27D4EB4Full;
    return size_t(h ^ h >> 29);
  }

  // True when the rough line is no entry line of a name still wanted. A CR
  // or a NUL among its first characters leaves the question to the clean
  // line.
  bool surelyNoEntry(std::string_view rough) const {
    if (rough.empty()) return true;
    if (rough[0] == '\r' || rough[0] == '\0') return false;
    if (!first_[static_cast<unsigned char>(upperAscii(rough[0]))]) return true;
    if (!spaced_.empty()) return false;
    const size_t reach = std::min(rough.size(), kMaxName + 1);
    for (size_t L = 1; L < reach; ++L) {
      const char c = rough[L];
      if (c == '\r' || c == '\0') return false;
      if (c != ' ') continue;
      if (!(lengths_ & (uint32_t(1) << L))) return true;
      const Plain* p = lookUp(pack(rough.data(), L));
      return !p || p->found;
    }
    return true;  // no space right after a name of up to 12 characters
  }

  // The wanted name without a space that equals key.
  Plain* lookUp(const Packed& key) {
    const size_t mask = table_.size() - 1;
    for (size_t slot = hash(key) & mask; table_[slot] != kNone; slot = (slot + 1) & mask)
      if (plain_[table_[slot]].key == key) return &plain_[table_[slot]];
    return nullptr;
  }
  const Plain* lookUp(const Packed& key) const {
    return const_cast<ListingSearch*>(this)->lookUp(key);
  }

  void continueDescriptions(std::string_view line) {
    std::string_view text;
    if (!continuationText(line, text)) {
      open_.clear();
      return;
    }
    size_t kept = 0;
    for (size_t a : open_)
      if (appendContinuation(*answers_[a], text, bufferSize_)) open_[kept++] = a;
    open_.resize(kept);
  }

  void found(std::string_view line, size_t L, size_t answer) {
    answers_[answer] = std::string(entryDescription(line, L, bufferSize_));
    opening_.push_back(answer);
    --left_;
  }

  // The entry lines that begin this line. A name without a space ends where
  // the line's first space is; one with a space is tried on its own.
  void findEntries(std::string_view line) {
    const size_t reach = std::min(line.size(), kMaxName + 1);
    const void* space = std::memchr(line.data(), ' ', reach);
    if (space && !plain_.empty()) {
      const size_t L = size_t(static_cast<const char*>(space) - line.data());
      if (lengths_ & (uint32_t(1) << L)) {
        Plain* p = lookUp(pack(line.data(), L));
        if (p && !p->found) {  // the first entry line wins
          p->found = true;
          found(line, L, p->answer);
        }
      }
    }
    for (size_t k = 0; k < spaced_.size();) {
      if (isEntryOf(line, spaced_[k].name)) {
        found(line, spaced_[k].name.size(), spaced_[k].answer);
        spaced_.erase(spaced_.begin() + ptrdiff_t(k));
      } else {
        ++k;
      }
    }
    // Their continuations begin with the next line.
    open_.insert(open_.end(), opening_.begin(), opening_.end());
    opening_.clear();
  }

  static constexpr size_t kMaxName = 12;  // an index name is never longer
  std::vector<std::optional<std::string>>& answers_;
  const size_t bufferSize_;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<Plain> plain_;
  std::vector<uint32_t> table_;  // indexes of plain_ by their keys, open addressing
  uint32_t lengths_ = 0;         // bit L: a name of L characters without a space is wanted
  std::vector<Spaced> spaced_;
  bool first_[256] = {};
  size_t left_ = 0;  // names not found yet
  std::vector<size_t> open_;
  std::vector<size_t> opening_;
};

}  // namespace

int fileListing(host::Env& env, std::string_view listingPath, std::string_view fileName,
                std::string& buffer, size_t bufferSize) {
  if (bufferSize == 0) return 0;
  const size_t L = fileName.size();
  auto file = env.open(listingPath, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) {
    printCantOpen(env, listingPath);
    return 0;
  }
  TextReader in(*file);
  std::string line;

  // The entry line: the name in the first column, in any case, and a space.
  do {
    if (!readPiece(in, line)) return 0;
  } while (!isEntryOf(line, fileName));
  buffer.assign(entryDescription(line, L, bufferSize));

  // Continuation lines: spaces, a marker, the text after the marker.
  std::string_view text;
  while (readPiece(in, line) && continuationText(line, text))
    if (!appendContinuation(buffer, text, bufferSize)) break;
  return static_cast<int>(buffer.size());
}

void ListingLookups::add(std::string_view listingPath, std::string_view fileName, int32_t target) {
  lookups_.push_back({std::string(listingPath), std::string(fileName), target});
}

void ListingLookups::created(std::string_view path) {
  created_.push_back({std::string(path), lookups_.size()});
}

void ListingLookups::answer(host::Env& env, size_t bufferSize,
                            const std::function<void(int32_t, std::string)>& deliver) {
  if (bufferSize == 0) {  // as fileListing: nothing is looked up
    lookups_.clear();
    created_.clear();
    return;
  }
  // The look-ups of one file, whatever path text named it, are answered
  // by one reading of it.
  struct Listing {
    std::string path;     // the text that opens it
    size_t liveFrom = 0;  // look-ups before this one found no file there
    bool readable = false;
  };
  std::vector<Listing> listings;
  std::unordered_map<std::string, size_t> byText;
  std::unordered_map<std::string, size_t> byHost;
  std::vector<size_t> listingOf(lookups_.size());
  for (size_t i = 0; i < lookups_.size(); ++i) {
    const std::string& text = lookups_[i].listingPath;
    auto known = byText.find(text);
    if (known == byText.end()) {
      size_t index = listings.size();
      if (std::optional<std::string> host = env.hostPath(text)) {
        auto same = byHost.try_emplace(*host, index).first;
        index = same->second;
      }
      if (index == listings.size()) listings.push_back({text});
      known = byText.emplace(text, index).first;
    }
    listingOf[i] = known->second;
  }
  for (const Created& c : created_) {
    std::optional<std::string> host = env.hostPath(c.path);
    if (!host) continue;
    auto same = byHost.find(*host);
    if (same != byHost.end())
      listings[same->second].liveFrom = std::max(listings[same->second].liveFrom, c.lookupsBefore);
  }

  // One answer for each name of each listing; the first entry line wins.
  std::vector<std::optional<std::string>> answers;
  std::vector<size_t> answerOf(lookups_.size(), SIZE_MAX);
  std::vector<std::unordered_map<std::string, size_t>> names(listings.size());
  for (size_t i = 0; i < lookups_.size(); ++i) {
    const size_t l = listingOf[i];
    if (i < listings[l].liveFrom) continue;
    auto slot = names[l].try_emplace(upperCased(lookups_[i].fileName), answers.size());
    if (slot.second) answers.emplace_back();
    answerOf[i] = slot.first->second;
  }
  for (size_t l = 0; l < listings.size(); ++l) {
    if (names[l].empty()) continue;
    auto file =
        env.open(listings[l].path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
    if (!file) continue;
    listings[l].readable = true;
    ListingSearch search(answers, bufferSize);
    for (const auto& [name, answer] : names[l]) search.want(name, answer);
    search.ready();
    PieceReader in(*file);
    search.read(in);
  }

  for (size_t i = 0; i < lookups_.size(); ++i) {
    const Listing& listing = listings[listingOf[i]];
    if (answerOf[i] == SIZE_MAX || !listing.readable) {
      printCantOpen(env, lookups_[i].listingPath);
      continue;
    }
    const std::optional<std::string>& description = answers[answerOf[i]];
    if (description && !description->empty()) deliver(lookups_[i].target, *description);
  }
  lookups_.clear();
  created_.clear();
}

}  // namespace trq
