/*
 * Picks a GPU index by memory figure, starting from the default index and scanning the other
 * indices through the probe, then maps the chosen figure to a content edge; the list overload
 * wraps a vector in a probe.
 */
#include "GpuChoice.h"

namespace {

// Rounds up to a multiple of step: alignUp(1080, 16) gives 1088, while alignUp(720, 16) stays 720.
int alignUp(int value, int step) { return (value + step - 1) / step * step; }

}  // namespace

int chooseGpu(int gpuCount, int defaultIndex, GpuRule rule,
              const std::function<GpuFacts(int)>& probe) {
  int chosen = defaultIndex;
  int best = 0;
  if (defaultIndex >= 0) best = probe(defaultIndex).figure;

  if (rule == GpuRule::MacOS && best > kGpuEarlyChoiceAbove) return chosen;

  for (int i = 0; i < gpuCount; ++i) {
    if (i == defaultIndex) continue;
    const GpuFacts facts = probe(i);
    if (rule == GpuRule::Windows && facts.type != 0) continue;
    if (facts.figure > best) {
      best = facts.figure;
      chosen = i;
    }
  }
  // Only a strictly larger figure replaces the candidate, so on a tie the earlier index wins; a
  // lone 400 MB GPU gives -1.
  return best < kGpuMinFigure ? -1 : chosen;
}

int chooseGpu(const std::vector<GpuFacts>& gpus, int defaultIndex, GpuRule rule) {
  int count = 0;
  for (const GpuFacts& g : gpus) count = g.index + 1 > count ? g.index + 1 : count;
  return chooseGpu(count, defaultIndex, rule, [&gpus](int index) {
    for (const GpuFacts& g : gpus)
      if (g.index == index) return g;
    return GpuFacts{index, -1, 0};
  });
}

int contentEdgeForFigure(int figure) {
  if (figure >= 6001) return alignUp(static_cast<int>(720 * 1.5), 16);
  return alignUp(720, 16);
}
