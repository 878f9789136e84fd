// 256-bin histogram of 8-bit values, and statistics on histograms and distributions
// held in vectors of any length.
#pragma once

#include <cstdint>
#include <vector>

class Histogram {
 public:
  int32_t bins[256];

  Histogram();
  Histogram(Histogram const& other);
  Histogram& operator=(Histogram& other);
  Histogram operator+(Histogram const& other);
  Histogram operator-(Histogram const& other);

  void setzero();
  // Smallest v whose running count bins[0] + ... + bins[v] exceeds rank; 255 when no bin does.
  int GetValueSN(int rank);
  // delta +1 or -1 adds delta to count v; other deltas change nothing.
  void flush(int v, int delta);
  // sign -1 subtracts n from count v, sign +1 adds n; other signs change nothing.
  void flushn(int v, int n, int sign);
  int getNth(int v) const;
};

// Running sums.
std::vector<int> CalCDFHist(const std::vector<int>& hist);
std::vector<float> CalCDFHist(const std::vector<float>& hist);

// Largest element (0 for an empty vector); the float form keeps a NaN first element.
int GetPeakValHist(const std::vector<int>& hist);
float GetPeakValHist(const std::vector<float>& hist);

// Clamps each element to [lower, upper] with a square-root curve in between.
std::vector<float> pdfWTHE(const std::vector<float>& pdf, float lower, float upper);
std::vector<int> pdfWTHE(const std::vector<int>& hist, uint32_t lower, uint32_t upper);

// Counts divided by their total.
std::vector<float> GetNormHist(const std::vector<int>& hist);

// Normalised running sum of the distribution clamped below 0.8 x its peak.
std::vector<float> GetNormPdf(const std::vector<float>& pdf);
std::vector<float> GetNormPdf(const std::vector<int>& hist);

// a x weight + b x (1 - weight), element by element, over the length of a.
std::vector<float> CombinePdf(std::vector<float> a, std::vector<float> b, float weight);

// Mean bin index / n of the low tail (from bin 0 up) and of the high tail (from bin n - 1
// down to 1). A walk that never reaches its threshold leaves its output as it was.
void GetLowHighVal(std::vector<float> hist, float* low, float* high, float threshold);
void GetLowHighVal(std::vector<int> hist, float* low, float* high, int total, float fraction);

// Normalised position k / (n - 1) of the first bin where the running count reaches
// total x fraction; the fraction itself when none does.
float GetValAtPrecent(std::vector<int> hist, int total, float fraction);

// Count-weighted mean and standard deviation of the normalised bin position.
void getMeanVar(std::vector<int> hist, float* mean, float* deviation);
