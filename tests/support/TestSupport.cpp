// Scratch directories, fixture files and the built program run as a
// subprocess (see TestSupport.h).
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace trq::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string base = fs::temp_directory_path().string() + "/trq2test.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy, and the real
  // name is read back from that buffer.
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; the
  // failure is ignored.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void makeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  // A bare file name has no parent, and there is then no directory to create.
  if (p.has_parent_path()) makeDirs(p.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as missing, while a directory counts as
  // existing.
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(directory, ec))
    names.push_back(e.path().filename().string());
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> treeSnapshot(const std::string& directory) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(directory, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    // lstat describes a symbolic link itself, not its target. An entry that can no longer be
    // examined is left out.
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string entry = "mode " + std::to_string(st.st_mode) + " size " +
                        std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) +
                        "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) entry += " bytes " + readFile(path);
    // The key keeps the separator: below /tmp/x, the file /tmp/x/a/b is stored as /a/b.
    out[path.substr(directory.size())] = entry;
  }
  return out;
}

void setFileTime(const std::string& path, long time) {
  struct timeval times[2];
  times[0].tv_sec = time;
  times[0].tv_usec = 0;
  // utimes takes the access time first and the modification time second; both get the same value.
  times[1] = times[0];
  ::utimes(path.c_str(), times);
}

namespace {

// Forks and runs the program in the working directory with only the given
// environment (plus PATH and LANG=C unless given), its standard output and
// standard error into outputFd and its standard input from /dev/null.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingDir, const std::map<std::string, std::string>& environment,
            int outputFd, int closeInChild = -1) {
  std::map<std::string, std::string> env = environment;
  if (!env.count("PATH")) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  if (!env.count("LANG")) env["LANG"] = "C";
  // The sanitizer build's settings reach the programs it runs.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name); value && !env.count(name)) env[name] = value;
  // envp in the child only points into these strings, so they are built in full first and must
  // stay unchanged until execve.
  std::vector<std::string> envStrings;
  for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  pid_t pid = fork();
  if (pid == 0) {
    // Descriptors made by dup2 do not inherit close-on-exec, so the program keeps its output even
    // when outputFd was opened with O_CLOEXEC.
    dup2(outputFd, 1);
    dup2(outputFd, 2);
    // For a pipe this is the read end, which belongs to the parent alone.
    if (closeInChild >= 0) close(closeInChild);
    close(outputFd);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // The directory changes before execve, so a relative program path is resolved from workingDir.
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    if (chdir(workingDir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingDir,
                 const std::map<std::string, std::string>& environment) {
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0) return -1;
  pid_t pid = spawn(program, args, workingDir, environment, devnull);
  // The child has its own copies by now, so closing the parent's descriptor does not affect its
  // output.
  close(devnull);
  return pid;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir,
                     const std::map<std::string, std::string>& environment, int timeoutSeconds) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = spawn(program, args, workingDir, environment, pipefd[1], pipefd[0]);
  // The parent must give up its write end, or read would never report end of file after the
  // program has finished.
  close(pipefd[1]);
  RunResult result;
  // A blocking read would keep the loop from reaching waitpid and the deadline check while the
  // program is silent.
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool exited = false;
  char buf[4096];
  for (;;) {
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
    // The pipe is emptied before each check for the exit. A program that writes more than the pipe
    // holds would otherwise block and never finish.
    if (!exited) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) exited = true;
    }
    if (exited && n == 0) break;
    if (exited && n < 0 && errno != EAGAIN) break;
    // Here the last read found the pipe empty but still open. The program may have written between
    // that read and its exit, so one more pass collects the rest. End of file is not awaited,
    // because a descendant of the program could hold the pipe open much longer.
    if (exited) {
      // drain what is left
      while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      exited = true;
      result.output += "\n[test: killed after timeout]\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(pipefd[0]);
  // A program ended by a signal, including the SIGKILL after a timeout, gives -1. A failed chdir
  // or execve in the child shows up as 127 instead.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A sanitizer report fails the test whatever the test expects of the run.
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (result.output.find(mark) != std::string::npos)
      ADD_FAILURE() << program << " reported a fault:\n" << result.output;
  return result;
}

// This path and the three below are fixed at compile time by macros, so the tests use the
// locations they were built with.
std::string trq2Binary() {
  return TRQ2_BINARY;
}
std::string fileBaseTool() {
  return TRQ2_FILEBASE_TOOL;
}
std::string checkTool() {
  return TRQ2_CHECK_TOOL;
}
std::string sourceDir() {
  return TRQ2_SOURCE_DIR;
}

std::string withoutCR(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped. A lone CR or one at the end of the text stays,
    // and CR CR LF becomes CR LF, so a doubled CR still shows up in a comparison.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace trq::test
