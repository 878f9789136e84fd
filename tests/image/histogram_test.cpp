/*
 * Tests the Histogram class over bins 0 to 255 and the free functions on count vectors. It covers
 * rank lookup, raising and lowering bins, arithmetic and copies, running sums and peaks, clamping
 * to limits, normalisation and blending. It also covers tail means, position and spread, and empty
 * input. expectFloats requires NaN exactly where the expected element is NaN and a close value
 * everywhere else.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fxHistogram.h"

namespace {

const float kNaN = std::nanf("");

// flushn(v, n, 1) adds n to bin v and flush(v, 1) adds one, giving 7 counts in all.
Histogram sample207() {  // counts 2 at 0, 1 at 3, 4 at 7
  Histogram h;
  h.flushn(0, 2, 1);
  h.flush(3, 1);
  h.flushn(7, 4, 1);
  return h;
}

// The sizes are asserted first, so a shorter result stops the test before it is indexed.
void expectFloats(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-6f) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    if (std::isnan(want[k]))
      EXPECT_TRUE(std::isnan(got[k])) << "element " << k;
    else
      EXPECT_NEAR(got[k], want[k], tol) << "element " << k;
  }
}

TEST(Histogram, ValueOfRank) {
  Histogram h = sample207();
  const struct {
    int rank, value;
  } cases[] = {{0, 0}, {1, 0}, {2, 3}, {3, 7}, {6, 7}, {-5, 0},
               {7, 255}, {1000, 255}};  // no value has a rank at or past the total: last bin
  // Ranks are zero-based over the running counts: ranks 0 and 1 fall in bin 0, 2 in bin 3 and 3 to
  // 6 in bin 7, while negative ranks give bin 0.
  for (auto c : cases) EXPECT_EQ(h.GetValueSN(c.rank), c.value) << "rank " << c.rank;
  Histogram allNegative;
  // Sign -1 lowers bin 0 below zero; with no positive counts, every rank falls to bin 255.
  allNegative.flushn(0, 3, -1);
  EXPECT_EQ(allNegative.GetValueSN(0), 255);
}

TEST(Histogram, RaiseAndLower) {
  const struct {
    int delta, n, sign, want;
  } cases[] = {
      {2, 0, 0, 10}, {-1, 0, 0, 9}, {1, 0, 0, 11},   // flush: only +1 and -1 count
      {0, 3, 0, 10}, {0, 3, -1, 7}, {0, 3, 1, 13},  // flushn: only signs +1 and -1 count
  };
  for (auto c : cases) {
    Histogram h;
    h.flushn(5, 10, 1);
    if (c.n == 0)
      h.flush(5, c.delta);
    else
      h.flushn(5, c.n, c.sign);
    EXPECT_EQ(h.getNth(5), c.want) << c.delta << " " << c.n << " " << c.sign;
    // The neighbouring bin must stay empty in every case.
    EXPECT_EQ(h.getNth(4), 0);
  }
  // Bins outside 0..255 are ignored rather than written.
  Histogram h;
  h.flush(256, 1);
  h.flush(-1, 1);
  h.flushn(300, 4, 1);
  // Reading bin 256 is expected to return 0.
  EXPECT_EQ(h.getNth(256), 0);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(h.getNth(v), 0);
}

TEST(Histogram, ArithmeticAndCopies) {
  Histogram a = sample207();
  Histogram b;
  b.flushn(0, 5, 1);  // more than a holds: a - b goes negative
  b.flushn(255, 1, 1);
  // Bins subtract and add one by one with signed results: bin 0 is 2 - 5 = -3, bin 255 is 0 - 1 =
  // -1, and adding b back restores a.
  Histogram diff = a - b;
  EXPECT_EQ(diff.getNth(0), -3);
  EXPECT_EQ(diff.getNth(255), -1);
  Histogram back = diff + b;
  for (int v = 0; v < 256; ++v) EXPECT_EQ(back.getNth(v), a.getNth(v)) << v;

  // Both copies keep their counts after a.setzero(), so copying and assignment take the bins
  // rather than sharing them.
  Histogram copy(a);
  Histogram assigned;
  assigned = a;
  a.setzero();
  EXPECT_EQ(copy.getNth(7), 4);
  EXPECT_EQ(assigned.getNth(3), 1);
  EXPECT_EQ(a.getNth(7), 0);
}

TEST(HistogramStats, RunningSumsAndPeaks) {
  // Running sums: {3,0,2,5} gives {3,3,5,10}. For floats, a NaN after the first element is passed
  // over by the peak search, but a leading NaN is returned.
  EXPECT_EQ(CalCDFHist(std::vector<int>{3, 0, 2, 5}), (std::vector<int>{3, 3, 5, 10}));
  expectFloats(CalCDFHist(std::vector<float>{0.5f, 0.25f, 1.0f}), {0.5f, 0.75f, 1.75f});
  EXPECT_EQ(GetPeakValHist(std::vector<int>{-4, 7, 2}), 7);
  EXPECT_EQ(GetPeakValHist(std::vector<float>{1.0f, kNaN, 2.0f}), 2.0f);
  EXPECT_TRUE(std::isnan(GetPeakValHist(std::vector<float>{kNaN, 1.0f, 2.0f})));
}

TEST(HistogramStats, ClampWithSquareRootCurve) {
  // Values below or above the limits become the limits; between them the curve is lower + (upper -
  // lower) * sqrt((v - lower) / (upper - lower)). For floats, 0.3 gives 0.1 + 0.4 * sqrt(0.5) =
  // 0.3828427; for ints, 20 gives 5 + 45 * sqrt(1/3) = 30.98, truncated to 30. A NaN float comes
  // out as the lower limit.
  EXPECT_EQ(pdfWTHE(std::vector<int>{3, 5, 20, 50, 60, -1}, 5u, 50u), (std::vector<int>{5, 5, 30, 50, 50, 50}));
  expectFloats(pdfWTHE(std::vector<float>{0.05f, 0.1f, 0.3f, 0.5f, 0.7f, kNaN}, 0.1f, 0.5f),
               {0.1f, 0.1f, 0.3828427f, 0.5f, 0.5f, 0.1f});
  // Equal limits: the int form keeps an element equal to them at the limit; the float form
  // follows IEEE arithmetic (0 / 0).
  EXPECT_EQ(pdfWTHE(std::vector<int>{4, 7, 9}, 7u, 7u), (std::vector<int>{7, 7, 7}));
  EXPECT_TRUE(std::isnan(pdfWTHE(std::vector<float>{0.5f}, 0.5f, 0.5f)[0]));
}

TEST(HistogramStats, Normalisation) {
  // Each count is divided by the sum: {1,3} gives {0.25,0.75}, and an all-zero vector gives 0 / 0
  // = NaN.
  expectFloats(GetNormHist({1, 3}), {0.25f, 0.75f});
  expectFloats(GetNormHist({0, 0}), {kNaN, kNaN});
  expectFloats(GetNormPdf(std::vector<int>{10, 40, 20, 30}), {0.1634615f, 0.4711539f, 0.7115384f, 1.0f});
  expectFloats(GetNormPdf(std::vector<float>{0.1f, 0.4f, 0.2f, 0.3f}), {0.1684886f, 0.4698903f, 0.7081692f, 1.0f});
  // Peak 1 gives an upper limit of 0: the zero counts stay 0 instead of 0 / 0.
  expectFloats(GetNormPdf(std::vector<int>{0, 1, 0}), {kNaN, kNaN, kNaN});
  expectFloats(GetNormPdf(std::vector<int>{0, 5, 0}), {0.0f, 1.0f, 1.0f});
  // The blend is w*a + (1-w)*b, so the first element is 0.25*1 + 0.75*0 = 0.25; the output length
  // follows a.
  expectFloats(CombinePdf({1.0f, 0.0f, 0.5f}, {0.0f, 1.0f, 0.5f}, 0.25f), {0.25f, 0.75f, 0.5f});
  // A shorter b blends the rest of a with 0.
  expectFloats(CombinePdf({1.0f, 1.0f, 1.0f}, {1.0f}, 0.25f), {1.0f, 0.25f, 0.25f});
}

TEST(HistogramStats, TailMeans) {
  // Each walk adds bins from one end until the running count reaches total * fraction, then gives
  // the mean bin index of the bins walked, divided by 4 here. For t = 5, low walks bins 0 to 2:
  // (0*1 + 1*2 + 2*3) / 6 / 4 = 8/24; high walks bins 3 and 2: (3*4 + 2*3) / 7 / 4 = 18/28.
  const struct {
    const char* name;
    std::vector<int> h;
    int total;
    float fraction;
    float low, high;
  } intCases[] = {
      {"t 5", {1, 2, 3, 4}, 10, 0.5f, 8.0f / 24.0f, 18.0f / 28.0f},
      {"t 6 stops at bin 2", {1, 2, 3, 4}, 12, 0.5f, 8.0f / 24.0f, 18.0f / 28.0f},
  };
  for (const auto& c : intCases) {
    float low = -1.0f, high = -1.0f;
    GetLowHighVal(c.h, &low, &high, c.total, c.fraction);
    EXPECT_NEAR(low, c.low, 1e-6f) << c.name;
    EXPECT_NEAR(high, c.high, 1e-6f) << c.name;
  }
  // t = 0 stops both walks at their first bin; empty ones give 0 / 0.
  float low = -1.0f, high = -1.0f;
  GetLowHighVal(std::vector<int>(256, 0), &low, &high, 10, 0.0f);
  EXPECT_TRUE(std::isnan(low));
  EXPECT_TRUE(std::isnan(high));

  // The float form takes the threshold itself, with no total or fraction, and the sum must pass it
  // rather than reach it.
  GetLowHighVal(std::vector<float>{1, 2, 3, 4}, &low, &high, 6.0f);
  EXPECT_NEAR(low, 0.5f, 1e-6f);  // must pass 6: stops at bin 3
  EXPECT_NEAR(high, 18.0f / 28.0f, 1e-6f);

  // Thresholds never reached leave the caller's values.
  low = high = -1.0f;
  // The int threshold 100 * 0.5 = 50 is above the total of 10, and the float threshold of 10 is
  // never passed because the sum only reaches 10.
  GetLowHighVal(std::vector<int>{1, 2, 3, 4}, &low, &high, 100, 0.5f);
  GetLowHighVal(std::vector<float>{1, 2, 3, 4}, &low, &high, 10.0f);
  EXPECT_EQ(low, -1.0f);
  EXPECT_EQ(high, -1.0f);
}

TEST(HistogramStats, PositionAndSpread) {
  // Gives the bin where the running sum first gets to total * fraction, over size - 1: t = 5 is
  // met at bin 2, giving 2/3. When it is never met, as with 1.5 or an empty vector, the fraction
  // itself is returned.
  EXPECT_FLOAT_EQ(GetValAtPrecent({1, 2, 3, 4}, 10, 0.5f), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(GetValAtPrecent({1, 2, 3, 4}, 10, 1.5f), 1.5f);
  EXPECT_FLOAT_EQ(GetValAtPrecent({}, 10, 0.5f), 0.5f);

  // Positions are bin indices over size - 1: {1,2,3,4} has mean index 2 and standard deviation 1,
  // giving 2/3 and 1/3; an empty vector gives NaN for both.
  const struct {
    std::vector<int> h;
    float mean, deviation;
  } cases[] = {{{1, 2, 3, 4}, 0.6666667f, 0.3333333f}, {{5, 0, 0, 0, 5}, 0.5f, 0.5f}, {{}, kNaN, kNaN}};
  for (const auto& c : cases) {
    float mean = 0, dev = 0;
    getMeanVar(c.h, &mean, &dev);
    expectFloats({mean, dev}, {c.mean, c.deviation});
  }
}

TEST(HistogramStats, EmptyVectors) {
  const std::vector<int> noInts;
  const std::vector<float> noFloats;
  // Empty inputs give empty vectors and zero peaks, and leave the caller's low and high values
  // unchanged.
  EXPECT_TRUE(CalCDFHist(noInts).empty());
  EXPECT_TRUE(CalCDFHist(noFloats).empty());
  EXPECT_EQ(GetPeakValHist(noInts), 0);
  EXPECT_EQ(GetPeakValHist(noFloats), 0.0f);
  EXPECT_TRUE(pdfWTHE(noInts, 1u, 2u).empty());
  EXPECT_TRUE(GetNormHist(noInts).empty());
  EXPECT_TRUE(GetNormPdf(noInts).empty());
  EXPECT_TRUE(GetNormPdf(noFloats).empty());
  EXPECT_TRUE(CombinePdf({}, {1.0f}, 0.5f).empty());
  float low = 3.0f, high = 4.0f;
  GetLowHighVal(noInts, &low, &high, 10, 0.5f);
  GetLowHighVal(noFloats, &low, &high, 0.0f);
  EXPECT_EQ(low, 3.0f);
  EXPECT_EQ(high, 4.0f);
}

}  // namespace
