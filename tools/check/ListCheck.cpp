// The setup check's look at the TRASHCAN list and the magic list, each read
// and judged by trq2's own code.
#include <string>
#include <vector>

#include "check/SetupParts.h"
#include "host/PathRules.h"
#include "resolve/Limits.h"
#include "resolve/MagicNames.h"
#include "resolve/ResolveObserver.h"
#include "session/LineReader.h"

namespace trq::check {

namespace {

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// One line of the TRASHCAN list, as checkTrashcan understands it: it is
// asked whether the line lists a caller of the address the line would be
// read as, and whether it lists a caller of the name the line would be.
void judgeTrashcanLine(SetupContext& c, const std::string& line) {
  NetAddress address;
  const int fields = parseAddress(line, address);
  // The name handed in cannot equal the line: empty for a line with text, "x" for an empty one. A
  // hit here therefore comes from the address alone.
  if (trashcanLineLists(line, address, line.empty() ? "x" : "")) {
    const std::string as = "the address " + addressText(address);
    // A line with fewer than three address fields still counts as an address, so its reading is
    // shown as a warning, since a name may have been meant.
    if (fields < 3)
      c.add(Verdict::Warning, "TRASHCAN",
            quoted(line) + ": read as " + as + " (a line that begins with a digit is an address)");
    else
      c.add(Verdict::Ok, "TRASHCAN", quoted(line) + ": " + as);
    return;
  }
  NetAddress other = address;
  // Moves the address off the one the line was read as, so that a hit below can only come from the
  // name. Zone 65535 wraps to 0, which still differs.
  other.zone = uint16_t(address.zone + 1);
  // The line as a caller's name, cut as the session stores one.
  const decltype(Caller::name) name(line);
  if (trashcanLineLists(line, other, name.view())) {
    if (line.empty())
      c.add(Verdict::Warning, "TRASHCAN", "an empty line: lists only a caller without a name");
    else
      c.add(Verdict::Ok, "TRASHCAN", quoted(line) + ": the sysop name " + line);
    return;
  }
  std::string why;
  // A name of exactly the capacity still fits. One character more and the stored name is cut, so
  // it no longer equals the line.
  if (line.size() > decltype(Caller::name)::capacity)
    why = " (a caller's name has at most " + std::to_string(decltype(Caller::name)::capacity) +
          " characters)";
  c.add(Verdict::Warning, "TRASHCAN", quoted(line) + ": lists no caller" + why);
}

// Collects the magic list's lines that readMagicList passes over.
class MagicLines : public ResolveObserver {
 public:
  // Copies the text, because the view need not outlive the call while the lines are reported after
  // the whole list is read.
  void magicLineNotUnderstood(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The file the magic name would send now: trq2's own resolution, for a
// request with the right password and no update time.
void judgeMagicEntry(SetupContext& c, const MagicEntry& m) {
  const std::string name = m.name.str();
  const std::string pattern = m.path.str();
  const std::string label = name + (m.password.empty() ? "" : " (with a password)");
  if (pattern.empty()) {
    c.add(Verdict::Warning, "magic", label + ": no file pattern, so it finds nothing");
    return;
  }
  // Only noted: a relative pattern goes on to be looked up like any other.
  if (isRelative(pattern))
    c.add(c.relativeVerdict(), "magic",
          label + ": " + pattern + " is relative: " + c.relativeText());
  const std::string dir(host::splitLastComponent(pattern).dir);
  const std::string& dirPath = dir;
  const std::string unmapped = unmappedDrive(c.env, dirPath);
  const host::PathStatus st = c.env.pathStatus(dirPath);
  // Either finding ends the check before the resolution is tried. The words about a missing
  // directory are left out when the drive is unmapped, as that is then the reason.
  if (!unmapped.empty() || st.kind != host::PathKind::Directory) {
    c.about(Verdict::Error, "magic",
            label + ": " + pattern + " looks in " + c.where(dirPath) +
                (unmapped.empty() ? ", which is not a directory" : "") + ": it finds nothing",
            dirPath);
    return;
  }
  // A session of its own keeps the trial's match out of the session being checked, which lends
  // only its settings. One place for a match is enough, since only the first is reported.
  Session probe(c.env);
  probe.settings = c.session.settings;
  (void)probe.matches.allocate(1);
  RequestEntry request;
  request.isMagic = true;
  // The entry's own password goes into the request, so a protected name is resolved too.
  request.password = m.password.view();
  resolveMagicRequest(probe.env, probe.settings, probe.matches, probe.observer, request, m);
  if (probe.matches.count() == 0) {
    c.about(Verdict::Warning, "magic",
            label + ": " + pattern + " finds no file now in " + c.where(dirPath), dirPath);
    return;
  }
  const MatchEntry& sent = probe.matches[0];
  // The two parts are joined as they stand, with no separator added between them.
  const std::string file = sent.dir.str() + sent.fileName.str();
  c.about(Verdict::Ok, "magic",
          label + ": " + pattern + " sends " + c.where(file) + ", " + std::to_string(sent.size) +
              " bytes",
          file);
}

}  // namespace

// Reads the whole list first and judges it afterwards, so the line count comes before the findings
// on single lines. No list, or one that cannot be opened, ends the check early.
void checkTrashcanList(SetupContext& c) {
  const std::string path = c.session.settings.trashcanPath.str();
  if (path.empty()) {
    c.add(Verdict::Ok, "TRASHCAN", "no TRASHCAN= list: no caller is Listed");
    return;
  }
  auto file = c.env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) {
    c.about(Verdict::Warning, "TRASHCAN",
            c.where(path) + " cannot be read: no caller is Listed (trq2 says nothing)" +
                c.whyUnreadable(path),
            path);
    return;
  }
  std::vector<std::string> lines;
  {
    // The reader works on the open file, so this block ends its life before the file is closed.
    TextReader in(*file);
    std::string line;
    while (readLine(in, line)) lines.push_back(line);
  }
  file.reset();
  c.about(Verdict::Ok, "TRASHCAN",
          c.where(path) + ": " + std::to_string(lines.size()) +
              (lines.size() == 1 ? " line" : " lines"),
          path);
  for (const std::string& line : lines) judgeTrashcanLine(c, line);
  // This last piece is not in the count above: "a", a line feed and "b" make 1 line, and "b" is
  // reported here.
  if (std::optional<std::string> last = c.lineWithoutLineFeed(path))
    c.about(Verdict::Warning, "TRASHCAN",
            "the last line has no line feed, and trq2 does not read it: " + quoted(*last), path);
}

// Fills the session's own table of magic names, then judges each entry from it.
void checkMagicList(SetupContext& c) {
  Session& s = c.session;
  const std::string path = s.settings.magicListPath.str();
  if (path.empty()) {
    c.add(Verdict::Ok, "magic", "no MAGIC= list: no magic names");
    return;
  }
  MagicLines skipped;
  s.observer = &skipped;
  readMagicList(s.env, s.settings, s.magics, s.observer);
  // The observer is a local object, so the session must let go of it before any return.
  s.observer = nullptr;
  const std::string console = c.env.takeConsole();
  // Text on the console is the sign that the list could not be read. Each of its lines becomes an
  // error, and the table is not looked at.
  if (!console.empty()) {
    for (const std::string& line : consoleLines(console))
      c.about(Verdict::Error, "magic",
              "trq2 prints \"" + line + "\" and goes on without magic names: " + c.where(path) +
                  c.whyUnreadable(path),
              path);
    return;
  }
  c.about(Verdict::Ok, "magic",
          c.where(path) + ": " + std::to_string(s.magics.count()) +
              (s.magics.count() == 1 ? " magic name" : " magic names"),
          path);
  for (const std::string& line : skipped.lines)
    c.about(Verdict::Warning, "magic",
            "a line that is not understood, passed over: " + quoted(line), path);
  if (std::optional<std::string> last = c.lineWithoutLineFeed(path))
    c.about(Verdict::Warning, "magic",
            "the last line has no line feed, and trq2 does not read it: " + quoted(*last), path);
  if (s.magics.full())
    c.add(Verdict::Warning, "magic",
          "the list reaches MAXMAGICS=" + std::to_string(s.settings.maxMagics) +
              ": names after the first " + std::to_string(s.magics.count()) + " are not read");
  for (int32_t i = 0; i < s.magics.count(); ++i) {
    const MagicEntry& m = s.magics[size_t(i)];
    bool earlier = false;
    // Compares with the earlier entries without regard to case and stops at the first equal name.
    // With ABC, DEF and abc, the third matches the first, so only ABC and DEF are resolved.
    for (int32_t k = 0; k < i && !earlier; ++k)
      earlier = equalsIgnoreCase(s.magics[size_t(k)].name.view(), m.name.view());
    if (earlier)
      c.add(Verdict::Warning, "magic",
            m.name.str() + " is named again: the first line of that name serves every request");
    else
      judgeMagicEntry(c, m);
  }
}

}  // namespace trq::check
