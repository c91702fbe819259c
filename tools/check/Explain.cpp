/*
 * Explains one session by running trq2's own phases on it with writing switched off and turning
 * what they leave behind into findings. The input that a mailer would give is built first, with
 * the request list served from memory; runSession then reports back through phaseDone as phases
 * end. Decisions made inside a phase reach the Observer, which stores them until phaseDone has
 * them worded. Observer and Explanation share one Session: stories match its request table by
 * index, and steps point into its match table, so both tables must still be there when the
 * findings are written.
 */
#include "check/Explain.h"

#include <map>
#include <optional>

#include "check/SetupParts.h"
#include "output/ActivityLog.h"
#include "output/ReportPacket.h"
#include "output/ResponseList.h"
#include "resolve/FileBase.h"
#include "resolve/Limits.h"
#include "resolve/MagicNames.h"
#include "resolve/RequestList.h"
#include "resolve/ResolveObserver.h"
#include "run/RunSequence.h"
#include "session/Configuration.h"
#include "session/FileNames.h"
#include "session/SessionInput.h"

namespace trq::check {

namespace {

// The decisions about one request that are shown one by one; the rest are
// counted by their verdict.
constexpr size_t kStepsShown = 40;

// What the observer heard about one request.
struct RequestStory {
  std::string line;  // as given
  // Holds copies of the candidates and of the selected file, as they are shown after the
  // resolver's call has returned. An empty selected means that no candidate was taken.
  struct Magic {
    MagicEntry magic;
    std::vector<host::FoundFile> files;
    std::optional<host::FoundFile> selected;
    bool passwordRight = false;
  };
  // Stays empty for a request for which no magic name was resolved.
  std::optional<Magic> magic;
  struct Step {
    ScanVerdict verdict;
    std::string fileName;
    uint16_t area;
    int32_t level;
    int32_t maxLevel;
    // Index in the session's matches of the earlier match that a duplicate refusal rests on; read
    // for the three Duplicate verdicts and no others.
    int32_t decidedBy;
    std::string path;
    // Must be set for NotNewer and Matched, because step() reads its time or size without a test.
    std::optional<host::FoundFile> found;
    // Index of the match that this entry became, read for Matched alone.
    int32_t matchIndex;
    std::string copyRuleName;
  };
  std::vector<Step> steps;
  // Counts refusals that came after the bound was reached, so it can hold something only when
  // steps is not empty.
  std::map<ScanVerdict, size_t> notShown;
};

// Records without judging: the wording needs state such as the request's found flag, which is
// settled once the phase is over.
class Observer : public ResolveObserver {
 public:
  explicit Observer(Session& s) : s_(s) {}

  void magicLineNotUnderstood(std::string_view line) override { magicLines.emplace_back(line); }
  void requestRead(const RequestEntry& request, std::string_view line) override {
    RequestStory& story = storyOf(request);
    story.line = line;
  }
  void magicResolved(const RequestEntry& request, const MagicEntry& magic,
                     const std::vector<host::FoundFile>& files, const host::FoundFile* selected,
                     bool passwordRight) override {
    // The selected file comes as a pointer that is null when there is none, so it is copied into
    // an optional.
    RequestStory::Magic m{magic, files, std::nullopt, passwordRight};
    if (selected) m.selected = *selected;
    storyOf(request).magic = std::move(m);
  }
  void scanDecided(const ScanStep& step) override {
    RequestStory& story = storyOf(step.request);
    // Matches are kept even past the bound, so steps can grow beyond 40. After 40 refusals a 41st
    // is just counted by its verdict, while a match that follows it is stored as a step.
    if (story.steps.size() >= kStepsShown && step.verdict != ScanVerdict::Matched) {
      ++story.notShown[step.verdict];
      return;
    }
    story.steps.push_back({step.verdict, std::string(step.fileName), step.area, step.level,
                           step.maxLevel, step.decidedBy, std::string(step.path),
                           step.found ? std::optional<host::FoundFile>(*step.found) : std::nullopt,
                           step.matchIndex, std::string(step.copyRuleName)});
  }
  void limitDecided(const LimitStep& step) override { limits.push_back(step); }

  std::vector<RequestStory> stories;
  std::vector<std::string> magicLines;
  std::vector<LimitStep> limits;

 private:
  RequestStory& storyOf(const RequestEntry& request) {
    // The index is worked out from the entry's address, so the request must be the element of the
    // session's table itself and not a copy of it; the fourth element gives 3.
    const size_t i = size_t(&request - &s_.requests[0]);
    // Requests skipped over get empty stories. Growing the vector can move the stories, so the
    // returned reference is good only until the next call.
    if (stories.size() <= i) stories.resize(i + 1);
    return stories[i];
  }
  Session& s_;
};

const char* className(CallerClass c) {
  switch (c) {
    case CallerClass::Secure:
      return "secure";
    case CallerClass::Unsecure:
      return "unsecure";
    case CallerClass::Listed:
      return "listed";
  }
  // Reached only with a value that no case names.
  return "unsecure";
}

// File times and update times both go through the environment's local time, so a reader can
// compare them directly.
std::string timeText(host::Env& env, uint32_t time) {
  const host::LocalTime t = env.localTime(time);
  return formatText("%02d-%s-%04d %02d:%02d:%02d", t.day, monthName(t.month), t.year, t.hour,
                    t.minute, t.second);
}

// Words for refusals that are counted and not shown one by one. The three duplicate verdicts share
// a text but are counted apart, so a request can get up to three such lines. Matched is not
// counted, since the observer stores each match as a step.
std::string refusalWords(ScanVerdict verdict) {
  switch (verdict) {
    case ScanVerdict::NoAreaRecord:
      return "their area has no record";
    case ScanVerdict::LevelTooHigh:
      return "by level";
    case ScanVerdict::DuplicateName:
    case ScanVerdict::DuplicateBase:
    case ScanVerdict::DuplicateSize:
      return "by the duplicate rules";
    case ScanVerdict::NotOneFile:
      return "the index name holds a wildcard, a drive or a separator";
    case ScanVerdict::NotOnDisk:
      return "not on disk";
    case ScanVerdict::NotNewer:
      return "not newer than the update time";
    case ScanVerdict::TableFull:
      return "the match table is full";
    case ScanVerdict::Matched:
      break;
  }
  return "matched";
}

std::string bytesText(int64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Runs trq2's phases on the session as a run that writes nothing, and
// turns what each phase leaves into findings.
class Explanation : public RunWatcher {
 public:
  Explanation(CheckEnv& env, const ExplainInput& in, Findings& out)
      : env_(env), in_(in), s_(env), c_{env, s_, out}, observer_(s_) {
    // Has to be set before run() starts the phases, as this is what keeps the session from
    // writing.
    s_.policy.writes = false;
    // The session now points at a member of this object, so an Explanation must stay where it was
    // built and not be copied or moved while it is in use.
    s_.observer = &observer_;
  }

  void run();
  void phaseDone(RunPhase phase, const Status& status) override;

 private:
  // Takes what a phase of trq2's code printed; when the phase ends the run,
  // the error is shown and false returned.
  bool phase(const Status& status) {
    // Taken on success too, so that text from this phase is not mistaken for output of the next
    // one.
    console_ = env_.takeConsole();
    if (status.isOk()) return true;
    c_.add(Verdict::Error, "session", endedText(status) + "; trq2 sends nothing in this session");
    return false;
  }
  std::vector<std::string> arguments();
  void activityLog();
  void requests();
  void request(size_t i, const RequestStory& story);
  void magic(const std::string& topic, const RequestStory::Magic& m, const RequestEntry& q);
  void step(const std::string& topic, const RequestStory::Step& st, const RequestEntry& q);
  void limits();
  void responseList();
  void report();
  void log();
  // No separator is put between the two parts, so dir has to bring its own. The index must be one
  // of an existing match.
  std::string matchPath(int32_t i) const {
    const MatchEntry& m = s_.matches[size_t(i)];
    return m.dir.str() + m.fileName.str();
  }
  // The key names the outcome in one fixed word beside the free text, and differently worded
  // findings can share it, as the duplicate refusals do. With a path the finding is tied to that
  // file through about(); without one it is a plain finding.
  Finding& decision(Verdict v, const std::string& topic, const std::string& text,
                    const std::string& key, std::optional<std::string> path = std::nullopt) {
    Finding& f = path ? c_.about(v, topic, text, *path) : c_.add(v, topic, text);
    f.members.emplace_back("decision", key);
    return f;
  }

  CheckEnv& env_;
  const ExplainInput& in_;
  // Declared before the context and the observer, which are built from it: members are initialised
  // in the order of their declaration.
  Session s_;
  SetupContext c_;
  Observer observer_;
  std::string console_;  // what trq2's code printed in the last phase
};

// The session's input as the mailer gives it: the SRIF file, or the
// command line, naming a request list that is served from memory. The mode
// is TRQ.CFG's, read here first.
std::vector<std::string> Explanation::arguments() {
  // A Session of its own, so that s_ is still untouched when runSession reads the settings for the
  // real run.
  Session settings(env_);
  loadSettings(settings.env, in_.program, settings.settings, settings.programDir);
  // What this first reading prints is dropped. The run reads the settings again, and phaseDone
  // shows the lines from there; kept here, they could appear twice.
  env_.takeConsole();
  const Settings& cfg = settings.settings;
  // Short paths, so that they fit the session's fields for the lists; they
  // are served from memory, whatever the disk holds there, and none is made.
  const std::string requestList = "C:\\TRQ2CHK.REQ";
  const std::string responseList = "C:\\TRQ2CHK.RSP";
  std::string text;
  // One line for one request, which is what lets requests() compare the number of requests given
  // with the number that the table took.
  for (const std::string& line : in_.requests) text += line + "\n";
  env_.serveFile(requestList, text);
  const std::string address = addressText(in_.address);
  // The name stays one line of the SRIF file.
  std::string sysop = in_.sysop;
  for (char& c : sysop)
    if (c == '\r' || c == '\n') c = ' ';
  // The input knows two states, so a class other than Secure is passed as unsecure. Whether the
  // TRASHCAN list names the caller is found out during the run.
  const bool secure = in_.callerClass == CallerClass::Secure;
  std::vector<std::string> args{in_.program};
  // In SRIF mode the program gets one argument, the SRIF file, and everything else stands in that
  // file. Otherwise the values are passed by position, so their order matters.
  if (cfg.srifMode) {
    const std::string srif = "C:\\TRQ2CHK.SRF";
    env_.serveFile(srif, "Sysop " + sysop + "\nAKA " + address + "\nRemoteStatus " +
                             (secure ? "PROTECTED" : "UNPROTECTED") + "\nRequestList " +
                             requestList + "\nResponseList " + responseList + "\n");
    args.push_back(srif);
  } else {
    args.push_back(requestList);
    // With sameFile the response list is left out and the later arguments move up by one: five in
    // all with the program, instead of six.
    if (!cfg.sameFile) args.push_back(responseList);
    args.push_back(secure ? "SECURE" : "UNSECURE");
    args.push_back(address);
    args.push_back(sysop);
  }
  return args;
}

// Meant to be called once for an object: the observer only adds to its lists, so a second run
// would show the decisions of the first again.
void Explanation::run() {
  const std::vector<std::string> args = arguments();
  std::vector<const char*> argv;
  // These pointers lead into the strings of args, which must therefore live unchanged until
  // runSession returns.
  for (const std::string& a : args) argv.push_back(a.c_str());
  (void)runSession(s_, int(argv.size()), argv.data(), nullptr, this);
  env_.takeConsole();
}

// Each phase's results are worded at once, before later phases change the session. The status is
// looked at for Tables, SessionInput, RequestList and Scan; for the others it is ignored.
void Explanation::phaseDone(RunPhase phase, const Status& status) {
  switch (phase) {
    case RunPhase::Settings:
      console_ = env_.takeConsole();
      for (const std::string& line : consoleLines(console_))
        c_.add(Verdict::Warning, "TRQ.CFG", "trq2 prints \"" + line + "\"");
      return;
    // The output is dropped because activityLog() words the missing log itself, once the tables
    // have been read.
    case RunPhase::ActivityLog:
      env_.takeConsole();
      return;
    case RunPhase::Tables:
      // The log's finding follows the tables', as it did when the check
      // took the tables first.
      if (this->phase(status)) activityLog();
      return;
    case RunPhase::SessionInput:
    case RunPhase::RequestList:
      (void)this->phase(status);
      return;
    // The session is described only now because this line also tells whether the TRASHCAN list
    // names the caller.
    case RunPhase::Trashcan:
      c_.add(Verdict::Ok, "session",
             std::string(className(s_.caller.callerClass)) + " session with " +
                 addressText(s_.caller.address) + " (sysop: " + s_.caller.name.str() + ")" +
                 (s_.caller.listed ? ": named in the TRASHCAN list" : "") + ", " +
                 (s_.settings.srifMode ? "SRIF" : "command line") + " mode; highest level " +
                 std::to_string(s_.maxLevel()))
          .members.emplace_back("class", className(s_.caller.callerClass));
      return;
    case RunPhase::MagicList:
      env_.takeConsole();
      for (const std::string& line : observer_.magicLines)
        c_.add(Verdict::Warning, "magic", "line not understood, passed over: " + line);
      return;
    // The requests are shown even when the scan ended the run, so the decisions made up to that
    // point stay visible after the error.
    case RunPhase::Scan:
      (void)this->phase(status);
      requests();
      return;
    // Console output of this phase is left in place here; responseList() discards it before it
    // builds the list.
    case RunPhase::Limits:
      limits();
      return;
    case RunPhase::ResponseList:
      responseList();
      return;
    case RunPhase::Report:
      report();
      return;
    case RunPhase::Summary:
      log();
      return;
    default:
      env_.takeConsole();
      return;
  }
}

// The activity log's lines are collected as trq2 collects them, when it
// could write the log (the file, or a new one in its directory); none is
// appended.
void Explanation::activityLog() {
  // Nothing is reported when no log is configured, as log() says so at the end, or when the
  // session has its log.
  if (s_.settings.logFilePath.empty() || s_.activityLog) return;
  const std::string log = s_.settings.logFilePath.str();
  c_.about(Verdict::Warning, "log",
           c_.where(log) + " cannot be written: trq2 prints \"WARNING: can't write to logfile " +
               log + "\" and logs nothing",
           log);
}

void Explanation::requests() {
  for (size_t i = 0; i < observer_.stories.size(); ++i) request(i, observer_.stories[i]);
  // The difference is what did not fit: with 12 requests given and 10 in the table, 2 are reported
  // as not read. Those have no finding of their own.
  if (size_t(s_.requests.count()) < in_.requests.size())
    c_.add(Verdict::Warning, "request",
           std::to_string(in_.requests.size() - size_t(s_.requests.count())) +
               " request lines are not read: the table holds " +
               std::to_string(s_.requests.capacity()) + " requests (MAXFREQS=) or is full of " +
               "matches (MAXMATCHES=)");
}

// Tells first how trq2 understood the line, then the magic name's files, then the index entries in
// the order they were decided, then the counted rest. A request without any result ends with the
// not found line.
void Explanation::request(size_t i, const RequestStory& story) {
  const std::string topic = "request " + std::to_string(i + 1);
  const RequestEntry& q = s_.requests[i];
  constexpr size_t kLineShown = 60;
  // A longer line is cut for display: one of 75 characters is shown as its first 60 and three
  // dots.
  std::string text =
      "\"" +
      (story.line.size() > kLineShown ? story.line.substr(0, kLineShown) + "..." : story.line) +
      "\": ";
  // The name in the magic entry is preferred to the one in the request; the latter serves when no
  // magic name was resolved.
  if (q.isMagic)
    text += "the magic name " + (story.magic ? story.magic->magic.name.str() : q.name.str());
  else
    text +=
        "the name " + q.name.str() + ", patterns " + q.basePattern.str() + "." + q.extPattern.str();
  if (!q.password.empty()) text += ", password " + q.password.str();
  // Zero means that the request sets no update time.
  if (q.updateAfter != 0)
    text += ", update request: only files newer than " + timeText(env_, q.updateAfter);
  c_.add(Verdict::Ok, topic, text);
  if (story.magic) magic(topic, *story.magic, q);
  for (const RequestStory::Step& st : story.steps) step(topic, st, q);
  for (const auto& [verdict, count] : story.notShown)
    c_.add(Verdict::Warning, topic,
           std::to_string(count) +
               " more index entries pass the patterns and are refused: " + refusalWords(verdict));
  // An empty steps is enough to say that no index entry passed the patterns, because refusals are
  // counted in notShown only after 40 steps have been stored.
  if (!q.found)
    decision(Verdict::Warning, topic,
             "not found: " +
                 std::string(q.isMagic ? "the magic name's pattern gives no file"
                             : story.steps.empty()
                                 ? "no index entry passes the patterns"
                                 : "no index entry that passes the patterns is taken") +
                 " (the log says \"Not found: " + q.name.str() + "\")",
             "notFound");
}

// Shows the pattern, the files it found and the outcome. The password is judged last, and only if
// a file was selected.
void Explanation::magic(const std::string& topic, const RequestStory::Magic& m,
                        const RequestEntry& q) {
  const std::string pattern = m.magic.path.str();
  c_.about(Verdict::Ok, topic, "pattern " + c_.where(pattern), pattern);
  // The candidates one by one up to a bound, then the selected one.
  size_t shown = 0;
  for (const host::FoundFile& f : m.files) {
    // The selection is a copy, so it is recognised by its name and not by its address.
    const bool selected = m.selected && m.selected->name == f.name;
    // The selected file is listed even beyond the bound. With 50 files and the 45th selected, the
    // first 40 and that one are shown, and the line after the loop speaks of 9 more.
    if (shown >= kStepsShown && !selected) continue;
    ++shown;
    c_.add(Verdict::Ok, topic,
           "candidate " + f.name + ", " + timeText(env_, f.time) + ", " + bytesText(f.size) +
               (selected ? ": the newest, selected" : ""));
  }
  if (shown < m.files.size())
    c_.add(Verdict::Ok, topic, std::to_string(m.files.size() - shown) + " more candidates");
  // Two cases end here: the pattern found nothing, or it found files of which none could be taken.
  if (!m.selected) {
    decision(Verdict::Warning, topic,
             m.files.empty() ? "the pattern finds no file"
                             : "no candidate is newer than the update time (or fits a match)",
             m.files.empty() ? "noFile" : "notNewer");
    return;
  }
  if (!m.passwordRight)
    decision(Verdict::Warning, topic,
             "refused: wrong password" +
                 std::string(q.password.empty() ? " (none given)" : " (" + q.password.str() + ")") +
                 " for the magic name " + m.magic.name.str(),
             "badPassword");
  else
    decision(Verdict::Ok, topic,
             m.magic.password.empty() ? "no password wanted" : "the password is right", "password");
}

// Words one decision of the scan. Refusals return from inside the switch; Matched alone leaves it
// and is described below, where the match entry is at hand.
void Explanation::step(const std::string& topic, const RequestStory::Step& st,
                       const RequestEntry& q) {
  std::string head = st.fileName + " in area " + std::to_string(st.area);
  // A negative level leaves this part out. Otherwise it reads, for example, (level 20, at most 10
  // for an unsecure caller), which already shows why a level refusal follows.
  if (st.level >= 0)
    head += " (level " + std::to_string(st.level) + ", at most " + std::to_string(st.maxLevel) +
            " for " + (s_.caller.callerClass == CallerClass::Unsecure ? "an " : "a ") +
            className(s_.caller.callerClass) + " caller)";
  head += ": ";
  std::string where;
  if (!st.path.empty()) where = c_.where(st.path);
  // Stays empty when the step has no path, which makes decision() add a finding that is not tied
  // to a file.
  std::optional<std::string> path;
  if (!st.path.empty()) path = st.path;
  // To be called only for the duplicate verdicts, as decidedBy must be a valid index. An area of
  // zero or less marks a match that came from a magic name.
  auto earlier = [&] {
    const MatchEntry& m = s_.matches[size_t(st.decidedBy)];
    return matchPath(st.decidedBy) + " (" + bytesText(m.size) +
           (m.area > 0 ? ", area " + std::to_string(m.area) : std::string(", a magic name")) + ")";
  };
  switch (st.verdict) {
    case ScanVerdict::NoAreaRecord:
      decision(Verdict::Warning, topic, head + "refused: the area has no record in FILECFG.TES",
               "noArea");
      return;
    case ScanVerdict::LevelTooHigh:
      decision(Verdict::Warning, topic,
               head + "refused by level: " + std::to_string(st.level) + " is above " +
                   std::to_string(st.maxLevel),
               "level");
      return;
    case ScanVerdict::DuplicateName:
      decision(Verdict::Warning, topic,
               head + "refused by the duplicate rules: the same name is matched already, " +
                   earlier() + ", and SENDDUPENAME=N",
               "duplicate");
      return;
    case ScanVerdict::DuplicateBase:
      decision(Verdict::Warning, topic,
               head + "refused by the duplicate rules: the same base name is matched already, " +
                   earlier() + ", and CHECKEXTENSION=N",
               "duplicate");
      return;
    case ScanVerdict::NotOneFile:
      decision(Verdict::Warning, topic,
               head + "refused: the index name holds a wildcard, a drive or a separator",
               "notOneFile");
      return;
    case ScanVerdict::NotOnDisk:
      decision(Verdict::Warning, topic, head + "not on disk: " + where, "notOnDisk", path);
      return;
    // Unlike the refusals by name and by base name, this one passes on the step's path, since it
    // rests on the size of the file found.
    case ScanVerdict::DuplicateSize:
      decision(Verdict::Warning, topic,
               head + "refused by the duplicate rules: " + earlier() +
                   " is matched already with the same size",
               "duplicate", path);
      return;
    case ScanVerdict::NotNewer:
      decision(Verdict::Warning, topic,
               head + where + " of " + timeText(env_, st.found->time) +
                   " is not newer than the update time " + timeText(env_, q.updateAfter),
               "notNewer", path);
      return;
    case ScanVerdict::TableFull:
      decision(Verdict::Warning, topic,
               head + "refused: the match table is full (MAXMATCHES=" +
                   std::to_string(s_.settings.maxMatches) + ")",
               "tableFull", path);
      return;
    case ScanVerdict::Matched:
      break;
  }
  std::string text = head + "on disk as " + where + ", " + bytesText(st.found->size) + ", " +
                     timeText(env_, st.found->time);
  if (q.updateAfter != 0) text += ", newer than the update time";
  const MatchEntry& m = s_.matches[size_t(st.matchIndex)];
  // For a local copy the match entry holds the path of the copy, while the step's path is still
  // that of the original; the finding shows both.
  if (m.localCopy) {
    const std::string copy = matchPath(st.matchIndex);
    text += "; sent as the local copy " + c_.where(copy) + " (by the naming rule " +
            st.copyRuleName + "; not made by this check)";
  }
  if (m.isFree) text += "; a free file";
  decision(Verdict::Ok, topic, text + ": a match", "match", path);
}

// Words the limit decisions in the order they were made. With avoidMulti the counts are called
// those of the day, and what was sent earlier today is shown first, so that the numbers below can
// be followed.
void Explanation::limits() {
  const bool day = s_.settings.avoidMulti;
  const std::string of = day ? " of the day" : " of the session";
  if (day)
    c_.add(Verdict::Ok, "limits",
           "sent to " + addressText(s_.caller.address) +
               " today before: " + std::to_string(s_.totals.todayFiles) +
               (s_.totals.todayFiles == 1 ? " file, " : " files, ") +
               std::to_string(s_.totals.todayBytes / 1024) + " KB (" +
               c_.where(s_.programDir + std::string(fileNames::kDailyTotals)) + ")");
  // Zero means no limit and a positive number is the most that is allowed. Negative limits are
  // dealt with in the OverFiles case.
  auto limitText = [](int32_t n, const char* what) {
    return n == 0 ? std::string(" (no ") + what + " limit)" : " of at most " + std::to_string(n);
  };
  for (const LimitStep& l : observer_.limits) {
    const MatchEntry& m = s_.matches[size_t(l.matchIndex)];
    const std::string head = m.fileName.str() + " (" + bytesText(m.size) + "): ";
    switch (l.verdict) {
      case LimitStep::Verdict::Free:
        decision(Verdict::Ok, "limits", head + "free: counts against no limit", "free");
        break;
      // The count leaves the file itself out: with 5 counted before it and a limit of 5, it would
      // be the sixth.
      case LimitStep::Verdict::OverFiles:
        // A limit below zero lets no file through that is not free.
        if (l.maxFiles < 0)
          decision(
              Verdict::Warning, "limits",
              head + "not free, and " +
                  (s_.caller.callerClass == CallerClass::Listed
                       ? std::string("only free files are sent to a caller that the "
                                     "TRASHCAN list names")
                       : "only free files are sent to " +
                             std::string(className(s_.caller.callerClass)) + " callers (MAXFILES" +
                             (s_.caller.callerClass == CallerClass::Secure ? "_SECURE" : "") + "=" +
                             std::to_string(l.maxFiles) + ")"),
              "overFiles");
        else
          decision(Verdict::Warning, "limits",
                   head + "over the file limit" + of + ": " + std::to_string(l.filesBefore) +
                       " files counted before it, at most " + std::to_string(l.maxFiles),
                   "overFiles");
        break;
      // Here, unlike in the file count, the size of the file itself is already included.
      case LimitStep::Verdict::OverKilobytes:
        decision(Verdict::Warning, "limits",
                 head + "over the kilobyte limit" + of + ": " + std::to_string(l.kilobytesWith) +
                     " KB with it, at most " + std::to_string(l.maxKB),
                 "overKilobytes");
        break;
      // This verdict speaks of the limits alone. A match with a wrong password can pass them and
      // still not be sent, so it gets a warning. With 2 files counted before it and a limit of 10,
      // the text says file 3 of at most 10.
      case LimitStep::Verdict::Sent:
        decision(m.badPassword ? Verdict::Warning : Verdict::Ok, "limits",
                 head + (m.badPassword ? "within the limits, not sent: wrong password" : "sent") +
                     " (file " + std::to_string(l.filesBefore + 1) + limitText(l.maxFiles, "file") +
                     "; " + std::to_string(l.kilobytesWith) + " KB" +
                     limitText(l.maxKB, "kilobyte") + ")",
                 m.badPassword ? "badPassword" : "sent");
        break;
    }
  }
}

// The response list that the run would write: the packet first when one is
// due (its path is set then).
void Explanation::responseList() {
  env_.takeConsole();
  const std::string list =
      responseListText(s_.env, s_.settings, s_.matches, s_.files.packetPath.str());
  const std::string listPath = "response list";
  // An empty list gets a line of its own, so that the finding is not simply absent.
  if (list.empty()) c_.add(Verdict::Ok, listPath, "(empty: the mailer sends nothing)");
  for (const std::string& line : consoleLines(list)) c_.add(Verdict::Ok, listPath, line);
}

void Explanation::report() {
  // No text comes back in two cases, which reportWanted tells apart below: no report is wanted for
  // this outcome, or one is wanted but its template cannot be read.
  const std::optional<std::string> report = reportText(s_.programDir, reportFacts(s_));
  env_.takeConsole();
  if (!report) {
    c_.add(Verdict::Ok, "report",
           reportWanted(s_.settings, s_.outcome) ? "none: TRQ.TPL cannot be read"
                                                 : "none wanted (REPORT=)");
  } else {
    std::string text = *report;
    // Lines that end in a carriage return alone are split like those that end in a line feed.
    for (char& ch : text)
      if (ch == '\r') ch = '\n';
    size_t start = 0;
    // Blank lines are kept as findings of their own, and a last line without a line end is taken
    // too: A, an empty line and B give three findings.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      c_.add(Verdict::Ok, "report", text.substr(start, end - start));
      start = end + 1;
    }
  }
}

// The block of the activity log, its summary added.
void Explanation::log() {
  if (s_.settings.logFilePath.empty())
    c_.add(Verdict::Ok, "log", "no activity log (LOGFILE= is not set)");
  // These lines were collected in memory during the run and are shown as they stand.
  for (const std::string& line : consoleLines(s_.activityLog.lines))
    c_.add(Verdict::Ok, "log", line);
  env_.takeConsole();
}

}  // namespace

void explainSession(CheckEnv& env, const ExplainInput& input, Findings& out) {
  Explanation e(env, input, out);
  e.run();
}

}  // namespace trq::check
