#include "session/Console.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "session/LineReader.h"

namespace trq {

void printConsole(Session& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  s.env.writeConsole(text);
}

void fatalError(Session& s, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = formatTextV(format, args);
  va_end(args);
  if (message.size() > kLineCapacity) message.resize(kLineCapacity);
  std::string line = formatText("*** Error: %s ***\n", message.c_str());
  s.env.writeConsole(line);
  if (s.activityLog) {
    // The process ends with the error whether or not the log takes the line.
    (void)s.activityLog->write(line);
    (void)s.activityLog->flush();
    s.activityLog.reset();
  }
  s.env.writeConsole("\n[Delaying 2 seconds]\n");
  s.env.sleepSeconds(2);
  s.env.exitProcess(code);
  std::abort();  // not reached
}

}  // namespace trq
