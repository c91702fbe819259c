// trq2-filebase: builds a file base from a readable description: the file
// index FILESIDX.TS, the area configuration FILECFG.TES, the area listings
// and, where asked, the files themselves with given sizes and times. Its
// index mode builds FILESIDX.TS and FILECFG.TES from the directories that an
// areas file names, so that trq2 serves the files that are in them.
//
// Paths in the description are path texts as trq2 reads them (C:\FILES\UTILS)
// and are written through the same host layer, so TRQ_DRIVE_C and the other
// drive variables place them exactly where trq2 will look for them. The
// formats are described in tools/filebase/README.md. Description.h reads the
// description into a model, Writer.h writes it; AreaList.h reads an areas
// file, Indexer.h builds the file base from it; this file is the command line.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "filebase/AreaList.h"
#include "filebase/Description.h"
#include "filebase/Indexer.h"
#include "filebase/Writer.h"
#include "host/Env.h"

namespace {

constexpr int kExitDescription = 1;  // the description or areas file is faulty
constexpr int kExitWrite = 2;        // a file or directory could not be written

int usage() {
  std::cerr << "usage: trq2-filebase [-q] DESCRIPTION\n"
               "       trq2-filebase index [-q] [--strict] AREAS\n"
               "Builds FILESIDX.TS, FILECFG.TES, the area listings and the files from a\n"
               "description (see tools/filebase/README.md); DESCRIPTION - reads standard input.\n"
               "index: builds FILESIDX.TS and FILECFG.TES from the directories of an areas\n"
               "file, so that trq2 serves their files; --strict fails when a name is skipped.\n"
               "Paths are mapped like trq2's: TRQ_DRIVE_C=/dir makes C:\\FILES /dir/FILES.\n";
  return kExitDescription;
}

// Reads a whole input into `read`; "-" is standard input.
template <typename Reader>
bool readInput(const std::string& source, Reader& reader) {
  if (source == "-") return reader.read(std::cin);
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << "trq2-filebase: cannot read " << source << "\n";
    return false;
  }
  return reader.read(in);
}

std::string sourceName(const std::string& source) {
  return source == "-" ? std::string("(standard input)") : source;
}

struct Arguments {
  bool quiet = false;
  bool strict = false;
  std::string source;
};

// The options and the one input, from argv[first] on; none when the command
// line is wrong (or asks for help). The index mode knows --strict and takes
// no other word that begins with '-' for its input, save "-".
std::optional<Arguments> arguments(int argc, char** argv, int first, bool indexMode) {
  Arguments out;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-q")
      out.quiet = true;
    else if (indexMode && a == "--strict")
      out.strict = true;
    else if (a == "-h" || a == "--help")
      return std::nullopt;
    else if (out.source.empty() && (!indexMode || a == "-" || a[0] != '-'))
      out.source = a;
    else
      return std::nullopt;
  }
  if (out.source.empty()) return std::nullopt;
  return out;
}

int indexMode(int argc, char** argv) {
  using namespace trq::filebase;
  const std::optional<Arguments> args = arguments(argc, argv, 2, true);
  if (!args) return usage();
  const bool quiet = args->quiet;
  const std::string& source = args->source;

  const auto start = std::chrono::steady_clock::now();
  AreaList list(sourceName(source), std::cerr);
  if (!readInput(source, list)) return kExitDescription;
  trq::host::Env& env = trq::host::systemEnv();
  Indexer indexer(env, std::cerr, !quiet && env.errorIsTerminal() ? &std::cerr : nullptr);
  if (!indexer.run(list, args->strict)) return kExitWrite;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!quiet) {
    const IndexSummary& s = indexer.summary();
    std::printf("trq2-filebase: %u area%s, %llu file%s indexed, %llu name%s skipped", s.areas,
                s.areas == 1 ? "" : "s", static_cast<unsigned long long>(s.files),
                s.files == 1 ? "" : "s", static_cast<unsigned long long>(s.namesSkipped),
                s.namesSkipped == 1 ? "" : "s");
    if (s.areaProblems > 0)
      std::printf(", %u problem%s with directories or listings", s.areaProblems,
                  s.areaProblems == 1 ? "" : "s");
    std::printf(", %.2f s, in %s\n", seconds, list.bbsDir.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trq::filebase;
  if (argc > 1 && std::string(argv[1]) == "index") return indexMode(argc, argv);
  const std::optional<Arguments> args = arguments(argc, argv, 1, false);
  if (!args) return usage();

  Description d(sourceName(args->source), std::cerr);
  if (!readInput(args->source, d)) return kExitDescription;

  trq::host::Env& env = trq::host::systemEnv();
  const std::string bbsDir = bbsDirectory(d, env);
  if (!Writer(env, std::cerr).write(d, bbsDir)) return kExitWrite;

  if (!args->quiet)
    std::printf(
        "trq2-filebase: %zu index entries, %u area records, %zu listings, %zu files in %s\n",
        d.index.size(), areaRecordCount(d), d.listings.size(), d.files.size(), bbsDir.c_str());
  return 0;
}
