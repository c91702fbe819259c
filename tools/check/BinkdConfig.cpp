#include "check/BinkdConfig.h"

#include <algorithm>

#include "host/AsciiText.h"

namespace trq::check {

namespace {

constexpr int kIncludeDepth = 8;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The words of a line, as binkd splits them.
std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      const char c = line[i++];
      if (c == '\\' && i < line.size())
        word += line[i++];
      else if (c == '"')
        quoted = !quoted;
      else
        word += c;
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string directoryOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

class Reader {
 public:
  Reader(BinkdConfig& out, const FileText& read) : out_(out), read_(read) {}

  void file(const std::string& path, int depth, const BinkdPlace* from) {
    std::optional<std::string> text = read_(path);
    if (!text) {
      out_.problems.push_back(from ? from->text() + ": the included " + path + " cannot be read"
                                   : path + " cannot be read");
      return;
    }
    out_.files.push_back(path);
    int number = 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      ++number;
      statement(BinkdPlace{path, number}, wordsOf(line), depth);
    }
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
      const std::string path = w[1][0] == '/' ? w[1] : directoryOf(at.file) + "/" + w[1];
      file(path, depth + 1, &at);
    } else if (is("exec") && w.size() >= 2) {
      out_.execs.push_back({at, w[1], std::vector<std::string>(w.begin() + 2, w.end())});
    } else if ((is("inbound") || is("inbound-nonsecure")) && w.size() >= 2) {
      out_.inbounds.push_back({at, w[0], w[1]});
    } else if (is("domain") && w.size() >= 3) {
      if (host::equalsIgnoreCase(w[2], "alias-for")) {
        if (w.size() >= 4) out_.aliases.emplace_back(w[1], w[3]);
      } else {
        out_.domains.push_back({at, w[1], w[2]});
      }
    } else if (is("address")) {
      for (size_t k = 1; k < w.size(); ++k) {
        const size_t atSign = w[k].find('@');
        std::string domain = atSign == std::string::npos ? std::string() : w[k].substr(atSign + 1);
        if (domain.empty() && !out_.domains.empty()) domain = out_.domains.front().name;
        if (!domain.empty() && std::find(out_.addressDomains.begin(), out_.addressDomains.end(),
                                         domain) == out_.addressDomains.end())
          out_.addressDomains.push_back(domain);
      }
    } else if (is("runas") && w.size() >= 2) {
      out_.runas = w[1];
      out_.runasPlace = at;
    }
  }

  BinkdConfig& out_;
  const FileText& read_;
};

bool matchesFrom(std::string_view mask, std::string_view name) {
  if (mask.empty()) return name.empty();
  const char m = mask[0];
  if (m == '*') {
    for (size_t k = 0; k <= name.size(); ++k)
      if (matchesFrom(mask.substr(1), name.substr(k))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (m == '?') return matchesFrom(mask.substr(1), name.substr(1));
  if (m == '[') {
    const size_t close = mask.find(']', 2);
    if (close != std::string_view::npos) {
      std::string_view set = mask.substr(1, close - 1);
      const bool negated = !set.empty() && (set[0] == '!' || set[0] == '^');
      if (negated) set.remove_prefix(1);
      const char c = host::upperAscii(name[0]);
      bool in = false;
      for (size_t k = 0; k < set.size(); ++k) {
        if (k + 2 < set.size() && set[k + 1] == '-') {
          in = in || (c >= host::upperAscii(set[k]) && c <= host::upperAscii(set[k + 2]));
          k += 2;
        } else {
          in = in || c == host::upperAscii(set[k]);
        }
      }
      return in != negated && matchesFrom(mask.substr(close + 1), name.substr(1));
    }
  }
  return host::upperAscii(m) == host::upperAscii(name[0]) &&
         matchesFrom(mask.substr(1), name.substr(1));
}

}  // namespace

BinkdConfig readBinkdConfig(const std::string& path, const FileText& read) {
  BinkdConfig out;
  Reader(out, read).file(path, 0, nullptr);
  return out;
}

bool binkdMaskMatches(std::string_view mask, std::string_view name) {
  const size_t cut = mask.find_last_of("/\\");
  if (cut != std::string_view::npos) mask = mask.substr(cut + 1);
  return matchesFrom(mask, name);
}

const BinkdDomain* binkdDomain(const BinkdConfig& config, const std::string& name) {
  std::string wanted = name;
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
