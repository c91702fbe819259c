// What trq2-check needs of binkd's configuration: the exec lines and their
// file masks, the inbound and outbound directories, the addresses' domains,
// runas, and the files it includes.
//
// A line is a keyword and its words; words are split at blanks, a "..."
// word may hold blanks, a backslash takes the next character as it is (in
// and outside quotes: "d:\\fido" is d:\fido), and a # at the start of a
// word begins a comment. Keywords are compared without regard to case.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trq::check {

// Where a line of the configuration is: "/etc/binkd/binkd.conf line 12".
struct BinkdPlace {
  std::string file;
  int line = 0;
  std::string text() const { return file + " line " + std::to_string(line); }
};

// exec "COMMAND" MASK...
struct BinkdExec {
  BinkdPlace place;
  std::string command;  // with binkd's escapes taken away, its macros (*S) as written
  std::vector<std::string> masks;
};

// domain NAME OUTBOUND DEFAULT-ZONE (an alias-for line is none)
struct BinkdDomain {
  BinkdPlace place;
  std::string name;
  std::string outbound;
};

struct BinkdDirectory {
  BinkdPlace place;
  std::string keyword;  // inbound, inbound-nonsecure
  std::string path;
};

struct BinkdConfig {
  std::vector<std::string> files;     // read, the configuration first, then its includes
  std::vector<std::string> problems;  // "FILE line N: ...", includes that cannot be read
  std::vector<BinkdExec> execs;
  std::vector<BinkdDirectory> inbounds;
  std::vector<BinkdDomain> domains;
  std::vector<std::pair<std::string, std::string>> aliases;  // domain NAME alias-for OTHER
  // The domains that the address lines name (an address without @domain
  // takes the first domain's), each once, in order.
  std::vector<std::string> addressDomains;
  std::optional<BinkdPlace> runasPlace;
  std::string runas;  // the user of a runas line; empty: none
};

// The text of the file at a host path; none when it cannot be read.
using FileText = std::function<std::optional<std::string>(const std::string& path)>;

// Reads the configuration at a host path and, where it says include, the
// files it names (a relative one from the directory of the file that names
// it), to a depth of 8.
BinkdConfig readBinkdConfig(const std::string& path, const FileText& read);

// Whether an exec line's mask takes a received file of that name: * any
// run of characters, ? one, [...] one of a set (a-z ranges, ! or ^
// negates), letter case ignored; a mask with a directory compares its last
// component.
bool binkdMaskMatches(std::string_view mask, std::string_view name);

// The domain of that name, through alias-for lines; none when there is none.
const BinkdDomain* binkdDomain(const BinkdConfig& config, const std::string& name);

}  // namespace trq::check
