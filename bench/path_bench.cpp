// Path lookups through the host layer: an exact-case path, a path whose
// letter case differs from the disk in a large directory, and a wildcard
// search there.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/LinuxEnv.h"

namespace {

struct BigDirectory {
  std::string root;
  BigDirectory() {
    char pattern[] = "/tmp/trq2bench.XXXXXX";
    root = mkdtemp(pattern);
    mkdir((root + "/Files").c_str(), 0777);
    mkdir((root + "/Files/Utils").c_str(), 0777);
    for (int i = 0; i < 10000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/Files/Utils/file%05d.zip", i);
      if (FILE* f = std::fopen((root + name).c_str(), "w")) std::fclose(f);
    }
  }
  ~BigDirectory() { std::filesystem::remove_all(root); }
  // The host with drive D: on the directory.
  trq::host::LinuxEnv& env() {
    static trq::host::LinuxEnv host{trq::host::HostSetup{.drives = {{'D', root}}}};
    return host;
  }
};

BigDirectory& big() {
  static BigDirectory d;
  return d;
}

void BM_ExactCaseLookup(benchmark::State& state) {
  trq::host::Env& env = big().env();
  for (auto _ : state) benchmark::DoNotOptimize(env.findFiles("D:\\Files\\Utils\\file05000.zip"));
}
BENCHMARK(BM_ExactCaseLookup);

void BM_FoldedCaseLookup(benchmark::State& state) {
  trq::host::Env& env = big().env();
  for (auto _ : state) benchmark::DoNotOptimize(env.findFiles("D:\\FILES\\UTILS\\FILE05000.ZIP"));
}
BENCHMARK(BM_FoldedCaseLookup);

void BM_WildcardSearch(benchmark::State& state) {
  trq::host::Env& env = big().env();
  for (auto _ : state) benchmark::DoNotOptimize(env.findFiles("D:\\FILES\\UTILS\\FILE0500?.*"));
}
BENCHMARK(BM_WildcardSearch);

}  // namespace
