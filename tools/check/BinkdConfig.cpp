/*
 * Collects what a binkd configuration and its includes say into one BinkdConfig, and matches masks
 * and domain names. readBinkdConfig gives the path to a Reader, whose file() cuts the text into
 * lines and whose statement() sorts each line's words into the result. An include sends
 * statement() back into file(), so the included lines take effect at the place of the include.
 * Trouble with a file becomes a text in problems, and reading goes on with the next line.
 */
#include "check/BinkdConfig.h"

#include <algorithm>

#include "host/AsciiText.h"
#include "session/Text.h"

namespace trq::check {

namespace {

// The configuration itself is depth 0 and an include in a file at depth 8 is refused, so a chain
// holds at most nine files.
constexpr int kIncludeDepth = 8;
// The most files read in all, whatever the includes.
constexpr size_t kMostFiles = 64;

// The words of a line, as binkd splits them.
std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // Tested only where a word begins, so a # inside a word such as a#b stays part of it.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    // A quote only switches this flag, so quoted and bare pieces join: a" b"c is the one word "a
    // bc". A quote left open runs to the end of the line.
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      const char c = line[i++];
      // A backslash that ends the line has nothing to take and is kept as a character.
      if (c == '\\' && i < line.size())
        word += line[i++];
      else if (c == '"')
        quoted = !quoted;
      else
        word += c;
    }
    // Pushed even when empty, so "" counts as a word and keeps the words after it in their
    // positions.
    words.push_back(std::move(word));
  }
  return words;
}

// The path with "." and empty components taken out and each ".." taking
// the component before it, so that one file has one path whatever way an
// include writes it.
std::string normalPath(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A ".." with nothing to take away stays in a relative path and is dropped at the root:
    // a/../../b gives ../b, and /../b gives /b.
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (part != ".." || path[0] != '/')
      parts.push_back(part);
  }
  std::string out = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string directoryOf(const std::string& path) {
  // For a file directly under the root the slash itself is kept, so /x.conf gives "/" and not an
  // empty string.
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

// Keeps references to the result and to the read function, so both must outlive it.
class Reader {
 public:
  Reader(BinkdConfig& out, const FileText& read) : out_(out), read_(read) {}

  void file(const std::string& path, int depth, const BinkdPlace* from) {
    std::optional<std::string> text = read_(path);
    // A file that cannot be read is not added to files, so it does not count towards kMostFiles
    // either.
    if (!text) {
      out_.problems.push_back(from ? from->text() + ": the included " + path + " cannot be read"
                                   : path + " cannot be read");
      return;
    }
    out_.files.push_back(path);
    // A stack, popped when the file ends: it holds only the chain from the configuration to this
    // file. Two includes of one file side by side are therefore both read, while a loop is caught.
    reading_.push_back(path);
    int number = 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Blank and comment lines count too, so that the number in a BinkdPlace is the one an editor
      // shows.
      ++number;
      statement(BinkdPlace{path, number}, wordsOf(line), depth);
    }
    reading_.pop_back();
  }

 private:
  void statement(const BinkdPlace& at, const std::vector<std::string>& w, int depth) {
    if (w.empty()) return;
    auto is = [&](const char* keyword) { return host::equalsIgnoreCase(w[0], keyword); };
    if (is("include") && w.size() >= 2) {
      if (depth >= kIncludeDepth) {
        out_.problems.push_back(at.text() + ": includes nested deeper than " +
                                std::to_string(kIncludeDepth) + " are not read");
        return;
      }
      // Brought to its normal form before the comparison below, since the loop check compares
      // paths as text.
      const std::string path =
          normalPath(w[1][0] == '/' ? w[1] : directoryOf(at.file) + "/" + w[1]);
      if (std::find(reading_.begin(), reading_.end(), path) != reading_.end()) {
        out_.problems.push_back(at.text() + ": includes " + path +
                                ", which includes this line: not read again");
        return;
      }
      if (out_.files.size() >= kMostFiles) {
        out_.problems.push_back(at.text() + ": " + std::to_string(kMostFiles) +
                                " files are read already: " + path + " is not");
        return;
      }
      file(path, depth + 1, &at);
    } else if (is("exec") && w.size() >= 2) {
      out_.execs.push_back({at, w[1], std::vector<std::string>(w.begin() + 2, w.end())});
    } else if ((is("inbound") || is("inbound-nonsecure")) && w.size() >= 2) {
      out_.inbounds.push_back({at, w[0], w[1]});
    } else if (is("domain") && w.size() >= 3) {
      // Tested before the line is stored: an alias line has the shape of a domain line, and its
      // third word would otherwise pass for an outbound directory.
      if (host::equalsIgnoreCase(w[2], "alias-for")) {
        if (w.size() >= 4) out_.aliases.emplace_back(w[1], w[3]);
      } else {
        out_.domains.push_back({at, w[1], w[2]});
      }
    } else if (is("address")) {
      for (size_t k = 1; k < w.size(); ++k) {
        const size_t atSign = w[k].find('@');
        std::string domain = atSign == std::string::npos ? std::string() : w[k].substr(atSign + 1);
        // The first domain read so far counts, so an address without @ that stands before every
        // domain line adds nothing.
        if (domain.empty() && !out_.domains.empty()) domain = out_.domains.front().name;
        if (!domain.empty() && std::find(out_.addressDomains.begin(), out_.addressDomains.end(),
                                         domain) == out_.addressDomains.end())
          out_.addressDomains.push_back(domain);
      }
    } else if (is("runas") && w.size() >= 2) {
      // A later runas line replaces an earlier one, its place included.
      out_.runas = w[1];
      out_.runasPlace = at;
    }
  }

  BinkdConfig& out_;
  const FileText& read_;
  std::vector<std::string> reading_;  // the files whose includes are being read
};

// One element of a mask: a character, ?, *, or a [...] set.
struct MaskItem {
  char kind = 'c';  // 'c' a character, '?', '*', '[' a set
  char c = 0;
  std::string_view set = {};  // of '[', without its brackets and its negation
  bool negated = false;
};

// The sets are views into the mask, so the items may be used only while the mask's text lives.
std::vector<MaskItem> itemsOf(std::string_view mask) {
  std::vector<MaskItem> items;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char m = mask[i];
    if (m == '*' || m == '?') {
      // A run of stars is one star.
      if (m == '*' && !items.empty() && items.back().kind == '*') continue;
      items.push_back({.kind = m});
      continue;
    }
    // The search starts one past the first character of the set, so []a] is the set of ] and a,
    // and set[0] below exists. A [ that is never closed stands for itself.
    const size_t close = m == '[' ? mask.find(']', i + 2) : std::string_view::npos;
    if (close == std::string_view::npos) {
      items.push_back({.kind = 'c', .c = host::upperAscii(m)});
      continue;
    }
    std::string_view set = mask.substr(i + 1, close - i - 1);
    const bool negated = set[0] == '!' || set[0] == '^';
    if (negated) set.remove_prefix(1);
    items.push_back({.kind = '[', .set = set, .negated = negated});
    i = close;
  }
  return items;
}

bool inSet(const MaskItem& item, char c) {
  c = host::upperAscii(c);
  bool in = false;
  const std::string_view set = item.set;
  for (size_t k = 0; k < set.size(); ++k) {
    // A - is a range only between two characters; at either end of the set it is an ordinary
    // member, as in [a-].
    if (k + 2 < set.size() && set[k + 1] == '-') {
      in = in || (c >= host::upperAscii(set[k]) && c <= host::upperAscii(set[k + 2]));
      k += 2;
    } else {
      in = in || c == host::upperAscii(set[k]);
    }
  }
  return in != item.negated;
}

// The mask against the whole name, in time of the product of their lengths:
// reached[j] says whether the items so far can take the first j characters.
bool maskTakes(std::string_view mask, std::string_view name) {
  std::vector<char> reached(name.size() + 1, 0), next(name.size() + 1, 0);
  reached[0] = 1;
  for (const MaskItem& item : itemsOf(mask)) {
    // The loop below skips the positions that cannot be reached, and after the swap they would
    // still hold values from an earlier item.
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= name.size(); ++j) {
      if (item.kind == '*') {
        // A star takes nothing (reached[j]) or one character more than it already took (next[j -
        // 1]). For A* and "ab", the A leaves only position 1 reached and the star then reaches 1
        // and 2, so the name matches.
        next[j] = reached[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && reached[j - 1]) {
        const char c = name[j - 1];
        next[j] =
            item.kind == '?' || (item.kind == '[' ? inSet(item, c) : item.c == host::upperAscii(c));
      }
    }
    reached.swap(next);
  }
  return reached[name.size()] != 0;
}

}  // namespace

BinkdConfig readBinkdConfig(const std::string& path, const FileText& read) {
  BinkdConfig out;
  Reader(out, read).file(path, 0, nullptr);
  return out;
}

bool binkdMaskMatches(std::string_view mask, std::string_view name) {
  // Either separator counts, so d:\in\*.pkt compares as *.pkt; the name is compared as it is
  // given.
  const size_t cut = mask.find_last_of("/\\");
  if (cut != std::string_view::npos) mask = mask.substr(cut + 1);
  return maskTakes(mask, name);
}

// The result points into config.domains and is valid only as long as that vector is unchanged.
const BinkdDomain* binkdDomain(const BinkdConfig& config, const std::string& name) {
  std::string wanted = name;
  // Each round looks for a domain first and then follows one alias, so a name may be seven aliases
  // away. The limit also ends aliases that name each other.
  for (int hops = 0; hops < 8; ++hops) {
    for (const BinkdDomain& d : config.domains)
      if (host::equalsIgnoreCase(d.name, wanted)) return &d;
    bool aliased = false;
    for (const auto& [alias, target] : config.aliases)
      if (host::equalsIgnoreCase(alias, wanted)) {
        wanted = target;
        aliased = true;
        break;
      }
    if (!aliased) return nullptr;
  }
  return nullptr;
}

}  // namespace trq::check
