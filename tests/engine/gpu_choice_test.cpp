/*
 * Tests GPU selection against a table of device lists, each checked under both the macOS and
 * Windows rules. Callback tests record which indices are probed. The final test covers the mapping
 * from a device figure to a content edge. The table rows pin the thresholds: a figure of 500 is
 * the lowest accepted, and on macOS a default reporting 7000 is taken without comparison.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "GpuChoice.h"
#include "StyleNet.h"

// These build-time checks fail if StyleNet becomes copyable or gains virtual functions.
static_assert(!std::is_copy_constructible<StyleNet>::value, "the engine is not copied");
static_assert(!std::is_polymorphic<StyleNet>::value, "the engine has no virtual operations");

namespace {

// Type codes passed as the second GpuFacts field. No row uses type 2.
constexpr int kDiscrete = 0;
constexpr int kIntegrated = 1;
constexpr int kCpu = 3;

// In each row, -1 as an expected choice means no GPU is chosen. A default index of -1 means there
// is no default.
struct ChoiceCase {
  const char* name;
  std::vector<GpuFacts> gpus;
  int defaultIndex;
  int macChoice;
  int windowsChoice;
};

TEST(GpuChoice, RuleTable) {
  const std::vector<ChoiceCase> cases = {
      {"no device", {}, -1, -1, -1},
      {"default without device, no other", {{0, kDiscrete, 0}}, 0, -1, -1},
      {"default 7000 chosen early on macOS", {{0, kDiscrete, 7000}, {1, kDiscrete, 9000}}, 0, 0, 1},
      {"default 6999 is compared", {{0, kDiscrete, 6999}, {1, kDiscrete, 9000}}, 0, 1, 1},
      {"equal figures keep the default", {{0, kDiscrete, 4000}, {1, kDiscrete, 4000}}, 1, 1, 1},
      {"equal figures keep the lower index",
       {{0, kIntegrated, 100}, {1, kDiscrete, 3000}, {2, kDiscrete, 3000}}, 0, 1, 1},
      {"figure 500 accepted", {{0, kCpu, 500}}, 0, 0, 0},
      {"figure 499 refused", {{0, kCpu, 499}}, 0, -1, -1},
      {"integrated never scanned on Windows",
       {{0, kDiscrete, 2000}, {1, kIntegrated, 8000}}, 0, 1, 0},
      {"default measured whatever its type on Windows",
       {{0, kIntegrated, 3000}, {1, kDiscrete, 2000}}, 0, 0, 0},
      {"negative default, scan finds one", {{0, kCpu, 600}, {1, kCpu, 900}}, -1, 1, -1},
      {"negative default, discrete on Windows", {{0, kDiscrete, 600}, {1, kCpu, 900}}, -1, 1, 0},
      {"larger than default replaces", {{0, kDiscrete, 800}, {1, kDiscrete, 801}}, 0, 1, 1},
  };
  // Streaming the row name identifies which row failed.
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(chooseGpu(c.gpus, c.defaultIndex, GpuRule::MacOS), c.macChoice) << c.name;
    EXPECT_EQ(chooseGpu(c.gpus, c.defaultIndex, GpuRule::Windows), c.windowsChoice) << c.name;
  }
}

TEST(GpuChoice, EarlyChoiceExaminesNoOtherGpu) {
  std::vector<int> probed;
  // Default 1 reports 7000, so macOS picks it at once. The other GPUs report 20000 but are never
  // probed.
  const int chosen = chooseGpu(3, 1, GpuRule::MacOS, [&probed](int i) {
    probed.push_back(i);
    return GpuFacts{i, kDiscrete, i == 1 ? 7000 : 20000};
  });
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(probed, std::vector<int>{1});
}

TEST(GpuChoice, ScanSkipsTheDefaultAndRunsInOrder) {
  std::vector<int> probed;
  // The default is probed first, then the remaining indices in ascending order: 2, 0, 1, 3.
  chooseGpu(4, 2, GpuRule::MacOS, [&probed](int i) {
    probed.push_back(i);
    return GpuFacts{i, kDiscrete, 1000};
  });
  EXPECT_EQ(probed, (std::vector<int>{2, 0, 1, 3}));
}

// Figures above 6000 give 1088. Figures of 6000 and below give 720.
TEST(GpuChoice, ContentEdge) {
  EXPECT_EQ(contentEdgeForFigure(6001), 1088);
  EXPECT_EQ(contentEdgeForFigure(6000), 720);
  EXPECT_EQ(contentEdgeForFigure(500), 720);
  EXPECT_EQ(contentEdgeForFigure(30000), 1088);
}

}  // namespace
