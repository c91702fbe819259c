#include "session/SessionInput.h"

#include <memory>
#include <string_view>

#include "session/Console.h"
#include "session/LineReader.h"

namespace trq {

namespace {

// An argument of the command line; empty when there are not that many.
std::string_view argument(int argc, const char* const* argv, int i) {
  return (i < argc && argv[i]) ? std::string_view(argv[i]) : std::string_view();
}

// One line of the SRIF file: the keyword up to the first space, the value
// after that space and the spaces that follow it.
void applySrifLine(Caller& caller, std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view keyword = line.substr(0, space);
  size_t start = line.find_first_not_of(' ', space);
  std::string_view value =
      start == std::string_view::npos ? std::string_view() : line.substr(start);

  if (equalsIgnoreCase(keyword, "Sysop")) {
    caller.name = value;
  } else if (equalsIgnoreCase(keyword, "AKA")) {
    // The first AKA that gives a zone wins.
    if (caller.address.zone == 0) parseAddress(value, caller.address);
  } else if (equalsIgnoreCase(keyword, "RemoteStatus")) {
    caller.callerClass =
        equalsIgnoreCase(value, "PROTECTED") ? CallerClass::Secure : CallerClass::Unsecure;
  } else if (equalsIgnoreCase(keyword, "RequestList")) {
    caller.requestListPath = value;
  } else if (equalsIgnoreCase(keyword, "ResponseList")) {
    caller.responseListPath = value;
  }
}

Status readSrifFile(host::Env& env, Caller& caller, int argc, const char* const* argv) {
  std::string path(argument(argc, argv, 1));
  std::unique_ptr<host::File> file =
      env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) return Status::fatalError(kExitMissingFile, "SRIF file %s not found", path.c_str());
  TextReader in(*file);
  // The rest of an over-long line is no line that the mailer wrote: taking it
  // as a keyword line would let a long remote-supplied value (the sysop's
  // name) set the paths of the lists.
  std::string line;
  while (readLine(in, line))
    if (!in.continuesLine()) applySrifLine(caller, line);
  return Status::ok();
}

void readCommandLine(const Settings& settings, Caller& caller, int argc, const char* const* argv) {
  // Positions 1 to 5; with SAMEFILE one path serves both lists.
  const int shift = settings.sameFile ? 1 : 0;
  caller.requestListPath = argument(argc, argv, 1);
  caller.responseListPath = argument(argc, argv, 2 - shift);
  caller.callerClass = equalsIgnoreCase(argument(argc, argv, 3 - shift), "SECURE")
                           ? CallerClass::Secure
                           : CallerClass::Unsecure;
  parseAddress(argument(argc, argv, 4 - shift), caller.address);

  // The name is cut to its field first; then one quote at each end goes.
  if (5 - shift < argc) caller.name = argument(argc, argv, 5 - shift);
  std::string_view name = caller.name.view();
  if (!name.empty() && name.front() == '"') name.remove_prefix(1);
  if (!name.empty() && name.back() == '"') name.remove_suffix(1);
  caller.name = std::string(name);
}

// Underscores stand for spaces; the first name ends at the first space that
// follows a character other than a space.
void completeNames(Caller& caller) {
  std::string name(caller.name.view());
  for (char& c : name)
    if (c == '_') c = ' ';
  caller.name = name;
  size_t start = name.find_first_not_of(' ');
  size_t end = start == std::string::npos ? std::string::npos : name.find(' ', start);
  caller.firstName = std::string_view(name).substr(0, end);
}

}  // namespace

Status readSessionInput(host::Env& env, const Settings& settings, Caller& caller, int argc,
                        const char* const* argv) {
  if (settings.srifMode) {
    Status read = readSrifFile(env, caller, argc, argv);
    if (!read.isOk()) return read;
  } else {
    readCommandLine(settings, caller, argc, argv);
  }
  completeNames(caller);
  printConsole(env, "%s\n\n",
               caller.callerClass == CallerClass::Secure ? "Secure session" : "Unsecure session");
  return Status::ok();
}

}  // namespace trq
