// trq2-bench-measure: times whole processes side by side, for bench/run.
//
//   trq2-bench-measure [--warmup W] [--runs R] [--min-seconds S]
//                      [--copy SRC DST] [--remove PATH]
//                      -- [NAME=VALUE...] COMMAND ARGS... [-- ...]...
//
// The commands run in rounds, one after the other in each round, so that
// they share the state of the machine; the first W rounds are not counted.
// Each round takes them in another order (the same orders every time), so
// that no command always runs after the same other one: one that reads a
// file just read by the command before it would find it in the processor's
// cache, one after a command that read much else would not.
// Rounds go on until R are counted and, together, they took S seconds.
// Before every run SRC is copied to DST (trq2 deletes its request list
// after reading it) and PATH is removed (the mailer removes the response
// list after each session, so a run finds none); neither is timed. Each
// run has /dev/null as its standard input, output and error, and the
// environment of this process with the NAME=VALUE words before its command
// set. A command that does not exit with 0 ends the measurement with exit
// code 1.
//
// For each command one line: median and fastest wall time in seconds, the
// peak resident set in kilobytes (the highest of all runs), and the number
// of counted runs. The wall time reaches from the spawn to the end of the
// wait, so the process start counts for every command alike.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<char*> argv;  // NULL-terminated
  std::vector<std::string> assignments;
  std::vector<char*> envp;  // NULL-terminated
  std::vector<double> seconds;
  long maxRssKb = 0;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: trq2-bench-measure [--warmup W] [--runs R] [--min-seconds S] "
               "[--copy SRC DST] [--remove PATH] -- [NAME=VALUE...] COMMAND ARGS... "
               "[-- ...]...\n");
  std::exit(2);
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool readWhole(const char* path, std::string& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return true;
}

bool writeWhole(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// One run: false when it could not be started or did not exit with 0. The
// child is forked, not spawned with a shared address space: the peak
// resident set that the kernel reports for it then holds only the pages it
// copied from this small process (about 1 MB, as with GNU time), not all
// of this process's.
bool runOnce(Command& c, bool counted) {
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execve(c.argv[0], c.argv.data(), c.envp.data());
    _exit(127);
  }
  if (pid < 0) {
    std::fprintf(stderr, "trq2-bench-measure: cannot start %s: %s\n", c.argv[0],
                 std::strerror(errno));
    return false;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return false;
  const double elapsed = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "trq2-bench-measure: %s ended with status %d\n", c.argv[0], status);
    return false;
  }
  if (counted) {
    c.seconds.push_back(elapsed);
    c.maxRssKb = std::max(c.maxRssKb, long(usage.ru_maxrss));
  }
  return true;
}

bool isAssignment(const char* word) {
  const char* p = word;
  if (!(std::isalpha(static_cast<unsigned char>(*p)) || *p == '_')) return false;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
  return *p == '=';
}

// The environment of this process with the command's assignments.
void makeEnvironment(Command& c) {
  for (char** e = environ; *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    const size_t nameLength = equals ? size_t(equals - *e) + 1 : std::strlen(*e);
    bool replaced = false;
    for (const std::string& a : c.assignments)
      replaced = replaced || a.compare(0, nameLength, *e, nameLength) == 0;
    if (!replaced) c.envp.push_back(*e);
  }
  for (std::string& a : c.assignments) c.envp.push_back(a.data());
  c.envp.push_back(nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  long warmup = 2, runs = 10;
  double minSeconds = 0;
  const char* copyFrom = nullptr;
  const char* copyTo = nullptr;
  const char* remove = nullptr;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--warmup")
      warmup = std::strtol(value(), nullptr, 10);
    else if (a == "--runs")
      runs = std::strtol(value(), nullptr, 10);
    else if (a == "--min-seconds")
      minSeconds = std::strtod(value(), nullptr);
    else if (a == "--copy") {
      copyFrom = value();
      copyTo = value();
    } else if (a == "--remove") {
      remove = value();
    } else {
      usage();
    }
  }
  std::vector<Command> commands;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
      continue;
    }
    Command& c = commands.back();
    if (c.argv.empty() && isAssignment(argv[i]))
      c.assignments.push_back(argv[i]);
    else
      c.argv.push_back(argv[i]);
  }
  if (commands.empty() || runs < 1 || warmup < 0) usage();
  for (Command& c : commands) {
    if (c.argv.empty()) usage();
    c.argv.push_back(nullptr);
    makeEnvironment(c);
  }
  std::string copyBytes;
  if (copyFrom && !readWhole(copyFrom, copyBytes)) {
    std::fprintf(stderr, "trq2-bench-measure: cannot read %s\n", copyFrom);
    return 2;
  }

  double countedTime = 0;
  std::mt19937 shuffle(1);
  std::vector<size_t> order(commands.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  for (long round = 0;; ++round) {
    const bool counted = round >= warmup;
    const double start = now();
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t k : order) {
      Command& c = commands[k];
      if (copyTo && !writeWhole(copyTo, copyBytes)) {
        std::fprintf(stderr, "trq2-bench-measure: cannot write %s\n", copyTo);
        return 2;
      }
      if (remove) ::unlink(remove);
      if (!runOnce(c, counted)) return 1;
    }
    if (!counted) continue;
    countedTime += now() - start;
    if (round - warmup + 1 >= runs && countedTime >= minSeconds) break;
  }
  for (const Command& c : commands)
    std::printf("%.6f %.6f %ld %zu\n", median(c.seconds),
                *std::min_element(c.seconds.begin(), c.seconds.end()), c.maxRssKb,
                c.seconds.size());
  return 0;
}
