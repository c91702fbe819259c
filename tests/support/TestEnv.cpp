// The test double of the host environment (see TestEnv.h).
#include "TestEnv.h"

#include <cstdio>
#include <ctime>

#include "host/AsciiText.h"

namespace trq::test {

namespace {

// Tells the test of each step on the file before it is taken.
class SteppedFile : public host::FileWrapper {
 public:
  // The hook is held by reference: one set or cleared after the open still counts for this file,
  // and the TestEnv must stay in place while the file is open. The path is copied, since the
  // caller's view may end first.
  SteppedFile(std::unique_ptr<host::File> file, std::function<void(const std::string&)>& onStep,
              std::string_view path)
      : FileWrapper(std::move(file)), onStep_(onStep), path_(path) {}
  bool write(const void* data, size_t n) override {
    step("write ");
    return FileWrapper::write(data, n);
  }
  using File::write;
  bool truncate(int64_t length) override {
    step("truncate ");
    return FileWrapper::truncate(length);
  }
  bool sync() override {
    step("sync ");
    return FileWrapper::sync();
  }

 private:
  void step(const char* what) {
    if (onStep_) onStep_(what + path_);
  }
  std::function<void(const std::string&)>& onStep_;
  std::string path_;
};

}  // namespace

std::unique_ptr<host::File> TestEnv::open(std::string_view path, host::Access access,
                                          host::Share share, host::Mode mode,
                                          host::OpenStatus* status) {
  return openAny(path, access, share, mode, status, false);
}

std::unique_ptr<host::File> TestEnv::openPrivate(std::string_view path, host::Access access,
                                                 host::Share share, host::Mode mode,
                                                 host::OpenStatus* status) {
  return openAny(path, access, share, mode, status, true);
}

std::unique_ptr<host::File> TestEnv::openAny(std::string_view path, host::Access access,
                                             host::Share share, host::Mode mode,
                                             host::OpenStatus* status, bool own) {
  auto through = [&](host::Access a, host::Share sh) {
    return own ? EnvWrapper::openPrivate(path, a, sh, mode, status)
               : EnvWrapper::open(path, a, sh, mode, status);
  };
  // Recorded before anything can fail, so refused opens are listed too. A CreateNew that is opened
  // twice below is listed once.
  opened.emplace_back(path);
  const bool creates = access == host::Access::Create || access == host::Access::CreateNew;
  // The step is told even when refuseOpen then turns the open down.
  if (onStep && creates) onStep("open " + std::string(path));
  if (refuseOpen && refuseOpen(path)) {
    if (status) *status = host::OpenStatus::Failed;
    return nullptr;
  }
  // The handle from the first open is a temporary that closes within the condition, so afterCreate
  // finds the file existing and unlocked. The second open must be ReadWrite, because CreateNew
  // would fail on the file just made. When the creation fails, the hook is not called.
  if (afterCreate && access == host::Access::CreateNew) {
    if (!through(access, host::Share::DenyNone)) return nullptr;
    afterCreate(path);
    access = host::Access::ReadWrite;
  }
  auto file = through(access, share);
  // Files opened for reading go back unwrapped: they report no steps and get no faults.
  if (!file || access == host::Access::Read) return file;
  // FaultyFile copies the faults, so changing them later does not affect a file already open.
  // SteppedFile goes outermost, so a write that is about to fail is still told to onStep.
  if (faults.appliesTo && faults.appliesTo(path))
    file = std::make_unique<FaultyFile>(std::move(file), faults);
  return std::make_unique<SteppedFile>(std::move(file), onStep, path);
}

void TestEnv::mapDrive(char letter, const std::string& hostDirectory) {
  // The new LinuxEnv is assigned into the existing heap object, because the EnvWrapper base was
  // given a reference to it; replacing the pointer would leave that reference dangling. The letter
  // is put in upper case, so c and C set the same drive.
  hostSetup.drives[host::upperAscii(letter)] = hostDirectory;
  *linuxEnv = host::LinuxEnv(hostSetup);
}

void TestEnv::setCurrentDirectory(const std::string& hostDirectory) {
  // hostSetup keeps the drives mapped so far, so this and mapDrive can be called in either order.
  hostSetup.currentDirectory = hostDirectory;
  *linuxEnv = host::LinuxEnv(hostSetup);
}

std::vector<host::FoundFile> TestEnv::findFiles(std::string_view pattern) {
  searched.emplace_back(pattern);
  return EnvWrapper::findFiles(pattern);
}

bool TestEnv::makeDirectory(std::string_view path) {
  madeDirectories.emplace_back(path);
  if (onStep) onStep("mkdir " + std::string(path));
  return EnvWrapper::makeDirectory(path);
}

bool TestEnv::removeFile(std::string_view path) {
  if (onStep) onStep("remove " + std::string(path));
  return EnvWrapper::removeFile(path);
}

bool TestEnv::renameFile(std::string_view from, std::string_view to, host::RenameMode mode) {
  if (onStep) onStep("rename " + std::string(from) + " " + std::string(to));
  return EnvWrapper::renameFile(from, to, mode);
}

bool TestEnv::syncDirectory(std::string_view path) {
  if (onStep) onStep("syncdir " + std::string(path));
  return EnvWrapper::syncDirectory(path);
}

std::optional<std::string> TestEnv::variable(std::string_view name) {
  auto it = variables.find(std::string(name));
  // An entry without a value ends the search as well: the variable counts as not set, even when
  // hostVariables is true.
  if (it != variables.end()) return it->second;
  if (hostVariables) return EnvWrapper::variable(name);
  return std::nullopt;
}

uint32_t TestEnv::now() {
  // A set clock stands still until the test changes it; the recorded sleeps do not advance it.
  return clock ? *clock : EnvWrapper::now();
}

host::LocalTime TestEnv::localTime(uint32_t time) {
  localTimesAsked.push_back(time);
  // A set brokenDown wins over either zone.
  if (brokenDown) return *brokenDown;
  if (zone == Zone::Host) return EnvWrapper::localTime(time);
  const time_t t = time_t(time);
  struct tm tm;
  if (!gmtime_r(&t, &tm)) return {};
  // The month stays counted from 0, while the year is made a full one: 800000000 gives {9, 4,
  // 1995, 6, 13, 20}, which is 9 May 1995, 06:13:20.
  return {tm.tm_mday, tm.tm_mon, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void TestEnv::sleepSeconds(int seconds) {
  sleptSeconds.push_back(seconds);
  // Adds to the total shared with sleepMilliseconds, but neither counts as one of its calls nor
  // runs onSleep.
  sleptMilliseconds += 1000L * seconds;
}

void TestEnv::sleepMilliseconds(int milliseconds) {
  sleptMilliseconds += milliseconds;
  ++millisecondSleeps;
  // Runs after the totals are updated, so the hook can read them, or change what the waiting code
  // will find next.
  if (onSleep) onSleep();
}

void TestEnv::writeConsole(std::string_view bytes) {
  console.append(bytes);
  if (echoToStderr) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

}  // namespace trq::test
