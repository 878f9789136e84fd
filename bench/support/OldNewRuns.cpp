/*
 * Shared by the benchmarks that time an old and a new form of a layer: argument setup with tabular
 * counters, a run bracketed by load averages, a deleter that frees a layer's pipeline before the
 * layer, and the alternating timed loop.
 */
#include "OldNewRuns.h"

#include <cstdio>
#include <string>
#include <vector>

#include "layer.h"

bool initializeTabularBenchmarks(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char tabular[] = "--benchmark_counters_tabular=true";
  // Inserted right after the program name, so a later flag on the command line overrides it.
  args.insert(args.begin() + 1, tabular);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Initialize removes the flags it knows, so anything left beyond the program name was not
  // recognised.
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

void runBenchmarks(const std::function<void()>& summary) {
  const std::string loadBefore = loadAverage();
  benchmark::RunSpecifiedBenchmarks();
  const std::string loadAfter = loadAverage();
  summary();
  std::printf("\nload average before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());
}

void LayerDeleter::operator()(ncnn::Layer* layer) const {
  layer->destroy_pipeline(*opt);
  delete layer;
}

OldNewTimes& OldNewTimes::operator+=(const OldNewTimes& other) {
  oldTime += other.oldTime;
  newTime += other.newTime;
  forwards += other.forwards;
  return *this;
}

bool runOldAndNew(benchmark::State& state, const TimedForward& forward, OldNewTimes& times) {
  ProcessTimes warmUp;
  // Warm-up times go to a discarded total, so first-run costs stay out of the figures.
  if (!forward(true, warmUp) || !forward(false, warmUp)) {
    state.SkipWithError("forward failed");
    return false;
  }
  for (auto _ : state) {
    // Iteration 0 runs old then new, iteration 1 new then old, and so on, so over an even count
    // each form runs first equally often.
    const bool oldFirst = times.forwards % 2 == 0;
    if (!forward(oldFirst, oldFirst ? times.oldTime : times.newTime) ||
        !forward(!oldFirst, oldFirst ? times.newTime : times.oldTime)) {
      state.SkipWithError("forward failed");
      return false;
    }
    times.forwards++;
  }
  return true;
}
