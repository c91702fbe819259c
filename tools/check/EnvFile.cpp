#include "check/EnvFile.h"

#include <algorithm>
#include <optional>
#include <set>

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
// Whether sh joins the next line to this one: it ends with a \ that is
// neither quoted by another \, nor in 'single quotes', nor in a comment.
bool continuesLine(std::string_view line) {
  bool single = false, dbl = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (single) {
      single = c != '\'';
    } else if (c == '\\') {
      if (i + 1 == line.size()) return true;
      ++i;
    } else if (dbl) {
      dbl = c != '"';
    } else if (c == '\'') {
      single = true;
    } else if (c == '"') {
      dbl = true;
    } else if (c == '#' && (i == 0 || isBlank(line[i - 1]) || line[i - 1] == ';')) {
      return false;
    }
  }
  return false;
}

// The words of sh that open a compound command or a part of one.
bool isReservedWord(const std::string& word) {
  for (const char* w : {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "("})
    if (word == w) return true;
  return false;
}
bool isArgumentName(char c) {
  return c == '@' || c == '*' || c == '#' || isDigit(c);
}

// One word of a command: its text after quote removal and expansion, and
// the name when the word is an assignment NAME=value.
struct Word {
  std::string name;
  std::string value;
  std::vector<std::string> problems;  // what could not be worked out in it
  bool redirection = false;           // "> file", "2>&1", "<in": no word of the command
};

bool isRedirect(char c) {
  return c == '<' || c == '>';
}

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
  // A redirection at i_: its operator (after a file descriptor's digits)
  // and its target, taken as one word that the command does not get.
  bool atRedirection() const {
    size_t k = i_;
    while (k < line_.size() && isDigit(line_[k])) ++k;
    return k < line_.size() && isRedirect(line_[k]);
  }
  Word readRedirection() {
    while (i_ < line_.size() && isDigit(line_[i_])) ++i_;
    while (i_ < line_.size() && (isRedirect(line_[i_]) || line_[i_] == '&' || line_[i_] == '|'))
      ++i_;
    while (i_ < line_.size() && isBlank(line_[i_])) ++i_;
    Word target;
    if (i_ < line_.size() && line_[i_] != ';' && line_[i_] != '#') target = readPlainWord();
    target.name.clear();
    target.redirection = true;
    return target;
  }

  Word readWord() { return atRedirection() ? readRedirection() : readPlainWord(); }

  Word readPlainWord() {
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
      if (isBlank(c) || c == ';' || c == '&' || c == '|' || isRedirect(c)) break;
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

  // $NAME or ${NAME} at i_; $@, $*, $# and $0 to $9 (also in braces) as
  // a mark of the script's arguments.
  void expand(std::string& out) {
    size_t k = i_ + 1;
    std::string name;
    const bool braced = k < line_.size() && line_[k] == '{';
    const size_t p = braced ? k + 1 : k;
    if (p < line_.size() && isArgumentName(line_[p]) &&
        (!braced || (p + 1 < line_.size() && line_[p + 1] == '}'))) {
      out += kArgumentMark;
      out += line_[p];
      i_ = braced ? p + 2 : p + 1;
      return;
    }
    if (braced) {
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

namespace {

// What could not be worked out in an assignment, by the name assigned.
void noteProblems(EnvFile& out, Word& w) {
  for (std::string& p : w.problems) {
    out.problemsOf.emplace_back(w.name, p);
    out.problems.push_back(std::move(p));
  }
}

}  // namespace

EnvFile readEnvFile(std::string_view script, const host::VariableLookup& outside) {
  EnvFile out;
  // The byte of the marks stands for '?' where the script has it, so that
  // every mark in a word is one that this reader made.
  std::string copy(script);
  std::replace(copy.begin(), copy.end(), kArgumentMark, '?');
  std::string_view text = copy;
  std::set<std::string> exported;
  bool exportAll = false;  // set -a
  // Each change is noted once, so that what a command gets can be told for
  // any of them without a copy of the variables for each.
  auto assign = [&](const std::string& name, const std::string& value) {
    out.values[name] = value;
    out.changes.push_back({name, value});
  };
  auto exportName = [&](const std::string& name) {
    if (exported.insert(name).second) out.changes.push_back({name, std::nullopt});
  };
  int number = 0;
  auto nextLine = [&]() {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  while (!text.empty()) {
    // A line that ends in \ goes on in the next one; the command is named
    // by its first line.
    std::string line(nextLine());
    const int firstLine = number;
    while (continuesLine(line) && !text.empty()) {
      line.pop_back();
      line += nextLine();
    }
    ShellLine reader(line, firstLine, out.values, outside);
    std::vector<Word> words;
    while (reader.nextCommand(words)) {
      std::erase_if(words, [](const Word& w) { return w.redirection; });
      // Reserved words that open a command leave it the command it is.
      size_t first = 0;
      while (first < words.size() && words[first].name.empty() &&
             isReservedWord(words[first].value))
        ++first;
      const bool exports =
          first < words.size() && words[first].name.empty() && words[first].value == "export";
      const bool declares = exports || (first < words.size() && words[first].name.empty() &&
                                        words[first].value == "readonly");
      if (declares) {
        // After export every word that is one is an assignment, and every
        // name is exported.
        for (size_t k = first + 1; k < words.size(); ++k) {
          const std::string& name = words[k].name.empty() ? words[k].value : words[k].name;
          if (exports) exportName(name);
          if (words[k].name.empty()) continue;
          assign(words[k].name, words[k].value);
          if (exportAll) exportName(words[k].name);
          noteProblems(out, words[k]);
        }
        continue;
      }
      // The assignments that open the command.
      ShellCommand command;
      command.line = firstLine;
      size_t k = first;
      for (; k < words.size() && !words[k].name.empty(); ++k) {
        command.prefix[words[k].name] = words[k].value;
        noteProblems(out, words[k]);
      }
      if (k == words.size()) {
        // Assignments alone set the script's variables.
        for (const auto& [name, value] : command.prefix) {
          assign(name, value);
          if (exportAll) exportName(name);
        }
        continue;
      }
      // The assignments before a command also count as the script's: sh
      // keeps them for the special commands such as exec.
      for (const auto& [name, value] : command.prefix) assign(name, value);
      for (; k < words.size(); ++k) {
        command.words.push_back(words[k].value);
        for (std::string& p : words[k].problems) command.problems.push_back(std::move(p));
      }
      if (command.words.size() >= 2 && command.words[0] == "set")
        for (size_t w = 1; w < command.words.size(); ++w)
          if (command.words[w] == "-a" || command.words[w] == "allexport") exportAll = true;
      command.changesBefore = out.changes.size();
      out.commands.push_back(std::move(command));
    }
  }
  return out;
}

ScriptVariables variablesAt(const EnvFile& file, const ShellCommand& command) {
  ScriptVariables v;
  for (size_t i = 0; i < command.changesBefore && i < file.changes.size(); ++i) {
    const ScriptChange& c = file.changes[i];
    if (c.value)
      v.assigned[c.name] = *c.value;
    else
      v.exported.insert(c.name);
  }
  return v;
}

std::vector<std::string> withArguments(const std::vector<std::string>& words,
                                       const std::string& script,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> out;
  for (const std::string& word : words) {
    if (word.size() == 2 && word[0] == kArgumentMark && (word[1] == '@' || word[1] == '*')) {
      out.insert(out.end(), arguments.begin(), arguments.end());
      continue;
    }
    std::string text;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] != kArgumentMark || i + 1 == word.size()) {
        text += word[i];
        continue;
      }
      const char a = word[++i];
      if (a == '@' || a == '*') {
        for (size_t n = 0; n < arguments.size(); ++n) text += (n ? " " : "") + arguments[n];
      } else if (a == '#') {
        text += std::to_string(arguments.size());
      } else if (a == '0') {
        text += script;
      } else if (size_t(a - '0') <= arguments.size()) {
        text += arguments[size_t(a - '1')];
      }
    }
    // A word that was nothing but an argument that is not there is no word.
    if (!text.empty() || word.find(kArgumentMark) == std::string::npos) out.push_back(text);
  }
  return out;
}

bool passesArguments(const std::string& word) {
  for (size_t i = word.find(kArgumentMark); i != std::string::npos;
       i = word.find(kArgumentMark, i + 1))
    if (i + 1 < word.size() && isArgumentName(word[i + 1])) return true;
  return false;
}

}  // namespace trq::check
