// SSE2 kernels of the pixel-format conversions, four pixels a step; the same arithmetic
// as the per-sample rules, so the results are identical bit for bit. Each returns the
// number of pixels it converted (a multiple of 4); the caller converts the rest.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sse2 {

// Source and destination are fetched ahead by software: the hardware prefetchers alone
// leave the frame-sized streams waiting on memory.
constexpr int kPrefetchBytes = 2048;
inline void prefetch(const unsigned char* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchBytes, _MM_HINT_T0);
}

// (a[l0], a[l1], b[l2], b[l3]); the lanes are template arguments so that the mask is an
// immediate in unoptimised builds too.
template <int l0, int l1, int l2, int l3>
inline __m128 shuffle(__m128 a, __m128 b) {
  constexpr int mask = l0 | l1 << 2 | l2 << 4 | l3 << 6;
  return _mm_shuffle_ps(a, b, mask);
}

// Eight unsigned 16-bit values as two float vectors times scale.
inline void widen(__m128i words, __m128 scale, __m128 v[2]) {
  const __m128i zero = _mm_setzero_si128();
  v[0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), scale);
  v[1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)), scale);
}

// Four pixels of 4 samples, one float vector a pixel (integer samples times scale).
inline void loadPixels(const uint8_t* p, __m128 scale, __m128 v[4]) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  widen(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), scale, v);
  widen(_mm_unpackhi_epi8(bytes, _mm_setzero_si128()), scale, v + 2);
}
inline void loadPixels(const uint16_t* p, __m128 scale, __m128 v[4]) {
  widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), scale, v);
  widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), scale, v + 2);
}
inline void loadPixels(const float* p, __m128, __m128 v[4]) {
  for (int i = 0; i < 4; ++i) v[i] = _mm_loadu_ps(p + 4 * i);
}

// Four-sample pixels to float RGB; scale is 1/255 or 1/32767 for integer samples.
template <class From>
int32_t forwardRow(const unsigned char* s, unsigned char* d, int32_t width, float scale) {
  using S = typename From::Sample;
  constexpr int r = From::r, g = From::g, b = From::b;
  const __m128 k = _mm_set1_ps(scale);
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const unsigned char* p = s + size_t(x) * 4 * sizeof(S);
    unsigned char* q = d + size_t(x) * 12;
    prefetch(p);
    prefetch(q);
    __m128 v[4];
    loadPixels(reinterpret_cast<const S*>(p), k, v);
    float* f = reinterpret_cast<float*>(q);
    // (R0 G0 B0 R1) (G1 B1 R2 G2) (B2 R3 G3 B3)
    const __m128 b0r1 = shuffle<b, b, r, r>(v[0], v[1]);
    const __m128 b2r3 = shuffle<b, b, r, r>(v[2], v[3]);
    _mm_storeu_ps(f, shuffle<r, g, 0, 2>(v[0], b0r1));
    _mm_storeu_ps(f + 4, shuffle<g, b, r, g>(v[1], v[2]));
    _mm_storeu_ps(f + 8, shuffle<0, 2, g, b>(b2r3, v[3]));
  }
  return x;
}

// Four float RGB pixels as vectors with R, G, B in the lanes r, g, b of the To layout.
template <class To>
inline void loadRgb(const float* p, __m128 v[4]) {
  const __m128 in0 = _mm_loadu_ps(p), in1 = _mm_loadu_ps(p + 4), in2 = _mm_loadu_ps(p + 8);
  // Canonical (R G B x) a pixel.
  const __m128 c0 = in0;
  const __m128 c1 = shuffle<0, 2, 1, 1>(shuffle<3, 3, 0, 0>(in0, in1), in1);
  const __m128 c2 = shuffle<2, 3, 0, 0>(in1, in2);
  const __m128 c3 = shuffle<1, 2, 3, 3>(in2, in2);
  // Lane j of the To pixel takes canonical lane 0, 1 or 2 for R, G, B; alpha's lane is filler.
  constexpr int lane[4] = {To::r == 0 ? 0 : To::g == 0 ? 1 : To::b == 0 ? 2 : 3,
                           To::r == 1 ? 0 : To::g == 1 ? 1 : To::b == 1 ? 2 : 3,
                           To::r == 2 ? 0 : To::g == 2 ? 1 : To::b == 2 ? 2 : 3,
                           To::r == 3 ? 0 : To::g == 3 ? 1 : To::b == 3 ? 2 : 3};
  v[0] = shuffle<lane[0], lane[1], lane[2], lane[3]>(c0, c0);
  v[1] = shuffle<lane[0], lane[1], lane[2], lane[3]>(c1, c1);
  v[2] = shuffle<lane[0], lane[1], lane[2], lane[3]>(c2, c2);
  v[3] = shuffle<lane[0], lane[1], lane[2], lane[3]>(c3, c3);
}

// v * full clamped to [0, full] (NaN gives 0: maxps returns its second operand) and truncated.
inline __m128i toInt(__m128 v, __m128 full) {
  const __m128 t = _mm_mul_ps(v, full);
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), full));
}

// 32-bit lane i of v.
template <int i>
inline uint32_t lane32(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4 * i)));
}
template <class T>
inline void put(unsigned char* q, T v) {
  std::memcpy(q, &v, sizeof v);
}

// The colour samples of one pixel, alpha (first or last sample) left as it is.
// 8-bit: the pixel's four samples packed in px.
template <class To>
inline void storeColours(unsigned char* q, uint32_t px) {
  if constexpr (To::a == 0) {
    put<uint16_t>(q + 1, static_cast<uint16_t>(px >> 8));
    put<uint8_t>(q + 3, static_cast<uint8_t>(px >> 24));
  } else {
    put<uint16_t>(q, static_cast<uint16_t>(px));
    put<uint8_t>(q + 2, static_cast<uint8_t>(px >> 16));
  }
}
// 16-bit: samples 0 and 1 in lo, 2 and 3 in hi.
template <class To>
inline void storeColours(unsigned char* q, uint32_t lo, uint32_t hi) {
  if constexpr (To::a == 0) {
    put<uint16_t>(q + 2, static_cast<uint16_t>(lo >> 16));
    put<uint32_t>(q + 4, hi);
  } else {
    put<uint32_t>(q, lo);
    put<uint16_t>(q + 4, static_cast<uint16_t>(hi));
  }
}
// Float: the pixel's lanes in v.
template <class To>
inline void storeColours(unsigned char* q, __m128 v) {
  float* f = reinterpret_cast<float*>(q);
  if constexpr (To::a == 0) {
    _mm_store_ss(f + 1, shuffle<1, 1, 1, 1>(v, v));
    _mm_storeh_pi(reinterpret_cast<__m64*>(f + 2), v);
  } else {
    _mm_storel_pi(reinterpret_cast<__m64*>(f), v);
    _mm_store_ss(f + 2, _mm_movehl_ps(v, v));
  }
}

// Float RGB to four-sample pixels; writes R, G and B only, never the alpha sample.
template <class To>
int32_t backwardRow(const unsigned char* s, unsigned char* d, int32_t width) {
  using S = typename To::Sample;
  static_assert(To::a == 0 || To::a == 3, "alpha must be the first or the last sample");
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128 v[4];
    loadRgb<To>(reinterpret_cast<const float*>(s + size_t(x) * 12), v);
    unsigned char* q = d + size_t(x) * 4 * sizeof(S);
    prefetch(s + size_t(x) * 12);
    prefetch(q);
    if constexpr (std::is_same_v<S, float>) {
      for (int i = 0; i < 4; ++i) storeColours<To>(q + 16 * i, v[i]);
    } else {
      const __m128 full = _mm_set1_ps(std::is_same_v<S, uint8_t> ? 255.0f : 32767.0f);
      const __m128i p01 = _mm_packs_epi32(toInt(v[0], full), toInt(v[1], full));
      const __m128i p23 = _mm_packs_epi32(toInt(v[2], full), toInt(v[3], full));
      if constexpr (std::is_same_v<S, uint8_t>) {
        const __m128i packed = _mm_packus_epi16(p01, p23);
        storeColours<To>(q, lane32<0>(packed));
        storeColours<To>(q + 4, lane32<1>(packed));
        storeColours<To>(q + 8, lane32<2>(packed));
        storeColours<To>(q + 12, lane32<3>(packed));
      } else {
        storeColours<To>(q, lane32<0>(p01), lane32<1>(p01));
        storeColours<To>(q + 8, lane32<2>(p01), lane32<3>(p01));
        storeColours<To>(q + 16, lane32<0>(p23), lane32<1>(p23));
        storeColours<To>(q + 24, lane32<2>(p23), lane32<3>(p23));
      }
    }
  }
  return x;
}

}  // namespace sse2
