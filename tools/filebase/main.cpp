// trq2-filebase: builds a file base from a readable description: the file
// index FILESIDX.TS, the area configuration FILECFG.TES, the area listings
// and, where asked, the files themselves with given sizes and times.
//
// Paths in the description are path texts as trq2 reads them (C:\FILES\UTILS)
// and are written through the same host layer, so TRQ_DRIVE_C and the other
// drive variables place them exactly where trq2 will look for them. The
// format is described in tools/filebase/README.md. Description.h reads the
// description into a model, Writer.h writes it; this file is the command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "filebase/Description.h"
#include "filebase/Writer.h"
#include "host/Env.h"

namespace {

constexpr int kExitDescription = 1;  // the description is faulty
constexpr int kExitWrite = 2;        // a file or directory could not be written

int usage() {
  std::cerr << "usage: trq2-filebase [-q] DESCRIPTION\n"
               "Builds FILESIDX.TS, FILECFG.TES, the area listings and the files from a\n"
               "description (see tools/filebase/README.md); DESCRIPTION - reads standard input.\n"
               "Paths are mapped like trq2's: TRQ_DRIVE_C=/dir makes C:\\FILES /dir/FILES.\n";
  return kExitDescription;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trq::filebase;
  bool quiet = false;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-q")
      quiet = true;
    else if (a == "-h" || a == "--help")
      return usage();
    else if (source.empty())
      source = a;
    else
      return usage();
  }
  if (source.empty()) return usage();

  Description d(source == "-" ? std::string("(standard input)") : source, std::cerr);
  if (source == "-") {
    if (!d.read(std::cin)) return kExitDescription;
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::cerr << "trq2-filebase: cannot read " << source << "\n";
      return kExitDescription;
    }
    if (!d.read(in)) return kExitDescription;
  }

  trq::host::Env& env = trq::host::systemEnv();
  const std::string bbsDir = bbsDirectory(d, env);
  if (!Writer(env, std::cerr).write(d, bbsDir)) return kExitWrite;

  if (!quiet)
    std::printf(
        "trq2-filebase: %zu index entries, %u area records, %zu listings, %zu files in %s\n",
        d.index.size(), areaRecordCount(d), d.listings.size(), d.files.size(), bbsDir.c_str());
  return 0;
}
