// What the layer benchmarks that time an old and a new form of a layer side by
// side share.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "ProcessClock.h"

namespace ncnn {
class Layer;
class Option;
}  // namespace ncnn

// Initializes Google Benchmark, with counters as table columns unless the
// command line says otherwise. False when an argument is not recognised.
bool initializeTabularBenchmarks(int argc, char** argv);

// Runs the registered benchmarks, then summary(), then prints the load average
// before and after.
void runBenchmarks(const std::function<void()>& summary);

// Destroys the layer's pipeline (with *opt), then the layer.
struct LayerDeleter {
  const ncnn::Option* opt = nullptr;
  void operator()(ncnn::Layer* layer) const;
};
using LayerPtr = std::unique_ptr<ncnn::Layer, LayerDeleter>;

// The timed forwards of both forms.
struct OldNewTimes {
  ProcessTimes oldTime, newTime;
  int forwards = 0;  // per form

  OldNewTimes& operator+=(const OldNewTimes& other);
};

// forward(old, total) runs one forward of the old form (or of the new) and its
// wait, adds its time to total and returns false when it fails.
using TimedForward = std::function<bool(bool old, ProcessTimes& total)>;

// One untimed forward of each form, then for each iteration of the state one
// of each, in alternating order, their times added to `times`. False, with
// the state's error set, when a forward fails.
bool runOldAndNew(benchmark::State& state, const TimedForward& forward, OldNewTimes& times);
