// The image library's row-parallel worker threads on the Windows POSIX-threads layer.
#include <atomic>
#include <vector>

#include "WinCheck.h"
#include "fxThreads.h"

namespace {

// The lambda given to runRowThreads fills only the two pointers; index and the row range come from
// the split, and the test reads them back through rowOwner.
struct MarkRecord {
  int32_t index;
  int32_t firstRow;
  int32_t endRow;
  std::vector<int>* rowOwner;
  std::atomic<int>* finished;
};

// Each band writes only its own rows of the vector; finished is atomic because the bands end
// concurrently.
void markBand(MarkRecord& rec) {
  for (int32_t r = rec.firstRow; r < rec.endRow; ++r) (*rec.rowOwner)[r] = rec.index;
  ++*rec.finished;
}

void* markAndReturn(void* arg) {
  markBand(*static_cast<MarkRecord*>(arg));
  return nullptr;
}

void* markAndExit(void* arg) {
  markBand(*static_cast<MarkRecord*>(arg));
  // Ends the thread without returning, so the case also covers threads that leave through
  // pthread_exit.
  pthread_exit(nullptr);
}

}  // namespace

WIN_CASE(BandsRunOnThreadsThatReturnOrExit) {
  for (void* (*start)(void*) : {markAndReturn, markAndExit}) {
    std::vector<int> owner(100, -1);
    std::atomic<int> finished{0};
    runRowThreads<MarkRecord>(RowSplit::Threshold, 6, 100, start, [&](MarkRecord& rec, unsigned) {
      rec.rowOwner = &owner;
      rec.finished = &finished;
    });
    // All six bands must have run before runRowThreads returns.
    CHECK_EQ(finished.load(), 6);
    // Five bands of 16 rows, the last takes rows 80 to 99.
    for (int r = 0; r < 100; ++r) CHECK_EQ(owner[r], r < 80 ? r / 16 : 5);
  }
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
