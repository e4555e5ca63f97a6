// The per-line cost of pass one and pass two, for profiling: each pass over
// a generated listing, on real files in a private directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbgen/passone.h"
#include "dbgen/passtwo.h"
#include "listing_gen.h"
#include "platform/dosstream.h"

namespace {

constexpr long kLines = 100000;

// A directory holding the listing and the intermediate file of one pass one.
struct Workspace {
  std::string dir, listing, temp, output;
  ZolSeg segments[kZolSegMax];
  int zolCount = 0;

  Workspace() {
    char pattern[] = "/tmp/keldra-bench-XXXXXX";
    dir = mkdtemp(pattern);
    listing = dir + "/prog.lst";
    temp = dir + "/prog.TMP";
    output = dir + "/prog.DB";
    std::string text = MakeListing(kLines, 1);
    FILE* f = std::fopen(listing.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ~Workspace() {
    unlink(listing.c_str());
    unlink(temp.c_str());
    unlink(output.c_str());
    rmdir(dir.c_str());
  }

  // Pass one from the listing to the intermediate file.
  void RunPassOne(DosFile* console, char* line) {
    static DosFile fpi, ftmp;
    DosOpen(&fpi, listing.c_str(), "r+t");
    DosCreateRegular(&ftmp, temp.c_str());
    int zolInx = -1;
    Failure err;
    static InputWarnings warnings;
    ClearWarnings(&warnings);
    ReadListing(PassOne{{&ftmp, console, false, segments, &zolInx, &warnings}, &fpi, line}, &err);
    DosClose(&fpi);
    DosClose(&ftmp);
    zolCount = zolInx + 1;
  }
};

void BM_PassOne(benchmark::State& state) {
  Workspace ws;
  static DosFile console;
  DosOpen(&console, "/dev/null", "w");
  static char line[kLineSize];
  for (auto _ : state) ws.RunPassOne(&console, line);
  DosClose(&console);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PassOne)->Unit(benchmark::kMillisecond);

void BM_PassTwo(benchmark::State& state) {
  Workspace ws;
  static DosFile console;
  DosOpen(&console, "/dev/null", "w");
  static char line[kLineSize];
  ws.RunPassOne(&console, line);
  static DosFile fpo, ftmp;
  DbTarget target{ws.output.c_str(), ws.output.c_str(), false, 0};
  for (auto _ : state) {
    bool opened = false;
    Failure err;
    WriteDbFile(PassTwo{&fpo, &ftmp, &console, target, ws.temp.c_str(), ws.segments, ws.zolCount},
                &opened, &err);
  }
  DosClose(&console);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PassTwo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
