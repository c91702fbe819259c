#include "check/MailerChain.h"

#include <algorithm>

#include "check/BinkdConfig.h"
#include "check/EnvFile.h"
#include "host/AsciiText.h"
#include "host/FileOps.h"
#include "host/PathRules.h"
#include "session/Text.h"
#include "session/Version.h"

namespace trq::check {

namespace {

// How deep wrapper scripts that start wrapper scripts are followed.
constexpr int kDepth = 8;
// The PATH of a shell that is given none.
constexpr const char* kDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// A request list as binkd receives it (net 5020, node 2, in hex), which the
// masks of the exec lines are tried on.
constexpr const char* kRequestName = "139c0002.req";
// The most of a program that is read for the words that tell trq2.
constexpr size_t kProgramBytes = 16u << 20;

std::string lastComponent(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool trq2Named(const std::string& path) {
  return host::startsWithIgnoreCase(lastComponent(path), "trq2");
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The text of a file by its host path, when the file has exactly that name
// (the shell and binkd find no other); none when it cannot be read.
std::optional<std::string> readExactly(host::Env& files, const std::string& path, size_t limit) {
  if (files.hostPath(path) != path) return std::nullopt;
  return host::readFileText(files, path, limit);
}

// A file that the shell runs as a script of its own: one that begins with
// #! and a shell, or neither with #! nor as a program of the host does.
bool isShellScript(const std::string& text) {
  if (text.rfind("\x7f"
                 "ELF",
                 0) == 0)
    return false;
  if (text.rfind("#!", 0) != 0) return true;
  const std::string line = text.substr(2, text.find('\n') - 2);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end + 1;
  }
  if (words.empty()) return false;
  std::string shell = lastComponent(words[0]);
  if (shell == "env" && words.size() > 1) shell = words[1];
  for (const char* sh : {"sh", "bash", "dash", "ash", "ksh", "mksh", "posh", "zsh"})
    if (shell == sh) return true;
  return false;
}

std::string lineOf(const std::string& text, int number) {
  size_t start = 0;
  for (int n = 1; n < number && start != std::string::npos; ++n) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  std::string line = text.substr(start, text.find('\n', start) - start);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

// The program of a command's words: after exec and command.
size_t programIndex(const std::vector<std::string>& words) {
  size_t k = 0;
  while (k < words.size() && (words[k] == "exec" || words[k] == "command")) ++k;
  return k;
}

// The command of a script that starts the program: the first that runs a
// trq2 by its name, else the first exec of a program, else the last that
// passes the script's arguments on; for the command line of an exec line,
// else its last command. commands.size() when there is none.
size_t startCommand(const EnvFile& script, bool commandLine) {
  const std::vector<ShellCommand>& cs = script.commands;
  for (size_t i = 0; i < cs.size(); ++i) {
    const size_t p = programIndex(cs[i].words);
    if (p < cs[i].words.size() && trq2Named(cs[i].words[p])) return i;
  }
  for (size_t i = 0; i < cs.size(); ++i)
    if (!cs[i].words.empty() && cs[i].words[0] == "exec" &&
        programIndex(cs[i].words) < cs[i].words.size())
      return i;
  for (size_t i = cs.size(); i-- > 0;)
    if (std::any_of(cs[i].words.begin(), cs[i].words.end(), passesArguments)) return i;
  if (commandLine && !cs.empty()) return cs.size() - 1;
  return cs.size();
}

host::VariableLookup lookupIn(const Variables& variables) {
  return [&variables](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// Where a chain has got to: a program that is started, with what it gets.
struct Reached {
  bool program = false;  // false: the chain ends before a program (a finding says why)
  std::string argument0;
  std::string executable;  // its host path; empty when it is not found
  std::vector<std::string> arguments;
  Variables environment;
  std::string cwd;  // empty: not known
  bool trq2 = false;
  std::string through;               // the commands of the scripts on the way, in words
  std::vector<std::string> scripts;  // the scripts on the way
};

class Walk {
 public:
  Walk(const ChainSetup& setup, Findings& out, const host::HostUser& user,
       const std::vector<SandboxEntry>& sandbox, std::string topic)
      : setup_(setup), out_(out), user_(user), sandbox_(sandbox), topic_(std::move(topic)) {}

  // A script's text run with the arguments, named by its path; or the
  // command line of an exec line, which the shell runs as it is, without
  // arguments, named by the label given.
  Reached script(const std::string& path, const std::string& text,
                 const std::vector<std::string>& arguments, const Variables& environment,
                 const std::string& cwd, int depth, bool commandLine, std::string through) {
    const EnvFile file = readEnvFile(text, lookupIn(environment));
    const std::string& name = path;
    const size_t index = startCommand(file, commandLine);
    if (index == file.commands.size()) {
      out_.add(Verdict::Error, topic_,
               name +
                   " starts no program with the arguments it is given (no exec line, no "
                   "trq2): binkd sends nothing for a file request");
      return {};
    }
    const ShellCommand& command = file.commands[index];
    const ScriptVariables variables = variablesAt(file, command);
    // A cd before it is where the program runs.
    std::string dir = cwd;
    for (size_t i = 0; i < index; ++i) {
      const std::vector<std::string>& w = file.commands[i].words;
      if (w.size() == 2 && w[0] == "cd" && !passesArguments(w[1])) dir = absolute(w[1], dir);
    }
    Variables env = environment;
    for (const auto& [n, value] : variables.assigned)
      if (variables.exported.count(n) || environment.count(n)) env[n] = value;
    for (const auto& [n, value] : command.prefix) env[n] = value;
    const std::vector<std::string> names = trq2VariableNames();
    for (const std::string& v : names)
      if (variables.assigned.count(v) && !variables.exported.count(v) && !command.prefix.count(v) &&
          !environment.count(v))
        out_.add(Verdict::Warning, topic_,
                 name + " sets " + v + " but does not export it, so trq2 does not get it (export " +
                     v + ")");
    // Of what cannot be worked out, only what reaches trq2 matters: its
    // variables, and PATH.
    for (const auto& [variable, p] : file.problemsOf)
      if (variable == "PATH" || std::find(names.begin(), names.end(), variable) != names.end())
        out_.add(Verdict::Warning, topic_, name + " " + p);
    for (const std::string& p : command.problems)
      out_.add(Verdict::Warning, topic_, name + " " + p);
    const std::vector<std::string> words =
        withArguments(command.words, commandLine ? "sh" : path, arguments);
    const std::string step = commandLine ? ""
                                         : path + " line " + std::to_string(command.line) + " (" +
                                               lineOf(text, command.line) + ")";
    if (!commandLine)
      out_.add(Verdict::Ok, topic_,
               step + " starts " +
                   joined(std::vector<std::string>(words.begin() + long(programIndex(words)),
                                                   words.end())));
    Reached r = program(words, env, dir, depth,
                        step.empty() ? through : (through.empty() ? step : through + ", " + step));
    if (!commandLine) r.scripts.insert(r.scripts.begin(), path);
    return r;
  }

 private:
  std::string absolute(const std::string& path, const std::string& cwd) const {
    if (!path.empty() && path[0] == '/') return path;
    const std::string base = cwd.empty() ? setup_.files.hostPath("").value_or("/") : cwd;
    return base + (base.empty() || base.back() != '/' ? "/" : "") + path;
  }

  bool runs(const std::string& path, int rights) const {
    return host::permissionFor(user_, path, rights).permission == host::Permission::Granted;
  }

  // The file that a command's first word starts: a path as it is, a bare
  // name the first of PATH that the user may run (else the first there).
  std::optional<std::string> findProgram(const std::string& word, const Variables& env,
                                         const std::string& cwd) const {
    if (word.find('/') != std::string::npos) return absolute(word, cwd);
    auto it = env.find("PATH");
    const std::string path = it == env.end() ? std::string(kDefaultPath) : it->second;
    std::optional<std::string> there;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      const std::string dir = path.substr(start, end - start);
      const std::string candidate = absolute((dir.empty() ? "." : dir) + "/" + word, cwd);
      if (setup_.files.pathStatus(candidate).kind == host::PathKind::File) {
        if (runs(candidate, host::kRightEnter)) return candidate;
        if (!there) there = candidate;
      }
      start = end + 1;
    }
    return there;
  }

  Reached program(std::vector<std::string> words, const Variables& env, const std::string& cwd,
                  int depth, const std::string& through) {
    words.erase(words.begin(), words.begin() + long(programIndex(words)));
    if (words.empty()) {
      out_.add(Verdict::Error, topic_, "the command starts no program");
      return {};
    }
    Reached r;
    r.program = true;
    r.argument0 = words[0];
    r.arguments.assign(words.begin() + 1, words.end());
    r.environment = env;
    r.cwd = cwd;
    r.through = through;
    std::optional<std::string> file = findProgram(words[0], env, cwd);
    if (!file) {
      // A trq2 that is not there is checked as one, so that the check says so.
      r.trq2 = trq2Named(words[0]);
      if (!r.trq2) {
        out_.add(Verdict::Error, topic_,
                 words[0] + " is not found in PATH (" +
                     lookupIn(env)("PATH").value_or(kDefaultPath) +
                     "): binkd sends nothing for a file request");
        r.program = false;
      }
      return r;
    }
    r.executable = *file;
    if (const auto rule = sandboxRuleFor(sandbox_, *file); rule.rule == SandboxRule::Inaccessible) {
      out_.add(Verdict::Error, topic_,
               *file + " is hidden from binkd's service (" + rule.why +
                   "): binkd sends nothing for a file request");
      r.program = false;
      return r;
    }
    std::optional<std::string> text = readExactly(setup_.files, *file, kProgramBytes);
    if (!text || !isShellScript(*text)) {
      r.trq2 = trq2Named(words[0]) || (text && text->find(kProductName) != std::string::npos);
      return r;
    }
    if (!runs(*file, host::kRightRead | host::kRightEnter)) {
      const host::PermissionAnswer a =
          host::permissionFor(user_, *file, host::kRightRead | host::kRightEnter);
      out_.add(Verdict::Error, topic_,
               user_.name + " cannot run the script " + *file + " (" +
                   (a.at == *file ? a.why : a.at + ": " + a.why) +
                   "): binkd sends nothing for a file request");
    }
    if (depth >= kDepth) {
      out_.add(Verdict::Error, topic_,
               *file + ": scripts that start scripts, deeper than " + std::to_string(kDepth) +
                   ", are not followed");
      return {};
    }
    return script(*file, *text, r.arguments, env, cwd, depth + 1, false, through);
  }

  const ChainSetup& setup_;
  Findings& out_;
  const host::HostUser& user_;
  const std::vector<SandboxEntry>& sandbox_;
  std::string topic_;
};

// The variables of this process that matter to a chain: trq2's, and PATH.
Variables processVariables(const ChainSetup& setup) {
  Variables v = trq2Variables(setup.processVariable);
  if (std::optional<std::string> path = setup.processVariable("PATH")) v["PATH"] = *path;
  return v;
}

// A directory that binkd's user must be able to use, with the rights.
void checkBinkdDirectory(Findings& out, const host::HostUser& user,
                         const std::vector<SandboxEntry>& sandbox, const std::string& what,
                         const std::string& path, int rights, const std::string& verb,
                         const std::string& consequence) {
  const host::PermissionAnswer a = host::permissionFor(user, path, rights | host::kRightEnter);
  const SandboxAnswer box = sandboxRuleFor(sandbox, path);
  std::string why;
  if (a.permission == host::Permission::Missing)
    why = (a.at == path ? std::string("it") : a.at) + " does not exist";
  else if (a.permission == host::Permission::Denied)
    why = user.name + (a.at == path ? " cannot " + verb + " it" : " cannot enter " + a.at) + " (" +
          a.why + ")";
  else if (a.permission == host::Permission::Unknown)
    why = "this check cannot look at it (run it as root or as " + user.name + ")";
  else if (box.rule == SandboxRule::Inaccessible ||
           (box.rule == SandboxRule::ReadOnly && (rights & host::kRightWrite)))
    why = "binkd's service may not write it (" + box.why + ")";
  if (why.empty())
    out.add(Verdict::Ok, "binkd", what + " " + path + ": " + user.name + " can " + verb + " it");
  else
    out.add(Verdict::Error, "binkd", what + " " + path + ": " + why + ": " + consequence);
}

// binkd's macros of an exec line put in as binkd would for a request list
// from 2:5020/2: *S the SRIF file in the outbound, *F and *N the request
// list, the others a word each.
std::string withMacros(const std::string& command, const std::string& outbound,
                       const std::string& inbound) {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '*' || i + 1 == command.size()) {
      out += command[i];
      continue;
    }
    const char m = command[i + 1];
    std::string value;
    size_t length = 2;
    if (m == 'S')
      value = outbound + "/139c0002.srf";
    else if (m == 'F')
      value = inbound + "/" + kRequestName;
    else if (m == 'N')
      value = kRequestName;
    else if (m == 'A') {
      value = "2:5020/2@fidonet";
      if (i + 2 < command.size() &&
          (isDigit(command[i + 2]) || command[i + 2] == '*' || command[i + 2] == '@'))
        length = 3;
    } else if (m == 'P')
      value = "1";
    else if (m == 'L')
      value = "0";
    else if (m == 'H')
      value = "127.0.0.1";
    else {
      out += command[i];
      continue;
    }
    out += value;
    i += length - 1;
  }
  return out;
}

}  // namespace

std::vector<Trq2Start> followBinkd(const ChainSetup& setup, const std::string& configPath,
                                   Findings& out) {
  std::string config = configPath;
  if (config.empty() || config[0] != '/') config = setup.files.hostPath(config).value_or(config);
  const BinkdConfig binkd = readBinkdConfig(
      config, [&](const std::string& path) { return readExactly(setup.files, path, kTextBytes); });
  if (binkd.files.empty()) {
    out.add(Verdict::Error, "binkd", config + " cannot be read: nothing of binkd is checked");
    return {};
  }
  std::string read = config + ": read";
  if (binkd.files.size() > 1)
    read +=
        ", with " + joined(std::vector<std::string>(binkd.files.begin() + 1, binkd.files.end()));
  out.add(Verdict::Ok, "binkd", read);
  for (const std::string& p : binkd.problems) out.add(Verdict::Warning, "binkd", p);

  // The service that runs this configuration, if one does.
  std::optional<ServiceUnit> unit =
      readServiceUnit(setup.files, setup.unitDirectories, "binkd.service");
  if (unit && std::none_of(unit->execStart.begin(), unit->execStart.end(),
                           [&](const std::string& w) { return setup.files.sameFile(w, config); }))
    unit.reset();
  const std::string unitName = unit ? unit->files.front() : std::string();
  if (unit)
    out.add(Verdict::Ok, "binkd",
            "binkd is started by " + joined(unit->files) + ": " + joined(unit->execStart));

  // The user binkd runs as, and trq2 with it.
  std::string userName;
  std::string userFrom;
  if (setup.user) {
    userName = *setup.user;
    userFrom = "--user";
  } else if (!binkd.runas.empty()) {
    userName = binkd.runas;
    userFrom = "runas, " + binkd.runasPlace->text();
  } else if (unit) {
    userName = unit->user.empty() ? "root" : unit->user;
    userFrom = unit->user.empty() ? unitName + " sets no User=" : "User= of " + unitName;
  } else if (std::optional<uint32_t> owner = host::ownerOf(config)) {
    std::optional<host::HostUser> u = host::userWithId(*owner);
    userName = u ? u->name : std::to_string(*owner);
    userFrom = "the owner of " + config + "; --user NAME names another";
  }
  std::optional<host::HostUser> user = host::userNamed(userName);
  if (!user) {
    out.add(Verdict::Error, "binkd",
            "binkd runs as " + userName + " (" + userFrom + "), who is not a user of this host");
    return {};
  }
  out.add(Verdict::Ok, "binkd",
          "binkd runs as " + user->name + " (" + userFrom + "), and trq2 with it");

  // Its working directory and its environment.
  std::string cwd;
  if (setup.cwd) {
    cwd = *setup.cwd;
    out.add(Verdict::Ok, "binkd", "binkd's working directory: " + cwd + " (--cwd)");
  } else if (unit) {
    cwd = unit->workingDirectory.empty() ? "/" : unit->workingDirectory;
    out.add(Verdict::Ok, "binkd",
            "binkd's working directory: " + cwd + " (" +
                (unit->workingDirectory.empty() ? "systemd's default" : "WorkingDirectory=") + ")");
  }
  Variables environment;
  std::string environmentFrom;
  if (unit) {
    environment = unit->environment;
    environmentFrom = "the Environment= of " + unitName;
  } else {
    environment = processVariables(setup);
    environmentFrom = "this process's environment, taken for binkd's";
  }
  const std::vector<SandboxEntry> sandbox = unit ? sandboxOf(*unit) : std::vector<SandboxEntry>();

  // The request list is read from the inbound and deleted, the response
  // list written into the outbound.
  std::string inbound;
  for (const BinkdDirectory& d : binkd.inbounds) {
    if (inbound.empty()) inbound = d.path;
    checkBinkdDirectory(out, *user, sandbox, d.keyword, d.path,
                        host::kRightRead | host::kRightWrite, "read and write",
                        "binkd cannot receive request lists there, nor trq2 read them");
  }
  std::vector<std::string> domains = binkd.addressDomains;
  if (domains.empty() && !binkd.domains.empty()) domains.push_back(binkd.domains.front().name);
  std::string outbound;
  for (const std::string& name : domains) {
    const BinkdDomain* d = binkdDomain(binkd, name);
    if (!d) {
      out.add(Verdict::Warning, "binkd", "the address domain " + name + " has no domain line");
      continue;
    }
    // The first is judged with the places trq2 writes.
    if (outbound.empty()) {
      outbound = d->outbound;
      out.add(Verdict::Ok, "binkd",
              "outbound of " + d->name + " " + d->outbound +
                  ": binkd writes the SRIF file there, and trq2 the response list");
      continue;
    }
    checkBinkdDirectory(out, *user, sandbox, "outbound of " + d->name, d->outbound,
                        host::kRightWrite, "write",
                        "trq2 cannot write its response list there and ends every run with "
                        "\"*** Error: response file ... can't be created ***\"");
  }

  std::vector<const BinkdExec*> execs;
  for (const BinkdExec& e : binkd.execs)
    if (std::any_of(e.masks.begin(), e.masks.end(),
                    [](const std::string& m) { return binkdMaskMatches(m, kRequestName); }))
      execs.push_back(&e);
  if (execs.empty()) {
    out.add(Verdict::Error, "exec",
            "no exec line handles *.req: binkd starts nothing for a request list and sends "
            "nothing for a file request");
    return {};
  }
  if (execs.size() > 1)
    out.add(Verdict::Warning, "exec",
            std::to_string(execs.size()) +
                " exec lines handle *.req: binkd runs each of them for every request list");

  std::vector<Trq2Start> starts;
  for (const BinkdExec* e : execs) {
    const std::string line =
        "exec " + quoted(e->command) + " " + joined(e->masks) + " (" + e->place.text() + ")";
    const std::string topic = "exec";
    std::string command = e->command;
    // binkd's mark of a command it runs at once, as the file comes in.
    if (!command.empty() && command[0] == '!') command.erase(0, 1);
    if (command.find("*S") == std::string::npos)
      out.add(Verdict::Error, topic,
              line +
                  " passes no *S: binkd writes no SRIF file for it and reads no response "
                  "list, so it sends nothing that trq2 answers");
    else
      out.add(Verdict::Ok, topic, line + " passes the SRIF file (*S)");
    Walk walk(setup, out, *user, sandbox, topic);
    const Reached r =
        walk.script("binkd's exec line " + quoted(e->command),
                    withMacros(command, outbound, inbound), {}, environment, cwd, 0, true, "");
    if (!r.program) continue;
    if (!r.trq2) {
      out.add(Verdict::Warning, topic,
              line + " starts " + (r.executable.empty() ? r.argument0 : r.executable) +
                  ", which is not trq2 (neither its name nor the program says so)");
      continue;
    }
    Trq2Start s;
    s.input.program = r.argument0;
    s.input.executable = r.executable;
    s.input.environment =
        environmentFrom +
        (r.scripts.empty() ? std::string() : ", and what " + joined(r.scripts) + " exports");
    s.input.argumentCount = int(r.arguments.size());
    s.input.argumentsFrom = "binkd's exec line " + quoted(e->command) +
                            (r.through.empty() ? "" : " through its wrapper");
    s.input.mailerDirectory = r.cwd;
    s.input.responseListDirectory = outbound;
    s.variables = trq2Variables(lookupIn(r.environment));
    s.user = user;
    s.sandbox = sandbox;
    out.add(
        Verdict::Ok, topic,
        line + " starts trq2: " + r.argument0 +
            (r.executable.empty() || r.executable == r.argument0 ? "" : " (" + r.executable + ")") +
            " " + joined(r.arguments));
    starts.push_back(std::move(s));
  }
  if (starts.empty())
    out.add(Verdict::Error, "exec",
            "no exec line for *.req starts trq2: binkd sends nothing for a file request");
  return starts;
}

bool isWrapperScript(const std::string& text) {
  const EnvFile file = readEnvFile(text, [](std::string_view) { return std::nullopt; });
  return startCommand(file, false) != file.commands.size();
}

std::optional<Trq2Start> followWrapper(const ChainSetup& setup, const std::string& script,
                                       const std::string& text, Findings& out) {
  std::optional<host::HostUser> user;
  if (setup.user) {
    user = host::userNamed(*setup.user);
    if (!user) {
      out.add(Verdict::Error, "wrapper", *setup.user + " (--user) is not a user of this host");
      return std::nullopt;
    }
  }
  const host::HostUser who = user ? *user : host::processUser();
  // Only what the script sets counts, and this process's PATH to find programs.
  Variables base;
  if (std::optional<std::string> path = setup.processVariable("PATH")) base["PATH"] = *path;
  std::string path = script;
  if (path.empty() || path[0] != '/') path = setup.files.hostPath(path).value_or(path);
  const std::vector<SandboxEntry> none;
  Walk walk(setup, out, who, none, "wrapper");
  const std::string srif = "<SRIF file>";
  const Reached r = walk.script(path, text, {srif}, base, setup.cwd.value_or(""), 1, false, "");
  if (!r.program || !r.trq2) {
    if (r.program)
      out.add(Verdict::Warning, "wrapper",
              path + " starts " + (r.executable.empty() ? r.argument0 : r.executable) +
                  ", which is not trq2 (neither its name nor the program says so)");
    return std::nullopt;
  }
  Trq2Start s;
  s.input.program = r.argument0;
  s.input.executable = r.executable;
  s.input.environment =
      "the exported assignments of " + path + " (a name it does not set is not set)";
  s.input.argumentCount = int(r.arguments.size());
  s.input.argumentsFrom = "binkd's exec line \"" + path + " *S\" through it";
  s.input.mailerDirectory = r.cwd;
  s.variables = trq2Variables(lookupIn(r.environment));
  s.user = user;
  return s;
}

}  // namespace trq::check
