/*
 * Collects findings in the order they are added and renders them in two forms. renderText goes
 * over them twice, first to measure the columns and then to write the lines, and passes topic and
 * text through printable. renderJson hands the same findings, unpadded, to a JsonWriter, which
 * does its own escaping. Both take their totals from Findings::count, so the two forms agree on
 * the numbers.
 */
#include "check/Findings.h"

#include <algorithm>

#include "check/Json.h"

namespace trq::check {

std::string_view verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok:
      return "OK";
    case Verdict::Warning:
      return "WARNING";
    case Verdict::Error:
      return "ERROR";
  }
  return "ERROR";
}

// The reference points into the vector: fill in path or members before the next add, which may
// move the findings and leave it dangling.
Finding& Findings::add(Verdict verdict, std::string topic, std::string text) {
  Finding& f = findings_.emplace_back();
  f.verdict = verdict;
  f.topic = std::move(topic);
  f.text = std::move(text);
  return f;
}

int Findings::count(Verdict verdict) const {
  return int(std::count_if(findings_.begin(), findings_.end(),
                           [&](const Finding& f) { return f.verdict == verdict; }));
}

namespace {

// Pads on the right and cuts nothing: a text longer than the width comes back whole.
std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// A text for the terminal: a control character (a line feed or an escape
// sequence in a name read from a file, say) is shown as \xNN, so that every
// finding stays one line and nothing in it drives the terminal.
std::string printable(std::string_view text) {
  std::string out;
  // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. An escape, 0x1B, gives the
  // digits 1 (0x1B >> 4) and B (0x1B & 15), hence \x1B.
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string renderText(const Findings& findings) {
  size_t verdictWidth = 0;
  size_t topicWidth = 0;
  for (const Finding& f : findings.all()) {
    verdictWidth = std::max(verdictWidth, verdictName(f.verdict).size());
    topicWidth = std::max(topicWidth, f.topic.size());
  }
  std::string out;
  for (const Finding& f : findings.all()) {
    // The 2 added to each width leaves two blanks between the columns: when ERROR is the longest
    // verdict present, OK is padded to 7 characters.
    out += padded(verdictName(f.verdict), verdictWidth + 2);
    out += padded(printable(f.topic), topicWidth + 2);
    out += printable(f.text);
    out += '\n';
  }
  out += counted(findings.count(Verdict::Error), "error", "errors") + ", " +
         counted(findings.count(Verdict::Warning), "warning", "warnings") + ", " +
         std::to_string(findings.count(Verdict::Ok)) + " OK\n";
  return out;
}

std::string renderJson(const Findings& findings, const RunFacts& facts) {
  JsonWriter json;
  json.beginObject();
  json.key("program").value(facts.program);
  json.key("programDir").value(facts.programDir);
  json.key("environment").value(facts.environment);
  json.key("findings").beginArray();
  for (const Finding& f : findings.all()) {
    json.beginObject();
    json.key("verdict").value(verdictName(f.verdict));
    json.key("topic").value(f.topic);
    json.key("text").value(f.text);
    if (f.path) {
      json.key("path").value(*f.path);
      json.key("hostPath");
      if (f.hostPath)
        json.value(*f.hostPath);
      else
        json.null();
    }
    // Members follow the fixed keys under names the caller chose, so a name must differ from
    // verdict, topic, text, path and hostPath to keep the object's keys unique.
    for (const auto& [name, value] : f.members) json.key(name).value(value);
    json.endObject();
  }
  json.endArray();
  json.key("counts").beginObject();
  json.key("ok").value(findings.count(Verdict::Ok));
  json.key("warning").value(findings.count(Verdict::Warning));
  json.key("error").value(findings.count(Verdict::Error));
  json.endObject();
  json.key("exitCode").value(facts.exitCode);
  json.endObject();
  return json.text() + "\n";
}

}  // namespace trq::check
