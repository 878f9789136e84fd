/*
 * Holds the global worker count and the row-splitting rules, and starts threads through
 * pthread_create unless a test hook replaces it.
 */
#include "fxThreads.h"

#include <algorithm>

int nThreads = 8;

namespace {
constexpr int32_t kThresholdMinRows = 40;
ThreadCreateFn threadCreateOverride = nullptr;
}  // namespace

bool splitsRows(RowSplit rule, unsigned n, int32_t height) {
  if (n < 2) return false;
  return rule == RowSplit::Even || height >= kThresholdMinRows;
}

RowBand rowBand(RowSplit rule, unsigned i, unsigned n, int32_t height) {
  // 64-bit so that h + n - 1 and i * q cannot overflow; a negative height gives empty bands.
  const int64_t h = std::max<int64_t>(height, 0);
  int64_t first, end;
  if (rule == RowSplit::Threshold) {
    // Threshold split: height 10 on 4 threads gives q = 2 and bands 0-2, 2-4, 4-6, with the last
    // widened to 6-10.
    const int64_t q = h / n;
    first = i * q;
    end = first + q;
  } else {
    // Even split: height 10 on 4 threads gives q = 3 and bands 0-3, 3-6, 6-9, 9-10.
    const int64_t q = (h + n - 1) / n;
    first = std::min<int64_t>(i * q, h);
    end = std::min<int64_t>((i + 1) * q, h);
  }
  if (i + 1 == n) end = height;
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

void setThreadCreateForTesting(ThreadCreateFn fn) { threadCreateOverride = fn; }

int createWorkerThread(pthread_t* handle, void* (*start)(void*), void* arg) {
  ThreadCreateFn create = threadCreateOverride ? threadCreateOverride : pthread_create;
  return create(handle, nullptr, start, arg);
}
