// Writes a file base from its description: the directories, the files on
// disk, the area listings (text mode), FILESIDX.TS and FILECFG.TES, all
// through the host layer, so that paths land where trq2 looks for them. The
// listings and the base are published (host/Env.h, Lasting::Crash): a trq2
// run that reads them meanwhile finds each old or new, never in part.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "filebase/Description.h"
#include "host/Env.h"

namespace trq::filebase {

// The directory that receives FILESIDX.TS and FILECFG.TES: the description's
// bbs line, else TESSARAN as trq2 takes it, else trq2's default.
std::string bbsDirectory(const Description& d, host::Env& env);

// The bytes of FILESIDX.TS: the index records in their order.
std::string indexBytes(const Description& d);
// The bytes of FILECFG.TES: records 1 to the highest area; areas not given
// are all zero bytes, and each area's name fills the first field.
std::string areaBytes(const Description& d);
// A listing's lines, each ended by a line feed (text mode turns it into CR LF).
std::string listingText(const Listing& l);

class Writer {
 public:
  // Says on `errors` which file or directory could not be written.
  Writer(host::Env& env, std::ostream& errors);

  // Writes everything in the description, the base itself into bbsDir;
  // false at the first file that cannot be written.
  bool write(const Description& d, std::string_view bbsDir);

  // Creates every directory level of a directory path text.
  void makeDirectories(std::string_view dir);
  // Publishes the file with the bytes (creating the directories above it),
  // replacing the one that is there.
  bool writeFile(const std::string& path, const std::string& bytes, host::Mode mode);
  // Fills the file with its pattern up to its size and sets its time.
  bool writeDiskFile(const DiskFile& f);

 private:
  void makeParent(const std::string& path);
  bool failed(const std::string& path);

  host::Env& env_;
  std::ostream& errors_;
};

}  // namespace trq::filebase
