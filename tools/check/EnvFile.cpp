#include "check/EnvFile.h"

#include <optional>

#include "session/Text.h"

namespace trq::check {

std::vector<std::string> trq2VariableNames() {
  std::vector<std::string> names = {"TESSARAN", "TEMP"};
  for (char drive = 'A'; drive <= 'Z'; ++drive) names.push_back(host::driveVariable(drive));
  return names;
}

Variables trq2Variables(const host::VariableLookup& lookup) {
  Variables out;
  for (const std::string& name : trq2VariableNames())
    if (std::optional<std::string> value = lookup(name)) out[name] = *value;
  return out;
}

namespace {

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(char c) {
  return isNameStart(c) || isDigit(c);
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// One word of a command: its text after quote removal and expansion, and
// the name when the word is an assignment NAME=value.
struct Word {
  std::string name;
  std::string value;
  std::vector<std::string> problems;  // what could not be worked out in it
};

// One line of a script, split into commands of words as sh splits it.
class ShellLine {
 public:
  ShellLine(std::string_view line, int number, const Variables& assigned,
            const host::VariableLookup& outside)
      : line_(line), number_(number), assigned_(assigned), outside_(outside) {}

  // The next command's words; false when the line has no more.
  bool nextCommand(std::vector<Word>& words) {
    words.clear();
    if (done_) return false;
    for (;;) {
      while (i_ < line_.size() && isBlank(line_[i_])) ++i_;
      if (i_ >= line_.size() || line_[i_] == '#') {
        done_ = true;
        return true;
      }
      if (line_[i_] == ';' || line_[i_] == '&' || line_[i_] == '|') {
        while (i_ < line_.size() && (line_[i_] == ';' || line_[i_] == '&' || line_[i_] == '|'))
          ++i_;
        return true;
      }
      words.push_back(readWord());
    }
  }

 private:
  Word readWord() {
    Word w;
    problems_ = &w.problems;
    // NAME= at the start of the word, unquoted, makes it an assignment.
    size_t k = i_;
    if (k < line_.size() && isNameStart(line_[k])) {
      while (k < line_.size() && isNameChar(line_[k])) ++k;
      if (k < line_.size() && line_[k] == '=') {
        w.name = std::string(line_.substr(i_, k - i_));
        i_ = k + 1;
      }
    }
    while (i_ < line_.size()) {
      const char c = line_[i_];
      if (isBlank(c) || c == ';' || c == '&' || c == '|') break;
      if (c == '\'') {
        size_t end = line_.find('\'', i_ + 1);
        if (end == std::string_view::npos) {
          problem("a ' is not closed");
          end = line_.size();
        }
        w.value += line_.substr(i_ + 1, end - i_ - 1);
        i_ = end + 1;
      } else if (c == '"') {
        ++i_;
        bool closed = false;
        while (i_ < line_.size()) {
          const char d = line_[i_];
          if (d == '"') {
            closed = true;
            ++i_;
            break;
          }
          if (d == '\\' && i_ + 1 < line_.size() &&
              std::string_view("\"\\$`").find(line_[i_ + 1]) != std::string_view::npos) {
            w.value += line_[i_ + 1];
            i_ += 2;
          } else {
            takeOne(w.value);
          }
        }
        if (!closed) problem("a \" is not closed");
      } else if (c == '\\') {
        if (i_ + 1 < line_.size()) w.value += line_[i_ + 1];
        i_ += 2;
      } else {
        takeOne(w.value);
      }
    }
    return w;
  }

  // A $ expansion, a command in backquotes or a plain character at i_: the
  // same inside double quotes and outside quotes.
  void takeOne(std::string& out) {
    const char c = line_[i_];
    if (c == '$') {
      expand(out);
    } else if (c == '`') {
      unknown(out, 1);
    } else {
      out += c;
      ++i_;
    }
  }

  // $NAME or ${NAME} at i_.
  void expand(std::string& out) {
    size_t k = i_ + 1;
    std::string name;
    if (k < line_.size() && line_[k] == '{') {
      size_t end = k + 1;
      while (end < line_.size() && isNameChar(line_[end])) ++end;
      if (end < line_.size() && line_[end] == '}' && end > k + 1 && isNameStart(line_[k + 1])) {
        name = std::string(line_.substr(k + 1, end - k - 1));
        k = end + 1;
      }
    } else if (k < line_.size() && isNameStart(line_[k])) {
      size_t end = k;
      while (end < line_.size() && isNameChar(line_[end])) ++end;
      name = std::string(line_.substr(k, end - k));
      k = end;
    }
    if (name.empty()) {
      // A lone $ at the end, or before a blank, stands for itself.
      if (k >= line_.size() || isBlank(line_[k]) || line_[k] == '"') {
        out += '$';
        ++i_;
        return;
      }
      unknown(out, 2);
      return;
    }
    auto it = assigned_.find(name);
    if (it != assigned_.end())
      out += it->second;
    else if (std::optional<std::string> value = outside_(name))
      out += *value;
    i_ = k;
  }

  // Something sh would have to run to know: kept as written.
  void unknown(std::string& out, size_t length) {
    const std::string_view shown = line_.substr(i_, length);
    problem("cannot work out " + std::string(shown) + "...; kept as written");
    out += shown;
    i_ += length;
  }

  void problem(const std::string& what) {
    const std::string text = "line " + std::to_string(number_) + ": " + what;
    if (problems_->empty() || problems_->back() != text) problems_->push_back(text);
  }

  std::string_view line_;
  int number_;
  const Variables& assigned_;
  const host::VariableLookup& outside_;
  std::vector<std::string>* problems_ = nullptr;  // of the word being read
  size_t i_ = 0;
  bool done_ = false;
};

}  // namespace

EnvFile readEnvFile(std::string_view text, const host::VariableLookup& outside) {
  EnvFile out;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ShellLine reader(line, number, out.values, outside);
    std::vector<Word> words;
    while (reader.nextCommand(words)) {
      size_t first = 0;
      if (!words.empty() && words[0].name.empty() &&
          (words[0].value == "export" || words[0].value == "readonly"))
        first = 1;
      // The assignments that open the command, and after export every
      // word that is one.
      for (size_t k = first; k < words.size(); ++k) {
        if (words[k].name.empty()) {
          if (first == 1) continue;  // export NAME: nothing assigned
          break;                     // the command itself
        }
        out.values[words[k].name] = words[k].value;
        for (std::string& p : words[k].problems) out.problems.push_back(std::move(p));
      }
    }
  }
  return out;
}

}  // namespace trq::check
