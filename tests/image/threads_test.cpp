/*
 * Tests the row-splitting helpers: rowBand layouts and splitsRows decisions for the Threshold and
 * Even rules. It also tests runRowThreads itself, through a counting thread-create hook that can
 * refuse one start. Each started thread writes its index into the rows of its band, so the
 * returned owner vector shows which bands ran. The finished counter shows that all started threads
 * were joined before run returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "fxThreads.h"

namespace {

struct BandCase {
  RowSplit rule;
  unsigned n;
  int32_t height;
  std::vector<std::pair<int32_t, int32_t>> bands;
};

std::vector<std::pair<int32_t, int32_t>> uniformBands(int32_t size, unsigned count) {
  std::vector<std::pair<int32_t, int32_t>> bands;
  for (unsigned i = 0; i < count; ++i) bands.emplace_back(i * size, (i + 1) * size);
  return bands;
}

TEST(RowThreads, BandLayouts) {
  std::vector<std::pair<int32_t, int32_t>> sixOf100 = uniformBands(16, 5);
  sixOf100.emplace_back(80, 100);
  std::vector<std::pair<int32_t, int32_t>> sixtyFourOf40(63, {0, 0});
  sixtyFourOf40.emplace_back(0, 40);
  // Threshold gives each band height / n rows and the last band the rest up to height. For
  // example, 100 rows over 6 bands give 16 rows each plus a last band of 80..100. For 40 rows over
  // 64, the size is 0, so there are 63 empty bands and a last band of all 40. Even gives
  // ceil(height / n) rows, clamped to height: 10 rows over 8 give bands of 2 and then three empty
  // bands at 10.
  const BandCase cases[] = {
      {RowSplit::Threshold, 8, 1080, uniformBands(135, 8)},
      {RowSplit::Threshold, 6, 100, sixOf100},
      {RowSplit::Threshold, 64, 40, sixtyFourOf40},
      {RowSplit::Threshold, 8, 40, uniformBands(5, 8)},
      {RowSplit::Even, 8, 10, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 10}, {10, 10}, {10, 10}}},
      {RowSplit::Even, 3, 2, {{0, 1}, {1, 2}, {2, 2}}},
      {RowSplit::Even, 4, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const BandCase& c : cases) {
    ASSERT_EQ(c.bands.size(), c.n);
    for (unsigned i = 0; i < c.n; ++i) {
      RowBand b = rowBand(c.rule, i, c.n, c.height);
      EXPECT_EQ(std::make_pair(b.firstRow, b.endRow), c.bands[i])
          << "rule " << static_cast<int>(c.rule) << " n " << c.n << " height " << c.height << " band " << i;
    }
  }
}

// Threshold threads only from 40 rows up, Even threads at any height, and neither threads with
// fewer than 2 threads.
TEST(RowThreads, ThreadingDecision) {
  const struct {
    RowSplit rule;
    unsigned n;
    int32_t height;
    bool threads;
  } cases[] = {
      {RowSplit::Threshold, 8, 39, false}, {RowSplit::Threshold, 64, 39, false},
      {RowSplit::Threshold, 8, 40, true},  {RowSplit::Threshold, 2, 1080, true},
      {RowSplit::Threshold, 1, 1080, false}, {RowSplit::Threshold, 0, 1080, false},
      {RowSplit::Even, 8, 1, true},        {RowSplit::Even, 2, 10, true},
      {RowSplit::Even, 1, 1080, false},    {RowSplit::Even, 0, 1080, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splitsRows(c.rule, c.n, c.height), c.threads)
        << "rule " << static_cast<int>(c.rule) << " n " << c.n << " height " << c.height;
}

// Counts thread starts and refuses the one numbered failAt (1-based; 0 never fails).
std::atomic<int> createCalls{0};
int failAt = 0;

int countingCreate(pthread_t* handle, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  if (++createCalls == failAt) return EAGAIN;
  return pthread_create(handle, attr, start, arg);
}

struct MarkRecord {
  int32_t index;
  int32_t firstRow;
  int32_t endRow;
  unsigned filledAs;
  std::vector<int>* rowOwner;
  std::atomic<int>* finished;
};

void* markRows(void* arg) {
  auto* rec = static_cast<MarkRecord*>(arg);
  for (int32_t r = rec->firstRow; r < rec->endRow; ++r) (*rec->rowOwner)[r] = rec->index;
  // If the callback's index and the record's own index differ, row 0 is marked −2, which fails the
  // owner comparison.
  if (rec->filledAs != static_cast<unsigned>(rec->index)) (*rec->rowOwner)[0] = -2;
  ++*rec->finished;
  return nullptr;
}

class RowThreadsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    createCalls = 0;
    failAt = 0;
    setThreadCreateForTesting(countingCreate);
  }
  void TearDown() override { setThreadCreateForTesting(nullptr); }

  // Runs markRows and returns which thread wrote each row (-1: none).
  std::vector<int> run(RowSplit rule, unsigned n, int32_t height) {
    std::vector<int> owner(height, -1);
    // The callback fills only the test's fields; index, firstRow and endRow come from
    // runRowThreads.
    runRowThreads<MarkRecord>(rule, n, height, markRows, [&](MarkRecord& rec, unsigned i) {
      rec.filledAs = i;
      rec.rowOwner = &owner;
      rec.finished = &finished;
    });
    return owner;
  }

  std::atomic<int> finished{0};
};

TEST_F(RowThreadsRun, EveryThreadStartedAndJoined) {
  std::vector<int> owner = run(RowSplit::Threshold, 64, 40);
  EXPECT_EQ(createCalls, 64);
  EXPECT_EQ(finished, 64);
  EXPECT_EQ(owner, std::vector<int>(40, 63));

  createCalls = 0;
  finished = 0;
  owner = run(RowSplit::Even, 3, 2);
  EXPECT_EQ(createCalls, 3);
  EXPECT_EQ(finished, 3);
  EXPECT_EQ(owner, (std::vector<int>{0, 1}));
}

TEST_F(RowThreadsRun, FailedStartLeavesLaterBandsUntouched) {
  // Starts 1 and 2 succeed and start 3 is refused. With 10-row bands over 80 rows, only rows 0–19
  // are written, and no further start is tried.
  failAt = 3;
  std::vector<int> owner = run(RowSplit::Threshold, 8, 80);
  EXPECT_EQ(createCalls, 3);
  EXPECT_EQ(finished, 2);
  for (int r = 0; r < 80; ++r) EXPECT_EQ(owner[r], r < 10 ? 0 : r < 20 ? 1 : -1) << "row " << r;
}

}  // namespace
