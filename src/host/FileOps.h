// File operations made of several Env calls that more than one part of the
// program needs: the held open of a file that concurrent runs share, the
// lock that keeps them apart, the append that is whole or undone, and the
// creation of a path's directories level by level.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/Env.h"

namespace trq::host {

// How an open waits while another process holds the file deny-write.
struct LockWait {
  int retries = 0;            // how many more times the open is tried; 0: not waited for
  int pauseMilliseconds = 0;  // the sleep before each of them
};
// A file that another process holds is given up at once.
inline constexpr LockWait kNoLockWait{};

struct HeldOpen {
  std::unique_ptr<File> file;  // none when the file could be neither opened nor created
  bool created = false;        // the file was missing and has been created, empty
  bool locked = false;         // given up because another process held the file all the time
};

// Who may open a file that openOrCreate opens.
enum class Opener {
  Anyone,    // Env::open
  ThisUser,  // Env::openPrivate
};

struct HeldOpenOptions {
  Share share = Share::DenyNone;
  LockWait wait = kNoLockWait;
  Opener opener = Opener::Anyone;
};

// Opens a file for reading and writing: an existing file as it is (never
// emptied), a missing one created. It is created only while it is still
// missing, so that a file that another run creates in between is opened, not
// emptied. Opened deny-write while another process holds the file, the open
// is tried again as `wait` says, and then fails; `locked` then says so.
HeldOpen openOrCreate(Env& env, std::string_view path, Mode mode, const HeldOpenOptions& options);

// Appends text at the end of an open file in one write. A file that does not
// end with a line end gets one first, so that the text never continues a
// line that was cut short. When the text cannot be written whole, the file
// is cut back to its end before the append (Undone), or, when even that
// fails, left as it is (Cut).
enum class AppendResult { Whole, Undone, Cut };
AppendResult appendLines(File& file, std::string_view text);

// The first `limit` bytes of a file, read in binary mode (all of it when it
// is shorter); none when it cannot be opened. For the files of others that
// are read whole: a bound keeps one that never ends, or grows without
// bound, from taking the memory.
std::optional<std::string> readFileText(Env& env, std::string_view path, size_t limit);

// The host path of a path text, or the text as it stands when the host
// cannot translate it.
std::string hostPathOrText(Env& env, std::string_view path);

// What the last component of a path names.
enum class LastComponent { File, Directory };

// Creates the directories of a path text one level after another, from the
// first: everything before the first separator (empty for a rooted path, the
// drive for "X:\..."; either fails harmlessly), then up to each separator in
// turn, and the whole path when its last component is a directory. A level
// that cannot be created is not reported. When `doneAfterLevel` is given it
// is asked after each level, and a true answer ends the walk.
void makeDirectoryLevels(Env& env, std::string_view path, LastComponent last,
                         const std::function<bool()>& doneAfterLevel = nullptr);

}  // namespace trq::host
