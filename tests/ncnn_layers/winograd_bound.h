#ifndef TESTS_NCNN_LAYERS_WINOGRAD_BOUND_H
#define TESTS_NCNN_LAYERS_WINOGRAD_BOUND_H

// Winograd convolution F(2x2, 3x3) against an exact (double) direct
// convolution, within the rounding bound of the algorithm.
//
// The bound is a first-order running error analysis of the shader's arithmetic,
// evaluated in double for every output (u = 2^-24): the input patch and the
// weights are exact fp32 values; the transformed weights G g G^T carry one
// rounding (u |U|); each addition of two values in the input transform adds u
// times its result, each sum of three in the output transform 2u times the sum
// of the magnitudes (whatever order the shader compiler picks); the product over
// channels adds, per channel, u times the product and u times the running sum;
// bias and activation one rounding each, and one more for the reference's own
// rounding to float. For every case the bound itself stays below 1e-4 of the
// output's range.

#include "layer_fixture.h"

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

namespace winograd_bound {

constexpr double kUnitRoundoff = 1.0 / (1 << 24);

// A value and the bound of its accumulated rounding error.
struct Tracked
{
    double v = 0.0;
    double e = 0.0;
};

inline Tracked add(Tracked x, Tracked y)
{
    Tracked r;
    r.v = x.v + y.v;
    r.e = x.e + y.e + kUnitRoundoff * fabs(r.v);
    return r;
}

inline Tracked sub(Tracked x, Tracked y)
{
    y.v = -y.v;
    return add(x, y);
}

// x + y + z in any order
inline Tracked sum3(Tracked x, Tracked y, Tracked z)
{
    Tracked r;
    r.v = x.v + y.v + z.v;
    r.e = x.e + y.e + z.e + 2 * kUnitRoundoff * (fabs(x.v) + fabs(y.v) + fabs(z.v));
    return r;
}

// B^T on one line of 4, in the shader's order of operations.
inline void input_line(Tracked* d)
{
    const Tracked r[4] = {sub(d[0], d[2]), add(d[1], d[2]), sub(d[2], d[1]), sub(d[1], d[3])};
    std::copy(r, r + 4, d);
}

// A^T on one line of 4: 2 results.
inline void output_line(const Tracked* v, Tracked* y)
{
    Tracked minus2 = v[2], minus3 = v[3];
    minus2.v = -minus2.v;
    minus3.v = -minus3.v;
    y[0] = sum3(v[0], v[1], v[2]);
    y[1] = sum3(v[1], minus2, minus3);
}

struct WinogradCase
{
    int w, h, c, outc;
    int pads[4]; // left, right, top, bottom
    float pad_value;
    int bias;
    int activation;   // 0 none, 1 relu, 2 leaky 0.2
    size_t workspace; // bytes per transformed-tile tensor, 0 for the default
};

struct Expected
{
    Tensor out;   // exact result, rounded to float
    Tensor bound; // error bound of the Winograd evaluation
    double model_deviation = 0; // largest |Winograd in double - direct|: checks the model's matrices
};

// Exact direct convolution and the rounding bound of F(2, 3), both in double.
inline Expected reference(const Tensor& in, const std::vector<float>& weight, const std::vector<float>& bias, const WinogradCase& k)
{
    const int m = 2, a = 4;
    const int outw = in.w + k.pads[0] + k.pads[1] - 2, outh = in.h + k.pads[2] + k.pads[3] - 2;
    auto value = [&](int q, int y, int x) -> double {
        const int iy = y - k.pads[2], ix = x - k.pads[0];
        return ix >= 0 && ix < in.w && iy >= 0 && iy < in.h ? in.at(ix, iy, 0, q) : k.pad_value;
    };
    const double g[4][3] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0, 0, 1}};

    Expected r;
    r.out = t3(outw, outh, k.outc);
    r.bound = t3(outw, outh, k.outc);
    std::vector<Tracked> v((size_t)in.c * a * a);
    for (int ty = 0; ty * m < outh; ty++)
        for (int tx = 0; tx * m < outw; tx++)
        {
            // transformed patches of every channel
            for (int q = 0; q < in.c; q++)
            {
                Tracked* d = &v[(size_t)q * a * a];
                for (int i = 0; i < a; i++)
                    for (int j = 0; j < a; j++)
                        d[i * a + j].v = value(q, ty * m + i, tx * m + j), d[i * a + j].e = 0;
                Tracked line[4];
                for (int s = 0; s < a; s++)
                {
                    for (int i = 0; i < a; i++)
                        line[i] = d[i * a + s];
                    input_line(line);
                    for (int i = 0; i < a; i++)
                        d[i * a + s] = line[i];
                }
                for (int i = 0; i < a; i++)
                    input_line(d + i * a);
            }
            for (int oc = 0; oc < k.outc; oc++)
            {
                Tracked prod[16];
                for (int q = 0; q < in.c; q++)
                {
                    const float* kw = &weight[((size_t)oc * in.c + q) * 9];
                    for (int i = 0; i < a; i++)
                        for (int j = 0; j < a; j++)
                        {
                            double u = 0;
                            for (int y = 0; y < 3; y++)
                                for (int x = 0; x < 3; x++)
                                    u += g[i][y] * kw[y * 3 + x] * g[j][x];
                            const Tracked& t = v[(size_t)q * a * a + i * a + j];
                            Tracked& s = prod[i * a + j];
                            const double p = u * t.v;
                            s.v += p;
                            s.e += fabs(u) * (t.e + kUnitRoundoff * fabs(t.v)) + kUnitRoundoff * (fabs(p) + fabs(s.v));
                        }
                }
                Tracked half[2][4];
                for (int s = 0; s < a; s++)
                {
                    Tracked line[4], y[2];
                    for (int i = 0; i < a; i++)
                        line[i] = prod[i * a + s];
                    output_line(line, y);
                    for (int i = 0; i < m; i++)
                        half[i][s] = y[i];
                }
                for (int i = 0; i < m; i++)
                {
                    Tracked y[2];
                    output_line(half[i], y);
                    for (int j = 0; j < m; j++)
                    {
                        const int ox = tx * m + j, oy = ty * m + i;
                        if (ox >= outw || oy >= outh)
                            continue;
                        double exact = k.bias ? bias[oc] : 0.0;
                        for (int q = 0; q < in.c; q++)
                            for (int ky = 0; ky < 3; ky++)
                                for (int kx = 0; kx < 3; kx++)
                                    exact += value(q, oy + ky, ox + kx) * weight[((size_t)oc * in.c + q) * 9 + ky * 3 + kx];
                        Tracked out = y[j];
                        if (k.bias)
                            out = add(out, Tracked{bias[oc], 0.0});
                        r.model_deviation = std::max(r.model_deviation, fabs(out.v - exact));
                        if (k.activation == 1)
                            exact = std::max(exact, 0.0);
                        if (k.activation == 2 && exact < 0)
                            exact *= 0.2f;
                        out.e += 2 * kUnitRoundoff * fabs(exact);
                        r.out.at(ox, oy, 0, oc) = (float)exact;
                        r.bound.at(ox, oy, 0, oc) = (float)out.e;
                    }
                }
            }
        }
    return r;
}

inline void expect_within_bound(const Tensor& got, const Expected& want, const std::string& what)
{
    ASSERT_EQ(got.w, want.out.w) << what;
    ASSERT_EQ(got.h, want.out.h) << what;
    ASSERT_EQ(got.c, want.out.c) << what;
    const auto range = std::minmax_element(want.out.v.begin(), want.out.v.end());
    const double span = *range.second - *range.first;
    const double largest_bound = *std::max_element(want.bound.v.begin(), want.bound.v.end());
    EXPECT_LE(want.model_deviation, 1e-9 * span) << what;
    EXPECT_LE(largest_bound, 1e-4 * span) << what;
    size_t bad = 0;
    for (size_t i = 0; i < got.v.size(); i++)
    {
        if (!(fabs((double)got.v[i] - want.out.v[i]) <= want.bound.v[i]) && bad++ < 4)
            ADD_FAILURE() << what << ": element " << i << " is " << got.v[i] << ", want " << want.out.v[i] << " within " << want.bound.v[i];
    }
    EXPECT_EQ(bad, 0u) << what;
}

} // namespace winograd_bound

#endif // TESTS_NCNN_LAYERS_WINOGRAD_BOUND_H
