// Helpers for the test suites: scratch directories, fixture files and the
// built program run as a subprocess.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace trq::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes bytes exactly as given, creating missing directories.
void writeFile(const std::string& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a directory (every entry but "." and ".."), sorted; none when
// it cannot be read.
std::vector<std::string> filesIn(const std::string& directory);
void makeDirs(const std::string& path);
// Every file and directory below a directory (by its path under it), with
// its mode, size and modification time to the nanosecond and, for a file,
// its bytes: two snapshots are equal when nothing below was changed.
std::map<std::string, std::string> treeSnapshot(const std::string& directory);
// Sets a file's modification time (seconds since 1970).
void setFileTime(const std::string& path, long time);

struct RunResult {
  int exitCode = -1;   // the process's exit code; -1 when it did not exit normally
  std::string output;  // standard output and standard error, in order
};

// Runs a program with the arguments (args[0] is passed as argument 0) in the
// working directory, with only the given environment variables (plus PATH
// and LANG=C unless given), and waits for it (killed after timeoutSeconds).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir,
                     const std::map<std::string, std::string>& environment = {},
                     int timeoutSeconds = 60);

// Starts a program as runProgram does, its output thrown away, and does not
// wait for it; gives its process id, which the caller waits for.
int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingDir,
                 const std::map<std::string, std::string>& environment = {});

// The built program and the tools.
std::string trq2Binary();
std::string fileBaseTool();
std::string checkTool();
std::string sourceDir();

// Replaces "\r\n" by "\n" (for comparing text files written with CR LF).
std::string withoutCR(const std::string& text);

}  // namespace trq::test
