/*
 * Counts 8-bit values in a 256-bin Histogram whose sums, differences and updates wrap in 32 bits,
 * and derives statistics from histograms held in vectors. GetNormPdf chains the helpers: it takes
 * the peak, clamps with pdfWTHE's square-root curve, forms running sums with CalCDFHist, then
 * divides each sum by the last. walkTail serves both GetLowHighVal forms. Bin positions come out
 * normalised, as k / n for the tails and k / (n - 1) for GetValAtPrecent and getMeanVar.
 */
#include "fxHistogram.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool isBin(int v) { return v >= 0 && v < 256; }

// 32-bit sum that wraps instead of overflowing.
int32_t wrappingAdd(int32_t a, int32_t b) {
  // Unsigned addition wraps by definition, so counts that overflow avoid signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Float truncated toward zero to a 32-bit int, wrapping beyond the range; NaN gives fallback.
int32_t truncToInt(float x, int32_t fallback) {
  if (std::isnan(x)) return fallback;
  // The int64 cast is undefined beyond its range, so those values give 0. Example: 3.9e9 becomes
  // 3900000000 and wraps to -394967296, while -2.7 becomes -2.
  if (std::fabs(x) >= 9.2e18f) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x)));
}

// Tail size: total x fraction truncated toward zero.
int64_t tailCount(int total, float fraction) {
  const float t = static_cast<float>(total) * fraction;
  if (std::isnan(t)) return 0;
  // Example: a total of 1000 with fraction 0.05 gives 50.
  if (std::fabs(t) >= 9.2e18f) return t > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

}  // namespace

Histogram::Histogram() { setzero(); }

Histogram::Histogram(Histogram const& other) { std::memcpy(bins, other.bins, sizeof(bins)); }

Histogram& Histogram::operator=(Histogram& other) {
  std::memcpy(bins, other.bins, sizeof(bins));
  return *this;
}

Histogram Histogram::operator+(Histogram const& other) {
  Histogram sum;
  for (int v = 0; v < 256; ++v) sum.bins[v] = wrappingAdd(bins[v], other.bins[v]);
  return sum;
}

Histogram Histogram::operator-(Histogram const& other) {
  Histogram diff;
  for (int v = 0; v < 256; ++v)
    diff.bins[v] = static_cast<int32_t>(static_cast<uint32_t>(bins[v]) - static_cast<uint32_t>(other.bins[v]));
  return diff;
}

void Histogram::setzero() { std::memset(bins, 0, sizeof(bins)); }

int Histogram::GetValueSN(int rank) {
  int64_t s = bins[0];
  int v = 0;
  // The running sum is 64-bit, so it cannot overflow over 256 bins. Example: with bins 2 and 3,
  // rank 1 gives 0, and rank 4 gives 1 (2 is not above 4, then 5 is).
  while (s <= rank) {
    if (v == 255) return 255;
    ++v;
    s += bins[v];
  }
  return v;
}

void Histogram::flush(int v, int delta) {
  if (isBin(v) && (delta == 1 || delta == -1)) bins[v] = wrappingAdd(bins[v], delta);
}

void Histogram::flushn(int v, int n, int sign) {
  if (!isBin(v)) return;
  if (sign == 1) bins[v] = wrappingAdd(bins[v], n);
  if (sign == -1) bins[v] = static_cast<int32_t>(static_cast<uint32_t>(bins[v]) - static_cast<uint32_t>(n));
}

int Histogram::getNth(int v) const { return isBin(v) ? bins[v] : 0; }

std::vector<int> CalCDFHist(const std::vector<int>& hist) {
  std::vector<int> cdf(hist.size());
  int32_t sum = 0;
  // Each running sum wraps in 32 bits, like the Histogram operators.
  for (size_t k = 0; k < hist.size(); ++k) cdf[k] = sum = wrappingAdd(sum, hist[k]);
  return cdf;
}

std::vector<float> CalCDFHist(const std::vector<float>& hist) {
  std::vector<float> cdf(hist.size());
  float sum = 0.0f;
  for (size_t k = 0; k < hist.size(); ++k) cdf[k] = sum = (k == 0 ? hist[0] : sum + hist[k]);
  return cdf;
}

namespace {
// Starts from element 0; a later element replaces the peak only when it is greater.
template <class T>
T peakOf(const std::vector<T>& hist) {
  if (hist.empty()) return T(0);
  T peak = hist[0];
  for (T v : hist)
    if (v > peak) peak = v;
  return peak;
}
}  // namespace

int GetPeakValHist(const std::vector<int>& hist) { return peakOf(hist); }

float GetPeakValHist(const std::vector<float>& hist) { return peakOf(hist); }

std::vector<float> pdfWTHE(const std::vector<float>& pdf, float lower, float upper) {
  const float d = upper - lower;
  std::vector<float> out(pdf.size());
  for (size_t k = 0; k < pdf.size(); ++k) {
    const float v = pdf[k];
    // Example: lower 0, upper 10 and v 2.5 give sqrt(0.25) x 10 = 5. NaN fails every comparison
    // above and so goes to lower.
    if (v > upper)
      out[k] = upper;
    else if (v < lower || std::isnan(v))
      out[k] = lower;
    else
      out[k] = std::sqrt((v - lower) / d) * d + lower;
  }
  return out;
}

std::vector<int> pdfWTHE(const std::vector<int>& hist, uint32_t lower, uint32_t upper) {
  const float d = static_cast<float>(upper - lower);
  const float lo = static_cast<float>(lower);
  std::vector<int> out(hist.size());
  for (size_t k = 0; k < hist.size(); ++k) {
    const uint32_t v = static_cast<uint32_t>(hist[k]);
    // Counts are compared as unsigned, so a negative count exceeds upper and is set to upper.
    if (v > upper)
      out[k] = static_cast<int32_t>(upper);
    else if (v < lower)
      out[k] = static_cast<int32_t>(lower);
    else  // equal limits meet 0 / 0 here: the element stays at the limit
      out[k] = truncToInt(std::sqrt(static_cast<float>(v - lower) / d) * d + lo, static_cast<int32_t>(lower));
  }
  return out;
}

std::vector<float> GetNormHist(const std::vector<int>& hist) {
  int64_t total = 0;
  for (int v : hist) total += v;
  std::vector<float> out(hist.size());
  for (size_t k = 0; k < hist.size(); ++k) out[k] = static_cast<float>(hist[k]) / static_cast<float>(total);
  return out;
}

namespace {
// Each running sum divided by the last.
template <class T>
std::vector<float> shareOfTotal(const std::vector<T>& cdf) {
  std::vector<float> out(cdf.size());
  if (cdf.empty()) return out;
  const float last = static_cast<float>(cdf.back());
  // Example: running sums 2, 5, 10 give 0.2, 0.5, 1.
  for (size_t k = 0; k < cdf.size(); ++k) out[k] = static_cast<float>(cdf[k]) / last;
  return out;
}
}  // namespace

std::vector<float> GetNormPdf(const std::vector<float>& pdf) {
  // Example: a peak of 0.5 gives an upper limit of 0.4, and 0.1 becomes sqrt(0.25) x 0.4 = 0.2.
  const float upper = GetPeakValHist(pdf) * 0.8f;
  return shareOfTotal(CalCDFHist(pdfWTHE(pdf, 0.0f, upper)));
}

std::vector<float> GetNormPdf(const std::vector<int>& hist) {
  const uint32_t u = static_cast<uint32_t>(truncToInt(static_cast<float>(GetPeakValHist(hist)) * 0.8f, 0));
  const float uf = static_cast<float>(u);
  std::vector<int> clamped(hist.size());
  for (size_t k = 0; k < hist.size(); ++k) {
    // Example: a peak count of 100 gives a limit of 80, and a count of 20 becomes sqrt(0.25) x 80
    // = 40. Negative counts compare as large unsigned values and are set to the limit.
    if (static_cast<uint32_t>(hist[k]) > u)
      clamped[k] = static_cast<int32_t>(u);
    else  // an upper limit of 0 meets 0 / 0 for a count of 0: the count stays 0
      clamped[k] = truncToInt(std::sqrt(static_cast<float>(hist[k]) / uf) * uf + 0.0f, 0);
  }
  return shareOfTotal(CalCDFHist(clamped));
}

std::vector<float> CombinePdf(std::vector<float> a, std::vector<float> b, float weight) {
  // Example: weight 0.25 gives a x 0.25 + b x 0.75.
  const float v = 1.0f - weight;
  std::vector<float> out(a.size());
  // Elements of a beyond the end of b are blended with 0.
  for (size_t k = 0; k < a.size(); ++k) out[k] = a[k] * weight + (k < b.size() ? b[k] : 0.0f) * v;
  return out;
}

namespace {
// Walks the bins from 0 up (low tail) or from n - 1 down to 1 (high tail), accumulating the
// count s and the weighted sum m of k x count; at the first bin where reached(s) holds,
// writes m / (s x n) through out.
template <class Acc, class T, class Reached>
void walkTail(const std::vector<T>& hist, bool high, Reached reached, float* out) {
  const int64_t n = static_cast<int64_t>(hist.size());
  Acc s = 0, m = 0;
  // The high walk stops at bin 1 and never counts bin 0. For integer counts, Acc is 64-bit, so s
  // and m do not wrap.
  for (int64_t i = 0; i < (high ? n - 1 : n); ++i) {
    const int64_t k = high ? n - 1 - i : i;
    s = s + hist[k];
    m = static_cast<Acc>(k) * hist[k] + m;
    if (reached(s)) {
      *out = static_cast<float>(m) / static_cast<float>(s * static_cast<Acc>(n));
      return;
    }
  }
}
}  // namespace

void GetLowHighVal(std::vector<float> hist, float* low, float* high, float threshold) {
  // The float form needs the running sum strictly above the threshold, while the integer form
  // needs it only to reach t.
  auto passed = [threshold](float s) { return s > threshold; };
  walkTail<float>(hist, false, passed, low);
  walkTail<float>(hist, true, passed, high);
}

void GetLowHighVal(std::vector<int> hist, float* low, float* high, int total, float fraction) {
  const int64_t t = tailCount(total, fraction);
  auto reached = [t](int64_t s) { return s >= t; };
  // Example: hist 5, 3, 2 with total 10 and fraction 0.5 gives t = 5. The low walk reaches it at
  // bin 0, giving 0 / (5 x 3) = 0. The high walk sums bins 2 and 1 to 5 with m = 7, giving 7 / 15,
  // about 0.467.
  walkTail<int64_t>(hist, false, reached, low);
  walkTail<int64_t>(hist, true, reached, high);
}

float GetValAtPrecent(std::vector<int> hist, int total, float fraction) {
  const int64_t t = tailCount(total, fraction);
  const int64_t n = static_cast<int64_t>(hist.size());
  int64_t sum = 0;
  for (int64_t k = 0; k < n; ++k) {
    sum += hist[k];
    // Example: hist 5, 3, 2 with total 10 and fraction 0.6 gives t = 6, reached at bin 1, so the
    // result is 1 / 2 = 0.5.
    if (sum >= t) return static_cast<float>(k) / static_cast<float>(n - 1);
  }
  return fraction;
}

void getMeanVar(std::vector<int> hist, float* mean, float* deviation) {
  if (hist.empty()) {
    *mean = *deviation = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  const int64_t n = static_cast<int64_t>(hist.size());
  int64_t m = 0, s = 0;
  for (int64_t k = 0; k < n; ++k) {
    m += k * hist[k];
    s += hist[k];
  }
  // The weighted sum stays exact in 64 bits until this single float division. Example: hist 1, 0,
  // 1 gives m = 2 and s = 2, so the mean is 2 / (2 x 2) = 0.5.
  const float mu = static_cast<float>(m) / static_cast<float>(s * (n - 1));
  const float d = static_cast<float>(n) - 1.0f;
  float var = 0.0f;
  for (int64_t k = 0; k < n; ++k) {
    const float g = static_cast<float>(k) / d - mu;
    var = (static_cast<float>(hist[k]) * g) * g + var;
  }
  // Divides by the total count, not by count - 1. For hist 1, 0, 1 the variance is (0.25 + 0.25) /
  // 2 = 0.25, so the deviation is 0.5.
  var = var / static_cast<float>(s);
  *mean = mu;
  *deviation = std::sqrt(var);
}
