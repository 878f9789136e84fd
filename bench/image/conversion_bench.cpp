// Throughput of the pixel-format conversions on full frames, against a memcpy that moves
// the same number of bytes (read + written) on the same threads, timed alternately in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "FormatConversion.h"
#include "fxThreads.h"

namespace {

// One thread's band of the copy; the setup lambda in threadedCopy fills only src, dst and
// rowBytes, so index, firstRow and endRow are left to runRowThreads.
struct CopyRecord {
  int32_t index;
  int32_t firstRow;
  int32_t endRow;
  const char* src;
  char* dst;
  size_t rowBytes;
};

// Rows are packed rowBytes apart, so the band [firstRow, endRow) is one contiguous memcpy; with
// 7680-byte rows, rows 10 to 20 copy bytes 76800 to 153600.
void* copyBand(void* arg) {
  auto* rec = static_cast<CopyRecord*>(arg);
  const size_t first = rec->firstRow * rec->rowBytes, end = rec->endRow * rec->rowBytes;
  std::memcpy(rec->dst + first, rec->src + first, end - first);
  return nullptr;
}

// memcpy of height rows of rowBytes, split over the threads like a conversion.
void threadedCopy(const char* src, char* dst, size_t rowBytes, int32_t height) {
  // Reads the global nThreads, which BM_Conversion sets before any copy runs.
  runRowThreads<CopyRecord>(RowSplit::Threshold, static_cast<unsigned>(nThreads), height, copyBand,
                            [&](CopyRecord& rec, unsigned) {
                              rec.src = src;
                              rec.dst = dst;
                              rec.rowBytes = rowBytes;
                            });
}

double secondsOf(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class From, class To>
void BM_Conversion(benchmark::State& state) {
  // Set on each run to the machine's hardware threads, so the copy splits its rows over that many
  // threads.
  nThreads = static_cast<int>(std::thread::hardware_concurrency());
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  ORBIK::Image src(w, h, std::is_same_v<typename From::Sample, uint8_t> ? ORBIK::DEPTH_8U : ORBIK::DEPTH_32F,
                   From::samples);
  ORBIK::Image dst(w, h, std::is_same_v<typename To::Sample, uint8_t> ? ORBIK::DEPTH_8U : ORBIK::DEPTH_32F,
                   To::samples);
  const size_t srcBytes = size_t(src.rowBytes()) * h, dstBytes = size_t(dst.rowBytes()) * h;
  // Every source byte gets a pattern; float sources are then rewritten with finite values from 0
  // to about 1.09.
  for (size_t i = 0; i < srcBytes; ++i) static_cast<unsigned char*>(src.data)[i] = static_cast<unsigned char>(i * 7);
  if (src.depth == ORBIK::DEPTH_32F)
    for (size_t i = 0; i < srcBytes / 4; ++i) static_cast<float*>(src.data)[i] = static_cast<float>(i % 977) / 900.0f;
  std::memset(dst.data, 0, dstBytes);

  // The copy moves srcBytes + dstBytes as well: read and write half of it each.
  const size_t copyRow = (srcBytes + dstBytes) / 2 / h;
  // copyRow makes the copy read and write the conversion's total bytes between them; with
  // 7680-byte source rows and 23040-byte destination rows, copyRow is 15360 bytes, so 30720 bytes
  // a row move in all.
  ORBIK::Image copySrc(int(copyRow), h, ORBIK::DEPTH_8U, 1), copyDst(int(copyRow), h, ORBIK::DEPTH_8U, 1);
  std::memset(copySrc.data, 1, copyRow * h);
  std::memset(copyDst.data, 0, copyRow * h);

  FormatConversion<From, To> conv(src, dst, -1, -1);
  // Totals, and the fastest of each (less disturbed by other load on the machine).
  double convSeconds = 0, copySeconds = 0, convBest = 1e9, copyBest = 1e9;
  for (auto _ : state) {
    // The conversion and the copy alternate within each iteration, so machine load disturbs both
    // alike.
    const double conversion = secondsOf([&] { conv.ApplyConversion(); });
    const double copy = secondsOf(
        [&] { threadedCopy(static_cast<char*>(copySrc.data), static_cast<char*>(copyDst.data), copyRow, h); });
    // Only the conversion's time is reported as the iteration time; the copy goes into the
    // counters alone.
    state.SetIterationTime(conversion);
    convSeconds += conversion;
    copySeconds += copy;
    convBest = std::min(convBest, conversion);
    copyBest = std::min(copyBest, copy);
    benchmark::DoNotOptimize(dst.data);
    benchmark::DoNotOptimize(copyDst.data);
  }
  const double frameBytes = double(srcBytes + dstBytes);
  // Bytes read plus written per frame, times iterations, over total seconds.
  state.counters["GB/s"] = frameBytes * state.iterations() / convSeconds / 1e9;
  state.counters["memcpy_GB/s"] = frameBytes * state.iterations() / copySeconds / 1e9;
  // Above 1 means the conversion took less time than the memcpy moving the same bytes.
  state.counters["ratio"] = copySeconds / convSeconds;
  state.counters["best_GB/s"] = frameBytes / convBest / 1e9;
  state.counters["best_memcpy_GB/s"] = frameBytes / copyBest / 1e9;
  state.counters["best_ratio"] = copyBest / convBest;
  state.counters["threads"] = nThreads;
}

// Full HD and 4K frames, timed manually, in milliseconds.
void frames(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Conversion, FF_ARGB8U, FF_RGBFloat)->Apply(frames);
BENCHMARK_TEMPLATE(BM_Conversion, FF_RGBFloat, FF_ARGB8U)->Apply(frames);
BENCHMARK_TEMPLATE(BM_Conversion, FF_BGRAFloat, FF_RGBFloat)->Apply(frames);
BENCHMARK_TEMPLATE(BM_Conversion, FF_RGBFloat, FF_BGRAFloat)->Apply(frames);

}  // namespace

BENCHMARK_MAIN();
