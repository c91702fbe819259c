/*
 * Turns the arguments of trq2-check into an Options record and holds the usage text.
 * parseCommandLine walks the list once from left to right and stops at the first error; two checks
 * on combinations of options follow if that walk ends without one. Nothing is printed and no file
 * is opened here: a bad command line shows as a non-empty error, beside options that may be half
 * filled.
 */
#include "check/CommandLine.h"

#include <string_view>

namespace trq::check {

namespace {

// An address zone:net/node or zone:net/node.point of numbers up to 65535,
// and nothing else.
std::optional<NetAddress> addressOf(std::string_view text) {
  NetAddress a;
  const int fields = parseAddress(text, a);
  if (fields < 3) return std::nullopt;
  // The numbers are written out again and compared with the input, so that text which parseAddress
  // reads leniently is still refused: 2:05/1, read as 2, 5 and 1, comes back as 2:5/1 and differs.
  const std::string written =
      fields == 3 ? formatText("%hu:%hu/%hu", a.zone, a.net, a.node) : addressText(a);
  if (written != text) return std::nullopt;
  return a;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine out;
  Options& o = out.options;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size() && out.error.empty(); ++i) {
    std::string arg = arguments[i];
    // An empty argument and a lone - count as requests. After -- so does everything else, a second
    // -- included, which lets a request start with a dash.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      o.requests.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value gives the value with the option.
    std::optional<std::string> attached;
    const size_t equals = arg.find('=');
    // The first = splits, so --env=a=b gives the value a=b. A short option is not split: -h=x
    // stays whole and ends as an unknown option.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = arg.substr(equals + 1);
      arg.resize(equals);
    }
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // read it again as an option or a request.
    auto valueOf = [&]() -> std::optional<std::string> {
      if (attached) return attached;
      if (i + 1 < arguments.size()) return arguments[++i];
      out.error = arg + " needs a value";
      return std::nullopt;
    };
    auto noValue = [&] {
      if (attached) out.error = arg + " takes no value";
    };
    if (arg == "--program") {
      o.program = valueOf();
    } else if (arg == "--env") {
      o.envFile = valueOf();
    } else if (arg == "--binkd") {
      o.binkd = valueOf();
    } else if (arg == "--cwd") {
      o.cwd = valueOf();
    } else if (arg == "--user") {
      o.user = valueOf();
    } else if (arg == "--json") {
      noValue();
      o.json = true;
    } else if (arg == "--help" || arg == "-h") {
      noValue();
      o.help = true;
    } else if (arg == "--secure" || arg == "--unsecure") {
      noValue();
      const CallerClass c = arg == "--secure" ? CallerClass::Secure : CallerClass::Unsecure;
      // Repeating the same class is accepted; a different one is an error. For options with a
      // value the last one given wins.
      if (o.callerClass && *o.callerClass != c)
        out.error = "--secure and --unsecure exclude each other";
      o.callerClass = c;
    } else if (arg == "--address") {
      // Without a value valueOf has set the error already, and that message must stand.
      if (std::optional<std::string> text = valueOf()) {
        o.address = addressOf(*text);
        if (!o.address)
          out.error = "--address wants zone:net/node or zone:net/node.point, not " + *text;
      }
    } else if (arg == "--sysop") {
      o.sysop = valueOf();
    } else {
      out.error = "unknown option " + arg;
    }
  }
  // These checks wait for the end of the loop, since the options may come in any order.
  if (out.error.empty() && o.binkd && (o.program || o.envFile))
    out.error = "--binkd finds trq2 and its environment itself: not with --program or --env";
  if (out.error.empty() && o.requests.empty() && (o.callerClass || o.address || o.sysop))
    out.error =
        "--secure, --unsecure, --address and --sysop describe the session of the "
        "REQUESTs, and none is given";
  return out;
}

// The default session named at the end is not filled in by parseCommandLine, which leaves those
// options unset.
std::string usageText() {
  return "usage: trq2-check [--program PATH] [--env FILE] [--cwd DIR] [--user NAME] [--json]\n"
         "       trq2-check --binkd FILE [--cwd DIR] [--user NAME] [--json]\n"
         "Checks trq2's setup as trq2 reads it, writing nothing: TRQ.CFG, the file base,\n"
         "the magic and TRASHCAN lists and the places trq2 writes. One line a finding, its\n"
         "verdict first (OK, WARNING, ERROR); exit code 0 without ERROR, 1 with one.\n"
         "  --binkd FILE    binkd's configuration: the whole chain, from each exec line for\n"
         "                  *.req through its wrapper to the trq2 it starts, as the user\n"
         "                  binkd runs as, in binkd's working directory\n"
         "  --program PATH  trq2 as the mailer starts it (default: the trq2 beside trq2-check)\n"
         "  --env FILE      the environment trq2 gets (TESSARAN, TEMP, TRQ_DRIVE_X) from the\n"
         "                  NAME=value lines of FILE; a wrapper script is followed to the\n"
         "                  program its exec line starts; default: this process's environment\n"
         "  --cwd DIR       the mailer's working directory, which relative paths start from\n"
         "  --user NAME     the user the mailer runs trq2 as (default: binkd's, or this one)\n"
         "  --json          the findings as one JSON document\n"
         "   or: trq2-check [--binkd FILE | --program PATH --env FILE] ... [--secure |\n"
         "                  --unsecure] [--address Z:N/F.P] [--sysop NAME] REQUEST...\n"
         "Explains the session in which a caller sends the REQUEST lines (NAME, NAME !password,\n"
         "NAME +seconds): every decision of trq2's own code, the response list, the report\n"
         "and the log's lines, writing nothing. Default: unsecure, 0:0/0.0, Sysop.\n"
         "See trq2-check(1).\n";
}

}  // namespace trq::check
