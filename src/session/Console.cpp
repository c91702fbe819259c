#include "session/Console.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "session/ActivityLog.h"
#include "session/LineReader.h"
#include "session/RunRecord.h"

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
  // The process ends with the error whether or not the log takes the line.
  writeLogLine(s, line);
  appendLogBlock(s);
  // Nothing that this run made for the mailer is in a response list.
  abandonRunFiles(s);
  s.env.writeConsole("\n[Delaying 2 seconds]\n");
  s.env.sleepSeconds(2);
  s.env.exitProcess(code);
  std::abort();  // not reached
}

}  // namespace trq
