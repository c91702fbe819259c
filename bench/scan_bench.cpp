// The file base scan over a large index: 200,000 records in 200 areas, with
// a few requests, with `*.*` against tables of growing size, and with many
// magic matches waiting for their area. The counters show how often the
// scan went to the disk: area records read, directory searches, listing
// lookups (opened or not).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "host/Env.h"
#include "resolve/FileBase.h"
#include "resolve/FileBaseFormat.h"
#include "session/RunParts.h"

namespace {

using namespace trq;

constexpr int kRecords = 200000;
constexpr int kAreas = 200;
constexpr int kFilesOnDisk = 50000;   // the first records' files exist; the others are missing
constexpr int kListingEntries = 250;  // per area

std::string recordName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%06d.ZIP", i);
  return name;
}
int recordArea(int i) {
  return 1 + i % kAreas;
}

struct BigFileBase {
  std::string root;
  BigFileBase() {
    char pattern[] = "/tmp/trq2scan.XXXXXX";
    root = mkdtemp(pattern);
    mkdir((root + "/TS").c_str(), 0777);
    mkdir((root + "/NOLIST").c_str(), 0777);
    std::string cfg(size_t(kAreas) * kAreaRecordSize, '\0');
    std::string cfgWithoutListings = cfg;
    for (int a = 1; a <= kAreas; ++a) {
      AreaRecord r;
      r.filePath = root + "/A" + std::to_string(a);
      r.listingPath = root + "/A" + std::to_string(a) + ".BBS";
      mkdir(r.filePath.c_str(), 0777);
      encodeAreaRecord(r, reinterpret_cast<unsigned char*>(&cfg[size_t(a - 1) * kAreaRecordSize]));
      AreaRecord unlisted = r;
      unlisted.listingPath = r.listingPath + ".NONE";
      encodeAreaRecord(unlisted, reinterpret_cast<unsigned char*>(
                                     &cfgWithoutListings[size_t(a - 1) * kAreaRecordSize]));
      // The listing names the area's first files, so a lookup reads into it.
      if (FILE* f = std::fopen(r.listingPath.c_str(), "w")) {
        for (int k = 0; k < kListingEntries; ++k)
          std::fprintf(f, "%s 1234 01-01-97 A file of area %d\n  | second line\n",
                       recordName(a - 1 + k * kAreas).c_str(), a);
        std::fclose(f);
      }
    }
    write(root + "/TS/FILECFG.TES", cfg);
    std::string index(size_t(kRecords) * kIndexRecordSize, '\0');
    for (int i = 0; i < kRecords; ++i)
      encodeIndexRecord({recordName(i), uint16_t(recordArea(i))},
                        reinterpret_cast<unsigned char*>(&index[size_t(i) * kIndexRecordSize]));
    write(root + "/TS/FILESIDX.TS", index);
    // The same file base with listings that cannot be opened.
    write(root + "/NOLIST/FILECFG.TES", cfgWithoutListings);
    write(root + "/NOLIST/FILESIDX.TS", index);
    for (int i = 0; i < kFilesOnDisk; ++i) {
      std::string path = root + "/A" + std::to_string(recordArea(i)) + "/" + recordName(i);
      if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("data", f);
        std::fclose(f);
      }
    }
  }
  ~BigFileBase() { std::filesystem::remove_all(root); }
  static void write(const std::string& path, const std::string& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
};

BigFileBase& base() {
  static BigFileBase b;
  return b;
}

using test::CountingFile;

// Counts what the scan asks of the disk; the console is swallowed.
class CountingEnv : public host::EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(host::systemEnv()) {}
  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status) override {
    if (path.find(".BBS") != std::string_view::npos) ++listingOpens;
    auto f = EnvWrapper::open(path, access, share, mode, status);
    if (f && path.ends_with("FILECFG.TES"))
      return std::make_unique<CountingFile>(std::move(f), areaReads);
    return f;
  }
  std::vector<host::FoundFile> findFiles(std::string_view pattern) override {
    ++searches;
    return EnvWrapper::findFiles(pattern);
  }
  void writeConsole(std::string_view) override {}
  long areaReads = 0;
  long listingOpens = 0;
  long searches = 0;
};

struct Run {
  CountingEnv env;
  // The parts of a run that the scan takes.
  struct Parts {
    Settings settings;
    Caller caller;
    RequestTable requests;
    MatchTable matches;
  } s;
  explicit Run(size_t maxMatches, bool listings = true) {
    s.settings.bbsDir = base().root + (listings ? "/TS/" : "/NOLIST/");
    s.settings.maxLevel = {32767, 32767, 32767};
    s.requests.allocate(64);
    s.matches.allocate(maxMatches);
  }
  void request(const std::string& base, const std::string& ext) {
    RequestEntry* q = s.requests.add();
    q->basePattern = base;
    q->extPattern = ext;
  }
  void magic(int record) { magicRecords.push_back(record); }
  // Empties the table and puts the magic matches back, still without area.
  // The benchmark's areas ask for no local copy.
  struct NoCopies final : CopyFiles {
    bool prepare(const std::string&, int64_t, const std::string&) override { return false; }
    std::optional<std::string> place(const std::string&) override { return std::nullopt; }
    void discard() override {}
  };
  Status scan() {
    NoCopies copies;
    return scanFileBase(env, s.settings, s.caller, s.requests, s.matches, copies, nullptr);
  }
  void reset() {
    s.matches.clear();
    for (int record : magicRecords) {
      MatchEntry* m = s.matches.add();
      m->dir = base().root + "/A" + std::to_string(recordArea(record)) + "/";
      m->fileName = recordName(record);
      m->area = -1;
    }
    for (RequestEntry& q : s.requests) q.found = false;
  }
  std::vector<int> magicRecords;
  void report(benchmark::State& state) {
    const double n = double(state.iterations());
    state.counters["matches"] = double(s.matches.count());
    state.counters["areaReads"] = double(env.areaReads) / n;
    state.counters["searches"] = double(env.searches) / n;
    state.counters["listings"] = double(env.listingOpens) / n;
    state.counters["records"] =
        benchmark::Counter(double(kRecords) * n, benchmark::Counter::kIsRate);
  }
};

// A typical request list: a few names, one of them with wildcards, one that
// does not exist. The whole index is read for each scan.
void BM_ScanFewRequests(benchmark::State& state) {
  base();
  Run run(256);
  run.request("F000100", "???");
  run.request("F049999", "ZIP");
  run.request("F00020?", "???");  // ten files
  run.request("F150000", "???");  // indexed, not on disk
  run.request("NOSUCH", "???");
  for (auto _ : state) {
    run.reset();
    if (!run.scan().isOk()) {
      state.SkipWithError("the scan ended the run");
      break;
    }
  }
  run.report(state);
}
BENCHMARK(BM_ScanFewRequests)->Unit(benchmark::kMillisecond);

// `*.*` with MAXMATCHES growing: the duplicate tests run against up to
// 50,000 matches. One magic match waits for the last record, so the whole
// index is read each time.
void BM_ScanStarStar(benchmark::State& state) {
  base();
  Run run(size_t(state.range(0)));
  run.magic(kRecords - 1);
  run.request("????????", "???");
  for (auto _ : state) {
    run.reset();
    if (!run.scan().isOk()) {
      state.SkipWithError("the scan ended the run");
      break;
    }
  }
  run.report(state);
}
BENCHMARK(BM_ScanStarStar)->Arg(256)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same without descriptions: what remains is the index, the area
// records, the duplicate tests and the directory searches.
void BM_ScanStarStarNoListings(benchmark::State& state) {
  base();
  Run run(size_t(state.range(0)), false);
  run.magic(kRecords - 1);
  run.request("????????", "???");
  for (auto _ : state) {
    run.reset();
    if (!run.scan().isOk()) {
      state.SkipWithError("the scan ended the run");
      break;
    }
  }
  run.report(state);
}
BENCHMARK(BM_ScanStarStarNoListings)
    ->Arg(256)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// Many magic matches waiting for their area, no requests.
void BM_ScanMagicMatches(benchmark::State& state) {
  base();
  const int magics = int(state.range(0));
  Run run{size_t(magics)};
  for (int k = 0; k < magics; ++k) run.magic(kRecords - 1 - k * (kRecords / magics));
  for (auto _ : state) {
    run.reset();
    if (!run.scan().isOk()) {
      state.SkipWithError("the scan ended the run");
      break;
    }
  }
  run.report(state);
}
BENCHMARK(BM_ScanMagicMatches)->Arg(256)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
