#include "resolve/RequestList.h"

#include <string>

#include "resolve/MagicNames.h"
#include "resolve/ResolveObserver.h"
#include "session/Console.h"
#include "session/LineReader.h"

namespace trq {

namespace {

// The number of an update-request token: an optional sign and the digits
// after it; reading stops at the first other character, no digits give 0.
// The value keeps its low 32 bits.
uint32_t updateTime(std::string_view text) {
  // readDecimal would pass over leading white space; the token's number
  // begins right after its '+'.
  if (text.empty() || !(text[0] == '+' || text[0] == '-' || isDigit(text[0]))) return 0;
  return readDecimal<uint32_t>(text, Overflow::Wrap).value;
}

// Turns the first '*' of the pattern and every position after it, up to the
// full width, into '?'. A pattern without '*' stays as it is.
std::string starExpanded(std::string pattern, size_t width) {
  size_t star = pattern.find('*');
  if (star == std::string::npos) return pattern;
  pattern.resize(star);
  pattern.append(width - star, '?');
  return pattern;
}

// The first n characters of text, in upper case.
std::string upperPrefix(std::string_view text, size_t n) {
  return upperCased(text.substr(0, n < text.size() ? n : text.size()));
}

// Fills one request entry from a line of the request list.
void parseRequestLine(host::Env& env, const Settings& settings, const MagicTable& magics,
                      MatchTable& matches, ResolveObserver* observer, RequestEntry& request,
                      std::string_view line) {
  request.updateAfter = 0;
  request.password.clear();

  // Every space ends the token before it; the character after a space
  // decides what the token that begins there is.
  size_t firstSpace = line.find(' ');
  std::string_view firstToken = line.substr(0, firstSpace);
  for (size_t space = firstSpace; space != std::string_view::npos;
       space = line.find(' ', space + 1)) {
    size_t start = space + 1;
    size_t end = line.find(' ', start);
    std::string_view token = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (token.empty()) continue;
    if (token[0] == '+')
      request.updateAfter = updateTime(token.substr(1));
    else if (token[0] == '!')
      request.password = token.substr(1);
  }

  request.name = upperCased(firstToken);
  request.isMagic = false;
  request.found = false;
  const MagicEntry* magic = nullptr;
  for (const MagicEntry& m : magics) {
    if (equalsIgnoreCase(firstToken, m.name.view())) {
      magic = &m;
      break;
    }
  }
  if (magic) {
    request.isMagic = true;
    resolveMagicRequest(env, settings, matches, observer, request, *magic);
  } else {
    buildPatterns(request, firstToken, settings.checkExtension);
  }
}

}  // namespace

Status readRequestList(host::Env& env, const Settings& settings, const Caller& caller,
                       const MagicTable& magics, RequestTable& requests, MatchTable& matches,
                       ResolveObserver* observer) {
  const std::string path = caller.requestListPath.str();
  std::unique_ptr<host::File> file =
      env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) return Status::fatalError(kExitMissingFile, "request file %s not found", path.c_str());

  requests.clear();
  matches.clear();
  {
    TextReader reader(*file);
    std::string line;
    while (readLine(reader, line)) {
      RequestEntry* request = requests.add();
      if (!request) break;
      parseRequestLine(env, settings, magics, matches, observer, *request, line);
      if (observer) observer->requestRead(*request, line);
      // Tested after each line, so that every line read finds room for its
      // request and for the one match that a magic request can add.
      if (requests.full() || matches.full()) break;
    }
  }
  file.reset();
  env.removeFile(path);  // a failed deletion is not reported
  return Status::ok();
}

void buildPatterns(RequestEntry& request, std::string_view firstToken, bool checkExtension) {
  size_t dot = firstToken.find('.');
  std::string_view base = firstToken.substr(0, dot);

  if (dot == std::string_view::npos) {
    // Only files without an extension match an empty pattern.
    request.extPattern.clear();
  } else {
    std::string_view ext = firstToken.substr(dot + 1);
    // Numbered extensions such as A45 stay significant even when extensions
    // are not checked otherwise.
    bool numbered = ext.size() == 3 && isDigit(ext[1]) && isDigit(ext[2]);
    if (checkExtension || numbered)
      request.extPattern = starExpanded(upperPrefix(ext, 3), 3);
    else
      request.extPattern = "???";
  }
  request.basePattern = starExpanded(upperPrefix(base, 8), 8);
}

}  // namespace trq
