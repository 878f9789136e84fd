// Row-parallel worker threads: an image routine cuts its rows into contiguous bands,
// starts one thread a band and joins them all before it returns.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

// Worker count of the image library; the effect's global set-up writes it once.
extern int nThreads;

// Threshold: threads when n >= 2 and height >= 40; bands of height / n, the last takes the rest.
// Even: threads whenever n >= 2; bands of height / n rounded up, clipped to the image.
enum class RowSplit { Threshold, Even };

// Rows firstRow to endRow - 1.
struct RowBand {
  int32_t firstRow;
  int32_t endRow;
};

// Whether a routine with this split rule runs on n threads for an image of this height.
bool splitsRows(RowSplit rule, unsigned n, int32_t height);

// Band of thread i of n; the last thread's band ends at height.
RowBand rowBand(RowSplit rule, unsigned i, unsigned n, int32_t height);

using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Test hook: replaces pthread_create (nullptr restores it).
void setThreadCreateForTesting(ThreadCreateFn fn);

// pthread_create, or the test replacement.
int createWorkerThread(pthread_t* handle, void* (*start)(void*), void* arg);

// Runs start on n threads, thread i with its record i. Each record gets its index and band,
// then fill(record, i) adds the routine's fields; the last band ends at height. When a thread
// cannot be started no further thread is created, the started ones are joined and the call
// returns normally, leaving the other bands unprocessed. Allocation failure propagates
// before any thread starts.
template <class Record, class Fill>
void runRowThreads(RowSplit rule, unsigned n, int32_t height, void* (*start)(void*), Fill fill) {
  if (n == 0) return;
  std::unique_ptr<pthread_t[]> handles(new pthread_t[n]());
  std::unique_ptr<Record[]> records(new Record[n]());
  for (unsigned i = 0; i < n; ++i) {
    Record& rec = records[i];
    RowBand band = rowBand(rule, i, n, height);
    rec.index = static_cast<int32_t>(i);
    rec.firstRow = band.firstRow;
    rec.endRow = band.endRow;
    fill(rec, i);
  }
  records[n - 1].endRow = height;
  unsigned started = 0;
  while (started < n && createWorkerThread(&handles[started], start, &records[started]) == 0) ++started;
  for (unsigned i = 0; i < started; ++i) pthread_join(handles[i], nullptr);
}
