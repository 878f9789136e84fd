// GPU choice by memory figure and the content size that follows from it.
#pragma once

#include <functional>
#include <vector>

// What the choice needs to know of one GPU index.
struct GpuFacts {
  int index = -1;
  int type = -1;    // ncnn's device type: 0 discrete, 1 integrated, 2 virtual, 3 CPU
  int figure = 0;   // memory figure in MB; 0 when the index has no device
};

enum class GpuRule {
  MacOS,    // early choice of a default GPU above 6999 MB; every type scanned
  Windows,  // no early choice; only discrete GPUs scanned
};

#ifdef _WIN32
constexpr GpuRule kBuildGpuRule = GpuRule::Windows;
#else
constexpr GpuRule kBuildGpuRule = GpuRule::MacOS;
#endif

constexpr int kGpuEarlyChoiceAbove = 6999;
constexpr int kGpuMinFigure = 500;

// Chooses among gpuCount indices with ncnn's default index as the first candidate.
// probe(i) is asked only for the indices the rule examines. Returns the chosen
// index, or -1 when no GPU reaches the 500 MB floor.
int chooseGpu(int gpuCount, int defaultIndex, GpuRule rule,
              const std::function<GpuFacts(int)>& probe);

// The same over a list; an index missing from the list has no device.
int chooseGpu(const std::vector<GpuFacts>& gpus, int defaultIndex, GpuRule rule);

// Edge of the square to which Style Transfer content is resized: 1088 from
// 6001 MB on, else 720.
int contentEdgeForFigure(int figure);
