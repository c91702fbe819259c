#include "output/ReportTemplate.h"

#include <string>
#include <string_view>

#include "session/LineReader.h"

namespace trq {

namespace {

// Every value goes into the message cut at its first NUL (untilNul): a NUL
// ends the message text of a packet, so none may reach the body.
void put(std::string& packet, std::string_view bytes) {
  packet.append(bytes);
}

// Decides from the first character whether a template line is used, and
// removes the character when it is a condition mark.
bool lineUsed(const ReportFacts& facts, std::string& line) {
  if (line.empty()) return true;
  bool used;
  switch (line[0]) {
    case ';':
      return false;
    case '#':
      used = true;
      break;
    case '*':
      used = facts.outcome.anySent;
      break;
    case '+':
      used = facts.outcome.allGood;
      break;
    case '-':
      used = !facts.outcome.allGood;
      break;
    case '?':
      used = facts.outcome.anyNotFound;
      break;
    case '!':
      used = facts.outcome.anyOverLimit;
      break;
    case '%':
      used = facts.outcome.anyBadPassword;
      break;
    case '&':
      used = facts.caller.listed;
      break;
    default:
      return true;
  }
  if (used) line.erase(0, 1);
  return used;
}

// One file entry: name and size, then the description lines, the later ones
// indented under the first.
void writeFileEntry(std::string& packet, const MatchEntry& m) {
  put(packet, formatText("%-12s %9ld  ", std::string(untilNul(m.fileName.view())).c_str(),
                         static_cast<long>(m.size)));
  if (!m.description) {
    put(packet, "<no description available>\r");
    return;
  }
  const std::string_view text = untilNul(*m.description);
  const std::string indent = formatText("%-24s", "");
  size_t start = 0;
  for (bool first = true;; first = false) {
    size_t end = text.find('\n', start);
    std::string out = first ? std::string() : indent;
    out.append(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    out += '\r';
    put(packet, out);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

enum class Block { SentFiles, OverLimit, BadPassword, NotFound };

void writeFileBlock(const ReportFacts& facts, std::string& packet, Block block) {
  for (const MatchEntry& m : facts.matches) {
    bool selected = block == Block::SentFiles   ? isSent(m)
                    : block == Block::OverLimit ? m.overLimit
                                                : m.badPassword;
    if (selected) writeFileEntry(packet, m);
  }
}

void writeNotFoundBlock(const ReportFacts& facts, std::string& packet) {
  for (const RequestEntry& r : facts.requests) {
    if (r.found) continue;
    std::string out(untilNul(r.name.view()));
    if (r.updateAfter != 0) {
      host::LocalTime t = facts.env.localTime(r.updateAfter);
      out += formatText(" (update request: after %02d-%s-%04d)", t.day, monthName(t.month), t.year);
    }
    out += '\r';
    put(packet, out);
  }
}

// "UNLIMITED" for 0, "NONE" for -1, otherwise the number.
void replaceLimit(std::string& line, std::string_view macro, int32_t limit) {
  if (limit == 0)
    replaceAll(line, macro, "UNLIMITED");
  else if (limit == -1)
    replaceAll(line, macro, "NONE");
  else
    replaceNumber(line, macro, limit);
}

}  // namespace

std::string renderTemplateText(const ReportFacts& facts, host::File& templateFile) {
  std::string packet;
  TextReader in(templateFile);
  std::string line;
  while (readLine(in, line)) {
    // A replaced line may grow beyond kLineCapacity; it is never cut.
    if (!lineUsed(facts, line)) continue;

    static constexpr struct {
      const char* macro;
      Block block;
    } kBlocks[] = {
        {"@SENTFILES@", Block::SentFiles},
        {"@OVERLIMIT@", Block::OverLimit},
        {"@BADPASSWORD@", Block::BadPassword},
        {"@NOTFOUND@", Block::NotFound},
    };
    bool blockWritten = false;
    for (const auto& b : kBlocks) {
      if (line.find(b.macro) == std::string::npos) continue;
      if (b.block == Block::NotFound)
        writeNotFoundBlock(facts, packet);
      else
        writeFileBlock(facts, packet, b.block);
      blockWritten = true;
      break;
    }
    if (blockWritten) continue;

    replaceAll(line, "@SYSOPNAME@", untilNul(facts.caller.name.view()));
    replaceAll(line, "@SYSOPFIRST@", untilNul(facts.caller.firstName.view()));
    replaceNumber(line, "@FILES@", facts.totals.sendCount);
    replaceNumber(line, "@KB@", facts.totals.sendBytes / 1024);
    replaceNumber(line, "@FREEFILES@", facts.totals.freeCount);
    replaceNumber(line, "@FREEKB@", facts.totals.freeBytes / 1024);
    replaceLimit(line, "@MAXFILES@", classLimit(facts.settings.maxFiles, facts.caller));
    replaceLimit(line, "@MAXKB@", classLimit(facts.settings.maxKB, facts.caller));
    line += '\r';
    put(packet, line);
  }
  return packet;
}

void replaceAll(std::string& text, std::string_view macro, std::string_view value) {
  if (macro.empty()) return;
  size_t found = text.find(macro);
  if (found == std::string::npos) return;
  // Built in one pass: the search goes on behind each inserted value and
  // never looks into it.
  std::string out;
  out.reserve(text.size() + value.size());
  size_t from = 0;
  while (found != std::string::npos) {
    out.append(text, from, found - from);
    out.append(value);
    from = found + macro.size();
    found = text.find(macro, from);
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
}

void replaceNumber(std::string& text, std::string_view macro, int32_t number) {
  replaceAll(text, macro, formatText("%ld", static_cast<long>(number)));
}

}  // namespace trq
