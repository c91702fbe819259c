// What a check finds: one finding a line, its verdict first, and the two
// forms in which they are printed, aligned text for a terminal and one JSON
// document for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trq::check {

enum class Verdict { Ok, Warning, Error };

// "OK", "WARNING", "ERROR"
std::string_view verdictName(Verdict verdict);

struct Finding {
  Verdict verdict = Verdict::Ok;
  std::string topic;  // what it is about: "TRQ.CFG", "setting", "area 3", ...
  std::string text;   // the finding; a path in it is shown as trq2 writes it and as found here
  // The path the finding is about, as trq2 writes it, and where this host
  // finds it (none when its drive is not mapped); no path: both empty.
  std::optional<std::string> path;
  std::optional<std::string> hostPath;
  // Further members for a script, by name: a setting's key, value and where
  // the value comes from.
  std::vector<std::pair<std::string, std::string>> members = {};
};

class Findings {
 public:
  Finding& add(Verdict verdict, std::string topic, std::string text);
  const std::vector<Finding>& all() const { return findings_; }
  std::vector<Finding>& all() { return findings_; }
  int count(Verdict verdict) const;
  bool anyError() const { return count(Verdict::Error) > 0; }

 private:
  std::vector<Finding> findings_;
};

// One line a finding: the verdict and the topic in columns as wide as their
// widest, then the text, control characters shown as \xNN; last, a line that
// counts them.
std::string renderText(const Findings& findings);

// What the document says besides the findings.
struct RunFacts {
  std::string program;      // trq2's path as given
  std::string programDir;   // the directory trq2 reads TRQ.CFG from
  std::string environment;  // where the environment came from
  int exitCode = 0;
};

// {"program":..., "programDir":..., "environment":..., "findings":[{"verdict":
// "OK","topic":...,"text":...,"path":...,"hostPath":..., further members},
// ...], "counts": {"ok":..,"warning":..,"error":..}, "exitCode":...}. path
// and hostPath are there only for a finding about a path; hostPath is null
// when its drive is not mapped.
std::string renderJson(const Findings& findings, const RunFacts& facts);

}  // namespace trq::check
