/*
 * Counts the threads each image routine starts by installing a thread-creation hook that tallies
 * each call and then forwards it to pthread_create. Each case sets the worker count with
 * testimg::ThreadCount, resets the tally, installs the hook and runs one routine on a 3-pixel-wide
 * float image of the given height. It then removes the hook and compares the tally with the
 * expected number of starts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "float_images.h"
#include "fxColorSpace.h"
#include "fxCopyChannel.h"
#include "fxGamma.h"
#include "fxMinimum.h"
#include "fxResize.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;

namespace {

// Shared with countingCreate and reset before every case, so each tally covers exactly one routine
// call.
int createCalls = 0;
int countingCreate(pthread_t* h, const pthread_attr_t* a, void* (*start)(void*), void* arg) {
  ++createCalls;
  return pthread_create(h, a, start, arg);
}

void runLuma(int rows) {
  Image s(3, rows, DEPTH_32F, 3), d(3, rows, DEPTH_32F, 1);
  testimg::fillConstant(s, 0.5f);
  computeLuma(s, d);
}
void runCopy(int rows) {
  Image s(3, rows, DEPTH_32F, 3), d(3, rows, DEPTH_32F, 3);
  testimg::fillConstant(s, 0.5f);
  copyChannel(s, d, 0, -1, -1);
}
void runGamma(int rows, float gamma) {
  Image s(3, rows, DEPTH_32F, 3), d(3, rows, DEPTH_32F, 3);
  testimg::fillConstant(s, 0.5f);
  applyGamma(s, d, gamma);
}
void runMin(int rows) {
  Image a(3, rows, DEPTH_32F, 1);
  testimg::fillConstant(a, 0.5f);
  // One image is passed as both inputs and the destination; only the number of threads started is
  // checked, not the values.
  imgsMin(a, a, a);
}
void runResizeTo2Rows(int rows) {
  Image s(3, rows, DEPTH_32F, 3), d(3, 2, DEPTH_32F, 3);
  testimg::fillConstant(s, 0.5f);
  // The destination always has 2 rows, so with 3 workers a 50-row source is expected to start 3
  // threads.
  NearestResize(s, d);
}

// Threads a routine starts: threshold-split routines stay on the calling thread below 40
// source rows; even-split ones use every worker for any height; resize splits destination rows.
TEST(AlgoThreading, ThreadsStartedPerRoutine) {
  // wantCreates is the exact number of hook calls expected for that worker count and height; 0
  // means the routine ran on the calling thread.
  const struct {
    const char* name;
    int threads, rows;
    int wantCreates;
    std::function<void(int rows)> run;
  } cases[] = {
      {"luma 39 rows", 8, 39, 0, runLuma},
      {"luma 40 rows", 8, 40, 8, runLuma},
      {"luma 1 thread", 1, 400, 0, runLuma},
      {"copy 39 rows", 8, 39, 0, runCopy},
      {"copy 40 rows", 6, 40, 6, runCopy},
      {"gamma 1 row", 4, 1, 4, [](int rows) { runGamma(rows, 2.0f); }},
      {"gamma near 1", 4, 9, 0, [](int rows) { runGamma(rows, 1.0f); }},
      {"min 2 rows", 3, 2, 3, runMin},
      {"min 1 thread", 1, 50, 0, runMin},
      {"resize to 2 rows", 3, 50, 3, runResizeTo2Rows},
  };
  for (const auto& c : cases) {
    testimg::ThreadCount threads(c.threads);
    createCalls = 0;
    setThreadCreateForTesting(countingCreate);
    c.run(c.rows);
    // Removed straight after the call so later cases and other tests create threads without the
    // counter.
    setThreadCreateForTesting(nullptr);
    EXPECT_EQ(createCalls, c.wantCreates) << c.name;
  }
}

}  // namespace
