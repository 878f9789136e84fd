// Interp, Gemm and InnerProduct against CPU references.
#include "device_table.h"
#include "layer/gemm.h"
#include "layer/innerproduct.h"
#include "layer/interp.h"

#include <math.h>

namespace {

// ---- Interp -------------------------------------------------------------------

// source tap and weight of the second tap, in double as the CPU path computes them
void linear_coeff(int d, int in, int out, bool align_corner, int* s, double* t)
{
    double scale = align_corner ? (double)(in - 1) / (out - 1) : (double)in / out;
    double f = align_corner ? d * scale : (d + 0.5) * scale - 0.5;
    int i = (int)floor(f);
    double frac = f - i;
    if (i < 0)
        i = 0, frac = 0;
    if (i >= in - 1)
        i = in - 2, frac = 1;
    *s = i;
    *t = frac;
}

void cubic_coeff(int d, int in, int out, bool align_corner, int* s, double* k)
{
    const double A = -0.75;
    double scale = align_corner ? (double)(in - 1) / (out - 1) : (double)in / out;
    double f = align_corner ? d * scale : (d + 0.5) * scale - 0.5;
    int i = (int)floor(f);
    double t = f - i;
    k[0] = ((A * (t + 1) - 5 * A) * (t + 1) + 8 * A) * (t + 1) - 4 * A;
    k[1] = ((A + 2) * t - (A + 3)) * t * t + 1;
    k[2] = ((A + 2) * (1 - t) - (A + 3)) * (1 - t) * (1 - t) + 1;
    k[3] = 1 - k[0] - k[1] - k[2];
    *s = i;
}

float tap(const Tensor& in, int q, int x, int y)
{
    x = std::min(std::max(x, 0), in.w - 1);
    y = std::min(std::max(y, 0), in.h - 1);
    return in.at(x, y, 0, q);
}

struct InterpCase
{
    Tensor shape;
    int type;
    float hscale, wscale;
    int outh, outw;
    int align_corner;
    const char* forms; // on each device of the table
};

// 3-D reference; plane outw x outh per channel
Tensor interp_ref(const Tensor& in, const InterpCase& k, int outw, int outh)
{
    Tensor out = t3(outw, outh, in.c);
    for (int q = 0; q < in.c; q++)
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++)
            {
                double v;
                if (k.type == 1)
                {
                    float ws = k.outw ? in.w / (float)outw : 1.f / k.wscale;
                    float hs = k.outh ? in.h / (float)outh : 1.f / k.hscale;
                    v = in.at(std::min((int)(x * ws), in.w - 1), std::min((int)(y * hs), in.h - 1), 0, q);
                }
                else if (k.type == 2)
                {
                    int sx, sy;
                    double tx, ty;
                    linear_coeff(x, in.w, outw, k.align_corner, &sx, &tx);
                    linear_coeff(y, in.h, outh, k.align_corner, &sy, &ty);
                    double r0 = tap(in, q, sx, sy) * (1 - tx) + tap(in, q, sx + 1, sy) * tx;
                    double r1 = tap(in, q, sx, sy + 1) * (1 - tx) + tap(in, q, sx + 1, sy + 1) * tx;
                    v = r0 * (1 - ty) + r1 * ty;
                }
                else
                {
                    int sx, sy;
                    double kx[4], ky[4];
                    cubic_coeff(x, in.w, outw, k.align_corner, &sx, kx);
                    cubic_coeff(y, in.h, outh, k.align_corner, &sy, ky);
                    v = 0;
                    for (int j = 0; j < 4; j++)
                    {
                        double row = 0;
                        for (int i = 0; i < 4; i++)
                            row += tap(in, q, sx - 1 + i, sy - 1 + j) * kx[i];
                        v += row * ky[j];
                    }
                }
                out.at(x, y, 0, q) = (float)v;
            }
    return out;
}

class InterpTest : public DeviceTableTest
{
protected:
    static ncnn::ParamDict params(const InterpCase& k)
    {
        ncnn::ParamDict pd;
        pd.set(0, k.type);
        pd.set(1, k.hscale);
        pd.set(2, k.wscale);
        pd.set(3, k.outh);
        pd.set(4, k.outw);
        pd.set(6, k.align_corner);
        return pd;
    }
};

TEST_F(InterpTest, ModesAndSizes)
{
    // Outputs with rows of 16 or more whose channels are whole vec4s take a
    // vec4 form, reading through a texel buffer where the input fits one; the
    // others (rows under 16) the general form.
    const InterpCase cases[] = {
        {t3(9, 4, 3), 1, 2.f, 2.f, 0, 0, 0, "TST"},         // nearest x2
        {t3(19, 10, 3), 1, 1.f, 1.f, 7, 9, 0, "GGG"},       // nearest to a fixed size
        {t3(9, 12, 2), 1, 1.f, 1.f, 16, 16, 0, "TST"},      // squashed to a square
        {t3(10, 5, 2), 2, 2.f, 2.f, 0, 0, 0, "TST"},        // bilinear x2
        {t3(7, 4, 2), 2, 1.f, 1.f, 9, 17, 1, "TST"},        // bilinear, align corners
        {t3(1, 3, 1), 2, 1.f, 1.f, 5, 4, 0, "GGG"},         // a single column
        {t3(20, 12, 3), 3, 1.f, 1.f, 6, 10, 0, "GGG"},      // bicubic down
        {t3(10, 6, 3), 3, 1.f, 1.f, 12, 20, 0, "TST"},      // bicubic back up
        {t3(8, 8, 2), 3, 1.f, 1.f, 11, 5, 1, "GGG"},        // bicubic, align corners
        {t3(7, 5, 1), 3, 2.5f, 1.5f, 0, 0, 0, "GGG"},       // bicubic by scale, truncated size
        {t3(150, 150, 1), 2, 1.f, 1.f, 170, 260, 0, "TST"}, // above 65536 elements
        {t3(300, 230, 1), 2, 1.f, 1.f, 120, 130, 0, "TSS"}, // input above 65536
    };
    unsigned seed = 800;
    for (const InterpCase& k : cases)
    {
        Tensor in = random_tensor(k.shape, seed++);
        int outw = k.outw, outh = k.outh;
        if (!outw || !outh)
            outw = (int)(in.w * k.wscale), outh = (int)(in.h * k.hscale);
        expect_on_devices<ncnn::Interp>(k.forms, "Interp", params(k), {}, {in}, interp_ref(in, k, outw, outh), 1e-4f,
                                        "interp case " + std::to_string(&k - cases));
    }
}

TEST_F(InterpTest, OtherRanksAndPassThrough)
{
    // 2-D: rows resized in width only, 16 wide in a vec4 form
    Tensor rows = random_tensor(t2(6, 3), 900);
    for (int outw : {10, 16})
    {
        InterpCase k2 = {t2(6, 3), 2, 1.f, 1.f, 7, outw, 0, outw == 16 ? "TST" : "GGG"};
        Tensor as_planes = rows;
        as_planes.dims = 3, as_planes.w = 6, as_planes.h = 1, as_planes.c = 3;
        Tensor want = interp_ref(as_planes, {t3(6, 1, 3), 2, 1.f, 1.f, 1, outw, 0, ""}, outw, 1);
        want.dims = 2, want.h = 3, want.c = 1;
        expect_on_devices<ncnn::Interp>(k2.forms, "Interp", params(k2), {}, {rows}, want, 1e-5f, "2-D to " + std::to_string(outw));
    }

    // 1-D: each value fills its own output channel
    Tensor vec = random_tensor(t1(4), 901);
    Tensor filled = run1("Interp", params({t1(4), 1, 1.f, 1.f, 3, 2, 0, ""}), {}, {vec});
    Tensor want1 = t3(2, 3, 4);
    for (int q = 0; q < 4; q++)
        for (int i = 0; i < 6; i++)
            want1.v[q * 6 + i] = vec.v[q];
    expect_tensor_near(filled, want1, 0.f, "1-D");

    // same size: the input itself
    Tensor same = random_tensor(t3(5, 4, 2), 902);
    expect_tensor_near(run1("Interp", params({t3(5, 4, 2), 3, 1.f, 1.f, 4, 5, 0, ""}), {}, {same}), same, 0.f, "same size");
}

TEST_F(InterpTest, TakesAnotherFormWhereVec4PipelinesAreMissing)
{
    const InterpCase k = {t3(10, 5, 2), 2, 2.f, 2.f, 0, 0, 0, ""};
    Tensor in = random_tensor(k.shape, 910);
    expect_without_vec4_pipelines<ncnn::Interp>(
        [](ncnn::Interp* l, bool texel) { return std::vector<ncnn::Pipeline**>{texel ? &l->pipeline_interp_vec4_texel : &l->pipeline_interp_vec4}; },
        "Interp", params(k), {in}, interp_ref(in, k, 20, 10), 1e-4f, "interp");
}

TEST_F(InterpTest, OutputBeyondTheDeviceLimitFailsCleanly)
{
    // 8192 x 8192 floats is 256 MiB, above lavapipe's 128 MiB storage buffer range
    Tensor in = random_tensor(t3(4, 4, 1), 903);
    std::vector<Tensor> out;
    testing::internal::CaptureStderr();
    EXPECT_NE(run("Interp", params({t3(4, 4, 1), 1, 1.f, 1.f, 8192, 8192, 0, ""}), {}, {in}, out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds the device's storage buffer range"), std::string::npos);
    EXPECT_TRUE(out[0].v.empty());
}

// ---- Gemm -----------------------------------------------------------------------

// row-major matrix
struct Matrix
{
    int rows, cols;
    std::vector<float> v;
    float at(int r, int c) const { return v[(size_t)r * cols + c]; }
};

Matrix matrix_of(const Tensor& t)
{
    // 2-D [w,h] is h rows of w; 3-D [w,1,c] is c rows of w
    Matrix m{t.dims == 3 ? t.c : t.h, t.w, t.v};
    return m;
}

struct GemmCase
{
    int M, N, K;
    int transA, transB;
    float alpha, beta;
    int constA, constB, constC;
    int c_type; // -2 none, else the broadcast type of C
    int n1m, transpose_out;
    bool a_n1m; // A given as [K,1,M]
};

class GemmTest : public LayerTest
{
protected:
    // Runs case k on operands from seed against a double-precision sum: values
    // in [-1, 1) within 1e-5, or whole numbers from 1 to 4 exactly.
    void expect_case(const GemmCase& k, unsigned seed, const std::string& what, bool whole_numbers = false)
    {
        auto operand = [&](const Tensor& shape) {
            return whole_numbers ? random_integers(shape, seed++, 1, 4) : random_tensor(shape, seed++);
        };
        Tensor a = operand(k.a_n1m ? t3(k.K, 1, k.M) : (k.transA ? t2(k.M, k.K) : t2(k.K, k.M)));
        Tensor b = operand(k.transB ? t2(k.K, k.N) : t2(k.N, k.K));
        Tensor c;
        if (k.c_type == 0) c = t1(1);
        if (k.c_type == 1) c = t1(k.M);
        if (k.c_type == 3) c = t2(k.N, k.M);
        if (k.c_type == 4) c = t2(k.N, 1);
        if (k.c_type >= 0)
            c = operand(c);

        ncnn::ParamDict pd;
        pd.set(0, k.alpha);
        pd.set(1, k.beta);
        pd.set(2, k.transA);
        pd.set(3, k.transB);
        pd.set(4, k.constA);
        pd.set(5, k.constB);
        pd.set(6, k.constC);
        pd.set(7, k.M);
        pd.set(8, k.N);
        pd.set(9, k.K);
        pd.set(10, k.c_type >= 0 ? k.c_type : -1);
        pd.set(11, k.n1m);
        pd.set(14, k.transpose_out);
        std::vector<ncnn::Mat> weights;
        std::vector<Tensor> blobs;
        if (k.constA) weights.push_back(to_mat(a)); else blobs.push_back(a);
        if (k.constB) weights.push_back(to_mat(b)); else blobs.push_back(b);
        if (k.c_type >= 0)
        {
            if (k.constC) weights.push_back(to_mat(c)); else blobs.push_back(c);
        }

        Matrix A = matrix_of(a), B = matrix_of(b);
        Tensor want = k.transpose_out ? (k.n1m ? t3(k.M, 1, k.N) : t2(k.M, k.N)) : (k.n1m ? t3(k.N, 1, k.M) : t2(k.N, k.M));
        for (int i = 0; i < k.M; i++)
            for (int j = 0; j < k.N; j++)
            {
                double s = 0;
                for (int kk = 0; kk < k.K; kk++)
                    s += (double)(k.transA ? A.at(kk, i) : A.at(i, kk)) * (k.transB ? B.at(j, kk) : B.at(kk, j));
                if (k.c_type == 0) s += k.beta * c.v[0];
                if (k.c_type == 1) s += k.beta * c.v[i];
                if (k.c_type == 3) s += k.beta * c.v[i * k.N + j];
                if (k.c_type == 4) s += k.beta * c.v[j];
                want.v[k.transpose_out ? (size_t)j * k.M + i : (size_t)i * k.N + j] = (float)(k.alpha * s);
            }
        expect_tensor_near(run1("Gemm", pd, weights, blobs), want, whole_numbers ? 0.f : 1e-5f, what);
    }
};

const GemmCase kGemmCases[] = {
    // M  N   K  tA tB alpha beta cA cB cC  ctype n1m tr a_n1m
    {3, 4, 5, 0, 0, 1.f, 1.f, 0, 0, 0, -2, 0, 0, false},   // two blobs, as the networks use it
    {32, 32, 70, 0, 0, 1.f, 1.f, 0, 0, 0, -2, 0, 0, false},
    {3, 4, 5, 1, 0, 1.f, 1.f, 0, 0, 0, -2, 0, 0, false},
    {3, 4, 5, 0, 1, 1.f, 1.f, 0, 0, 0, -2, 0, 0, false},
    {3, 4, 5, 1, 1, 0.5f, 1.f, 0, 0, 0, -2, 0, 0, false},
    {3, 4, 5, 0, 0, 2.f, 0.5f, 0, 0, 0, 0, 0, 0, false},   // scalar C blob
    {3, 4, 5, 0, 0, 1.f, 2.f, 0, 0, 0, 1, 0, 0, false},    // per-row C
    {3, 4, 5, 0, 0, 1.f, 1.f, 0, 0, 0, 3, 0, 0, false},    // full C
    {3, 4, 5, 0, 0, 1.f, 1.f, 0, 0, 0, 4, 0, 0, false},    // per-column C
    {3, 4, 5, 0, 0, 1.f, 1.f, 1, 0, 0, -2, 0, 0, false},   // constant A
    {3, 4, 5, 0, 1, 1.f, 1.f, 0, 1, 1, 1, 0, 0, false},    // constant B and C
    {3, 4, 5, 0, 0, 1.f, 1.f, 0, 0, 0, -2, 1, 0, false},   // output [N,1,M]
    {3, 4, 5, 0, 0, 1.f, 1.f, 0, 0, 0, -2, 0, 1, false},   // output transposed
    {3, 4, 5, 0, 0, 1.f, 1.f, 0, 0, 0, -2, 0, 0, true},    // A as [K,1,M]
};

TEST_F(GemmTest, OperandsBroadcastsAndLayouts)
{
    unsigned seed = 1000;
    for (const GemmCase& k : kGemmCases)
        expect_case(k, seed += 4, "gemm case " + std::to_string(&k - kGemmCases));
}

// Limits of the split sums that take every case through several passes: two
// or three terms an invocation, and a workspace of bands of one or two rows
// (200 bytes) or of every row (the default).
std::vector<ncnn::SplitSumLimits> small_split_limits()
{
    ncnn::SplitSumLimits few_rows, all_rows;
    few_rows.span = 2;
    few_rows.max_workspace_bytes = 200;
    all_rows.span = 3;
    return {few_rows, all_rows};
}

TEST_F(GemmTest, SumsSplitAcrossPassesAndBands)
{
    for (const ncnn::SplitSumLimits& limits : small_split_limits())
    {
        before_pipeline = [limits](ncnn::Layer* layer) { static_cast<ncnn::Gemm*>(layer)->split_limits = limits; };
        unsigned seed = 1000;
        for (const GemmCase& k : kGemmCases)
            expect_case(k, seed += 4, "span " + std::to_string(limits.span) + ", gemm case " + std::to_string(&k - kGemmCases));
    }
}

TEST_F(GemmTest, InnerExtentsAbove65535SumEveryTerm)
{
    // Whole-number operands from 1 to 4 keep every partial sum a whole number
    // below 2^24 (at most 16 x 131,072 plus the C term), so the float sums are
    // exact in any order and must equal the double-precision sum; a term lost
    // or counted twice moves a sum by 1 or more.
    const GemmCase cases[] = {
        {2, 3, 70000, 0, 0, 1.f, 1.f, 0, 0, 0, -2, 0, 0, false},
        {3, 2, 131072, 1, 1, 0.5f, 2.f, 0, 0, 0, 1, 0, 0, false},
    };
    for (const GemmCase& k : cases)
        expect_case(k, 1100, "K = " + std::to_string(k.K), true);
}

TEST_F(GemmTest, MismatchedInnerExtentIsRefused)
{
    std::vector<Tensor> out;
    testing::internal::CaptureStderr();
    EXPECT_NE(run("Gemm", ncnn::ParamDict(), {}, {t2(5, 3), t2(4, 6)}, out), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

// ---- InnerProduct ------------------------------------------------------------------

struct InnerProductCase
{
    Tensor in;
    int num_output;
    int bias;
    int activation;
    bool batched;
};

class InnerProductTest : public LayerTest
{
protected:
    // Runs case k on input, weights and bias from seed against a
    // double-precision sum: values in [-1, 1) within 1e-5, or whole numbers
    // from 1 to 4 exactly.
    void expect_case(const InnerProductCase& k, unsigned seed, const std::string& what, bool whole_numbers = false)
    {
        auto values = [&](const Tensor& shape) {
            return whole_numbers ? random_integers(shape, seed++, 1, 4) : random_tensor(shape, seed++);
        };
        const Tensor in = values(k.in);
        const int num_input = k.batched ? in.w : (int)in.v.size();
        const Tensor weight = values(t1(num_input * k.num_output));
        const Tensor bias = values(t1(k.num_output));
        ncnn::ParamDict pd;
        pd.set(0, k.num_output);
        pd.set(1, k.bias);
        pd.set(2, num_input * k.num_output);
        pd.set(9, k.activation);
        if (k.activation == 2)
        {
            ncnn::Mat slope(1);
            ((float*)slope.data)[0] = 0.1f;
            pd.set(10, slope);
        }
        std::vector<ncnn::Mat> weights = {to_flat_mat(weight)};
        if (k.bias)
            weights.push_back(to_flat_mat(bias));

        const int rows = k.batched ? in.h : 1;
        Tensor want = k.batched ? t2(k.num_output, rows) : t1(k.num_output);
        for (int r = 0; r < rows; r++)
            for (int o = 0; o < k.num_output; o++)
            {
                double s = k.bias ? bias.v[o] : 0.0;
                for (int i = 0; i < num_input; i++)
                    s += (double)in.v[(size_t)r * num_input + i] * weight.v[(size_t)o * num_input + i];
                float v = (float)s;
                if (k.activation == 1) v = std::max(v, 0.f);
                if (k.activation == 2) v = v > 0 ? v : v * 0.1f;
                want.v[(size_t)r * k.num_output + o] = v;
            }
        expect_tensor_near(run1("InnerProduct", pd, weights, {in}), want, whole_numbers ? 0.f : 1e-5f, what);
    }
};

const InnerProductCase kInnerProductCases[] = {
    {t1(40), 7, 1, 0, false},
    {t3(3, 3, 5), 6, 1, 1, false},   // channel padding skipped
    {t3(2, 2, 4), 3, 0, 2, false},
    {t2(9, 4), 5, 1, 0, true},       // each row its own vector
    {t1(1024), 300, 1, 0, false},
};

TEST_F(InnerProductTest, FlattensOrBatches)
{
    unsigned seed = 1100;
    for (const InnerProductCase& k : kInnerProductCases)
        expect_case(k, seed += 3, "innerproduct case " + std::to_string(&k - kInnerProductCases));
}

TEST_F(InnerProductTest, SumsSplitAcrossPassesAndBands)
{
    for (const ncnn::SplitSumLimits& limits : small_split_limits())
    {
        before_pipeline = [limits](ncnn::Layer* layer) { static_cast<ncnn::InnerProduct*>(layer)->split_limits = limits; };
        unsigned seed = 1100;
        for (const InnerProductCase& k : kInnerProductCases)
            expect_case(k, seed += 3, "span " + std::to_string(limits.span) + ", innerproduct case " + std::to_string(&k - kInnerProductCases));
    }
}

TEST_F(InnerProductTest, InputsAbove65535ValuesSumEveryTerm)
{
    // whole numbers: exact sums, as for Gemm above
    const InnerProductCase cases[] = {
        {t1(70000), 3, 1, 0, false},
        {t3(5, 7, 2000), 2, 0, 0, false}, // 70,000 values, channel padding skipped
        {t2(131072, 2), 2, 1, 0, true},
    };
    for (const InnerProductCase& k : cases)
        expect_case(k, 1200, "input of " + std::to_string(k.batched ? k.in.w : (int)k.in.v.size()) + " values", true);
}

} // namespace
