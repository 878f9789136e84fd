// BinaryOp, Permute, Reshape, ExpandDims, Reduction, MemoryData and Split
// against CPU references.
#include "device_table.h"
#include "layer/binaryop.h"

#include <float.h>
#include <math.h>

namespace {

// ---- BinaryOp --------------------------------------------------------------

float binary_ref(int op, float a, float b)
{
    // Op codes 0 to 18 pick the operation; codes 7, 8, 9, 11, 13, 16 and 18 are the reversed forms
    // of 1, 3, 6, 10, 12, 15 and 17, taking b as the first operand, and the default branch covers
    // code 18.
    switch (op)
    {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a / b;
    case 4: return std::max(a, b);
    case 5: return std::min(a, b);
    case 6: return powf(a, b);
    case 7: return b - a;
    case 8: return b / a;
    case 9: return powf(b, a);
    case 10: return atan2f(a, b);
    case 11: return atan2f(b, a);
    case 12: return fmodf(a, b);
    case 13: return fmodf(b, a);
    // log(exp(a) + exp(b)) computed without overflow by factoring out the larger operand: for a =
    // 1, b = 3 it gives 3 + log1p(exp(-2)) ≈ 3.127.
    case 14: return std::max(a, b) + log1pf(expf(std::min(a, b) - std::max(a, b)));
    case 15: return floorf(a / b);
    case 16: return floorf(b / a);
    case 17: return remainderf(a, b);
    default: return remainderf(b, a);
    }
}

// X of lower rank seen at rank outdims: size-1 inner axes appended (left-aligned).
Tensor align(const Tensor& x, const Tensor& y)
{
    // Only the lower-rank operand is remapped; the higher or equal one comes back unchanged, so
    // binaryop_ref can align both ways. Against a 2-D y, a 1-D x whose length equals y.h lies
    // along h (per row), otherwise along w: with y = t2(6, 5), t1(5) becomes h = 5 and t1(6)
    // becomes w = 6.
    if (x.dims >= y.dims)
        return x;
    Tensor r = x;
    r.dims = y.dims;
    r.w = r.h = r.d = r.c = 1;
    if (y.dims == 2)
    {
        if (x.w == y.h)
            r.h = x.w;
        else
            r.w = x.w;
    }
    else if (y.dims == 3)
    {
        // The channel match is checked first, so for y = t3(6, 5, 4) t1(4) lands on c and t1(6) on
        // w; a 2-D x is read as [1, w, h], so t2(5, 4) becomes h = 5, c = 4.
        if (x.dims == 1 && x.w == y.c)
            r.c = x.w;
        else if (x.dims == 1)
            r.w = x.w;
        else
            r.h = x.w, r.c = x.h;
    }
    else
    {
        // Against a 4-D y a 2-D x fills d and c and a 3-D x fills h, d and c, leaving w at 1:
        // t3(4, 2, 5) against t4(3, 4, 2, 5) becomes w 1, h 4, d 2, c 5.
        if (x.dims == 1 && x.w == y.c)
            r.c = x.w;
        else if (x.dims == 1)
            r.w = x.w;
        else if (x.dims == 2)
            r.d = x.w, r.c = x.h;
        else
            r.h = x.w, r.d = x.h, r.c = x.c;
    }
    return r;
}

Tensor binaryop_ref(int op, const Tensor& a0, const Tensor& b0)
{
    // Output extents are the per-axis maxima; an operand axis of extent 1 is read at index 0,
    // which is how broadcasting happens. Shapes that do not broadcast are not detected here.
    Tensor a = align(a0, b0), b = align(b0, a0);
    Tensor out(a.dims, std::max(a.w, b.w), std::max(a.h, b.h), std::max(a.d, b.d), std::max(a.c, b.c));
    for_each_index(out, [&](int x, int y, int z, int q) {
        float va = a.at(a.w == 1 ? 0 : x, a.h == 1 ? 0 : y, a.d == 1 ? 0 : z, a.c == 1 ? 0 : q);
        float vb = b.at(b.w == 1 ? 0 : x, b.h == 1 ? 0 : y, b.d == 1 ? 0 : z, b.c == 1 ? 0 : q);
        out.at(x, y, z, q) = binary_ref(op, va, vb);
    });
    return out;
}

class BinaryOpTest : public DeviceTableTest
{
protected:
    // Operands laid out as the output or one value per channel (not both the
    // latter) take a vec4 form, reading through texel buffers where both fit
    // them; other pairings the general form.
    void expect_binary(const char* forms, int op, const Tensor& a, const Tensor& b, float tol, const std::string& what)
    {
        ncnn::ParamDict pd;
        pd.set(0, op);
        expect_on_devices<ncnn::BinaryOp>(forms, "BinaryOp", pd, {}, {a, b}, binaryop_ref(op, a, b), tol, what);
    }
};

TEST_F(BinaryOpTest, BroadcastsAsTheNetworksNeed)
{
    struct Case
    {
        int op;
        Tensor a, b;
        // One form letter per device in the table's order; a shorter string runs on fewer devices.
        const char* forms; // on each device of the table
    };
    // Equal shapes or per-channel operands expect T as-is, S without texel buffers. The last two
    // cases probe the small texel limit of 65,536: 129x130x4 is 67,080 floats but 16,770 vec4s, so
    // texel reads still fit; 260x256x4 is 66,560 vec4s, so that device falls back to storage
    // reads. Two per-channel operands take the general form.
    const Case cases[] = {
        {0, t3(7, 5, 3), t3(7, 5, 3), "TST"},        // a part-filled last block of 4 vec4s
        {1, t3(9, 7, 16), t3(1, 1, 16), "TST"},      // per-channel mean
        {0, t3(1, 1, 16), t3(9, 7, 16), "TST"},      // the smaller operand first
        {0, t3(1, 1, 16), t3(1, 1, 16), "GGG"},
        {0, t2(32, 32), t2(32, 32), "TST"},
        {2, t3(6, 5, 4), t1(4), "TST"},              // 1-D per channel
        {2, t3(6, 5, 4), t1(6), "GGG"},              // 1-D along w
        {3, t3(6, 5, 4), t2(5, 4), "GGG"},           // 2-D as [1, w, h]
        {1, t2(6, 5), t1(5), "GGG"},                 // per row
        {1, t2(6, 5), t1(6), "GGG"},                 // along w
        {0, t4(3, 4, 2, 5), t3(4, 2, 5), "GGG"},
        {4, t4(3, 4, 2, 5), t1(5), "TST"},
        {5, t3(6, 5, 4), t3(6, 1, 4), "GGG"},
        {0, t3(129, 130, 4), t3(1, 1, 4), "TST"},    // above 65536 elements
        {0, t3(260, 256, 4), t3(1, 1, 4), "TSS"},    // above 65536 vec4s
    };
    unsigned seed = 100;
    for (const Case& k : cases)
    {
        Tensor a = random_tensor(k.a, seed++, 0.5f, 2.f);
        Tensor b = random_tensor(k.b, seed++, 0.5f, 2.f);
        // &k - cases is the case's index, naming the failing case in the message.
        expect_binary(k.forms, k.op, a, b, 1e-6f, "binaryop case " + std::to_string(&k - cases));
    }
}

TEST_F(BinaryOpTest, EveryOperation)
{
    Tensor a = random_tensor(t3(5, 3, 2), 7, 0.5f, 3.f);
    Tensor b = random_tensor(t3(5, 3, 2), 8, 0.5f, 3.f);
    // 0 through 18 reaches every branch of binary_ref, including the default; the tolerance is
    // looser than elsewhere for the transcendental operations.
    for (int op = 0; op <= 18; op++)
        expect_binary("TS", op, a, b, 2e-5f, "op " + std::to_string(op));
}

TEST_F(BinaryOpTest, TakesAnotherFormWhereVec4PipelinesAreMissing)
{
    Tensor a = random_tensor(t3(9, 7, 16), 20, 0.5f, 2.f);
    Tensor b = random_tensor(t3(1, 1, 16), 21, 0.5f, 2.f);
    ncnn::ParamDict pd;
    pd.set(0, 1);
    // The lambda hands back the addresses of the three pipelines of the requested vec4 family, so
    // the helper can delete them and null the pointers: first only the texel family (expecting S),
    // then both (expecting G).
    expect_without_vec4_pipelines<ncnn::BinaryOp>(
        [](ncnn::BinaryOp* l, bool texel) {
            ncnn::Pipeline** vec4 = texel ? l->pipeline_binaryop_vec4_texel : l->pipeline_binaryop_vec4;
            return std::vector<ncnn::Pipeline**>{&vec4[0], &vec4[1], &vec4[2]};
        },
        "BinaryOp", pd, {a, b}, binaryop_ref(1, a, b), 1e-6f, "binaryop");
}

TEST_F(BinaryOpTest, WithScalar)
{
    Tensor a = random_tensor(t2(32, 32), 9, 0.5f, 3.f);
    for (int op : {3, 7, 2, 1})
    {
        ncnn::ParamDict pd;
        pd.set(0, op);
        // Key 1 switches to the scalar form with key 2 as the scalar; the reference treats the
        // tensor as a and the scalar as b, so op 7 expects 98304 - v and op 3 expects v / 98304.
        pd.set(1, 1);
        pd.set(2, 98304.f);
        Tensor want = a;
        for (float& v : want.v)
            v = binary_ref(op, v, 98304.f);
        expect_tensor_near(run1("BinaryOp", pd, {}, {a}), want, 1e-6f, "scalar op " + std::to_string(op));
    }
    Tensor c = random_tensor(t3(5, 3, 3), 10);
    ncnn::ParamDict pd;
    pd.set(0, 0);
    pd.set(1, 1);
    pd.set(2, 0.5f);
    Tensor want = c;
    for (float& v : want.v)
        v += 0.5f;
    expect_tensor_near(run1("BinaryOp", pd, {}, {c}), want, 1e-6f, "scalar 3-D");
}

TEST_F(BinaryOpTest, ShapesThatDoNotBroadcastAreRefused)
{
    std::vector<Tensor> out;
    ncnn::ParamDict pd;
    // The layer must fail and say why on stderr: widths 6 and 5 differ and neither is 1.
    testing::internal::CaptureStderr();
    EXPECT_NE(run("BinaryOp", pd, {}, {t3(6, 5, 4), t3(5, 5, 4)}, out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("do not broadcast"), std::string::npos);
}

// ---- Permute ----------------------------------------------------------------

Tensor permute_ref(const Tensor& in, const char* order)
{
    // order names the input axis of output w, h, (d,) c
    auto ext = [&](char a) { return a == 'w' ? in.w : a == 'h' ? in.h : a == 'd' ? in.d : in.c; };
    // ax maps each output slot (w, h, d, c) to the input axis it takes; '1' marks a slot of extent
    // 1. A 3-D input fills w, h and c and leaves d at 1, so "wch" on 5x4x3 gives w 5, h 3, c 4.
    const int n = in.dims;
    char ax[4] = {'1', '1', '1', '1'};
    if (n == 2)
        ax[0] = order[0], ax[1] = order[1];
    else if (n == 3)
        ax[0] = order[0], ax[1] = order[1], ax[3] = order[2];
    else
        for (int i = 0; i < 4; i++)
            ax[i] = order[i];
    Tensor out(n, ax[0] == '1' ? 1 : ext(ax[0]), ax[1] == '1' ? 1 : ext(ax[1]), ax[2] == '1' ? 1 : ext(ax[2]), ax[3] == '1' ? 1 : ext(ax[3]));
    for_each_index(out, [&](int x, int y, int z, int q) {
        int src[4] = {0, 0, 0, 0}; // w h d c of the input
        const int coord[4] = {x, y, z, q};
        // Each output coordinate is written into the input axis its slot names; for "hw" on 2-D,
        // output x becomes input y.
        for (int i = 0; i < 4; i++)
        {
            if (ax[i] == 'w') src[0] = coord[i];
            if (ax[i] == 'h') src[1] = coord[i];
            if (ax[i] == 'd') src[2] = coord[i];
            if (ax[i] == 'c') src[3] = coord[i];
        }
        out.at(x, y, z, q) = in.at(src[0], src[1], src[2], src[3]);
    });
    return out;
}

class PermuteTest : public LayerTest
{
};

TEST_F(PermuteTest, OrderTypes)
{
    struct Case
    {
        Tensor shape;
        int order_type;
        const char* order;
    };
    const Case cases[] = {
        {t2(7, 5), 1, "hw"},
        {t2(300, 32), 1, "hw"},
        {t3(5, 4, 3), 0, "whc"},
        {t3(5, 4, 3), 1, "hwc"},
        {t3(5, 4, 3), 2, "wch"},
        {t3(5, 4, 3), 3, "cwh"},
        {t3(5, 4, 3), 4, "hcw"},
        {t3(5, 4, 3), 5, "chw"},
        {t4(4, 3, 2, 5), 5, "dhwc"},
        {t4(4, 3, 2, 5), 17, "cdwh"},
        {t4(4, 3, 2, 5), 23, "cdhw"},
    };
    unsigned seed = 200;
    for (const Case& k : cases)
    {
        Tensor in = random_tensor(k.shape, seed++);
        ncnn::ParamDict pd;
        pd.set(0, k.order_type);
        // Tolerance 0: a permute only moves values.
        expect_tensor_near(run1("Permute", pd, {}, {in}), permute_ref(in, k.order), 0.f, std::string("permute ") + k.order);
    }
}

// ---- Reshape ------------------------------------------------------------------

class ReshapeTest : public LayerTest
{
};

TEST_F(ReshapeTest, KeepsTheRowMajorOrder)
{
    struct Case
    {
        Tensor in;
        int w, h, c, d;
        Tensor out;
    };
    // -233 fills the axes the target shape lacks. The expected tensor reuses the input's values
    // unchanged because reshape keeps row-major order: 5*3*32 = 480 elements with h = 32 infers w
    // = 15. The last case has 300*220 = 66,000 elements, more than 65,536.
    const Case cases[] = {
        {t3(5, 3, 32), -1, 32, -233, -233, t2(15, 32)},   // to 32 rows
        {t2(15, 32), 5, 3, 32, -233, t3(5, 3, 32)},      // back to feature maps
        {t1(1024), 32, 32, -233, -233, t2(32, 32)},
        {t2(32, 32), -1, -233, -233, -233, t1(1024)},
        {t3(6, 4, 3), 0, -1, 3, -233, t3(6, 4, 3)},       // 0 copies, -1 infers
        {t3(6, 4, 3), 3, 8, 3, -233, t3(3, 8, 3)},        // same channels: shared
        {t3(7, 3, 2), 2, 3, 7, -233, t3(2, 3, 7)},
        {t3(4, 3, 2), 2, 2, 3, 2, t4(2, 2, 2, 3)},
        {t3(300, 220, 1), -1, -233, -233, -233, t1(66000)},
    };
    unsigned seed = 300;
    for (const Case& k : cases)
    {
        Tensor in = random_tensor(k.in, seed++);
        ncnn::ParamDict pd;
        pd.set(0, k.w);
        pd.set(1, k.h);
        pd.set(2, k.c);
        // Depth uses key 11, not 3.
        pd.set(11, k.d);
        Tensor want = k.out;
        want.v = in.v;
        expect_tensor_near(run1("Reshape", pd, {}, {in}), want, 0.f, "reshape case " + std::to_string(&k - cases));
    }
}

TEST_F(ReshapeTest, WrongElementCountIsRefused)
{
    ncnn::ParamDict pd;
    // The input holds 4*4*2 = 32 elements, and 32 is not a multiple of 7, so no h can be inferred
    // and the layer must refuse with "cannot reshape".
    pd.set(0, 7);
    pd.set(1, -1);
    std::vector<Tensor> out;
    testing::internal::CaptureStderr();
    EXPECT_NE(run("Reshape", pd, {}, {t3(4, 4, 2)}, out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot reshape"), std::string::npos);
}

// ---- ExpandDims and Reduction (CPU layers) --------------------------------------

class CpuLayerTest : public LayerTest
{
};

ncnn::Mat int_array(std::initializer_list<int> v)
{
    // Stores the integers' bits in the Mat's float storage, one element per value, as the axes
    // parameter expects.
    ncnn::Mat m((int)v.size());
    int i = 0;
    for (int x : v)
        ((int*)m.data)[i++] = x;
    return m;
}

TEST_F(CpuLayerTest, ExpandDimsInsertsAxes)
{
    struct Case
    {
        Tensor in;
        std::initializer_list<int> axes;
        Tensor out;
    };
    // Axes count from the outermost dimension and may be negative: on t2(4, 3) axis 0 gives t3(4,
    // 3, 1) and -1 gives t3(1, 4, 3). Inserting size-1 axes moves no data, so the expected values
    // are the input's.
    const Case cases[] = {
        {t2(1, 256), {2}, t3(1, 1, 256)},  // as the statistics network uses it
        {t1(5), {0}, t2(5, 1)},
        {t1(5), {1}, t2(1, 5)},
        {t2(4, 3), {0}, t3(4, 3, 1)},
        {t2(4, 3), {-1}, t3(1, 4, 3)},
        {t1(6), {0, 1}, t3(6, 1, 1)},
        {t3(4, 3, 2), {1}, t4(4, 3, 1, 2)},
    };
    unsigned seed = 400;
    for (const Case& k : cases)
    {
        Tensor in = random_tensor(k.in, seed++);
        ncnn::ParamDict pd;
        pd.set(3, int_array(k.axes));
        Tensor want = k.out;
        want.v = in.v;
        expect_tensor_near(run1("ExpandDims", pd, {}, {in}), want, 0.f, "expanddims case " + std::to_string(&k - cases));
    }

    ncnn::ParamDict bad;
    // Axis 5 is out of range for a 2-D input, so the layer must fail with "invalid axis".
    bad.set(3, int_array({5}));
    std::vector<Tensor> out;
    testing::internal::CaptureStderr();
    EXPECT_NE(run("ExpandDims", bad, {}, {t2(4, 3)}, out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid axis"), std::string::npos);
}

// reduce[0..3] over w, h, d, c
Tensor reduction_ref(const Tensor& in, int op, const bool* reduce, bool keepdims, float coeff)
{
    // oe collapses reduced axes to 1; count, the product of the reduced extents, is used only to
    // turn op 3's sum into a mean.
    const int ext[4] = {in.w, in.h, in.d, in.c};
    int oe[4];
    double count = 1;
    for (int a = 0; a < 4; a++)
    {
        oe[a] = reduce[a] ? 1 : ext[a];
        if (reduce[a])
            count *= ext[a];
    }
    // Accumulators start at the identity of their operation (-DBL_MAX for max, DBL_MAX for min, 1
    // for product, else 0) and are kept in double for a tighter reference.
    std::vector<double> acc((size_t)oe[0] * oe[1] * oe[2] * oe[3], op == 4 ? -DBL_MAX : op == 5 ? DBL_MAX : op == 6 ? 1.0 : 0.0);
    for_each_index(in, [&](int x, int y, int z, int q) {
        double v = in.at(x, y, z, q);
        // Flat index over oe with w fastest and reduced axes contributing 0; because collapsed
        // axes have extent 1, this matches the layout of the output built from the kept extents.
        size_t o = (((size_t)(reduce[3] ? 0 : q) * oe[2] + (reduce[2] ? 0 : z)) * oe[1] + (reduce[1] ? 0 : y)) * oe[0] + (reduce[0] ? 0 : x);
        double& r = acc[o];
        // Ops 0, 3 and 9 sum values, 1 and 7 absolute values, 2 and 8 squares; 9 and 10 take the
        // log afterwards (10 of a sum of exps) and 8 the square root.
        if (op == 0 || op == 3 || op == 9) r += v;
        if (op == 1 || op == 7) r += fabs(v);
        if (op == 2 || op == 8) r += v * v;
        if (op == 4) r = std::max(r, v);
        if (op == 5) r = std::min(r, v);
        if (op == 6) r *= v;
        if (op == 10) r += exp(v);
    });
    // kept extents packed in w, h, d, c order
    std::vector<int> kept;
    // Maps the i-th axis of a tensor of rank dims to its w/h/d/c slot: 3-D uses w, h and c,
    // skipping d. Reducing h of t3(5, 4, 3) without keepdims keeps w 5 and c 3, giving t2(5, 3).
    const int present[5][4] = {{0}, {0}, {0, 1}, {0, 1, 3}, {0, 1, 2, 3}};
    for (int i = 0; i < in.dims; i++)
        if (keepdims || !reduce[present[in.dims][i]])
            kept.push_back(oe[present[in.dims][i]]);
    Tensor out;
    // With every axis reduced and not kept, the result is a single-element 1-D tensor.
    if (kept.empty())
        out = t1(1);
    else if (kept.size() == 1)
        out = t1(kept[0]);
    else if (kept.size() == 2)
        out = t2(kept[0], kept[1]);
    else if (kept.size() == 3)
        out = t3(kept[0], kept[1], kept[2]);
    else
        out = t4(kept[0], kept[1], kept[2], kept[3]);
    for (size_t i = 0; i < acc.size(); i++)
    {
        double r = acc[i];
        if (op == 9 || op == 10) r = log(r);
        if (op == 8) r = sqrt(r);
        // For op 3 the coefficient is divided by the reduced count: row means of t2(30, 16) over w
        // scale each sum by 1/30.
        double c = op == 3 ? coeff / count : coeff;
        out.v[i] = (float)(r * c);
    }
    return out;
}

TEST_F(CpuLayerTest, ReductionOverAxes)
{
    struct Case
    {
        Tensor in;
        int op;
        int reduce_all;
        std::initializer_list<int> axes;
        bool w, h, d, c; // the axes as w/h/d/c flags
        int keepdims;
        float coeff;
    };
    // The axes list and the flags must agree, axes counting from the outermost: for t3 axis 0 is
    // c, for t4 axes {1, 3} are d and w, and -1 is always w.
    const Case cases[] = {
        {t2(30, 16), 3, 0, {1}, true, false, false, false, 1, 1.f},  // row means, as the networks use it
        {t3(5, 4, 3), 0, 1, {}, true, true, true, true, 0, 1.f},
        {t3(5, 4, 3), 4, 0, {0}, false, false, false, true, 0, 1.f},
        {t3(5, 4, 3), 5, 0, {1, 2}, true, true, false, false, 1, 1.f},
        {t3(5, 4, 3), 8, 0, {-1}, true, false, false, false, 0, 2.f},
        {t3(5, 4, 3), 1, 0, {0, 2}, true, false, false, true, 0, 1.f},
        {t3(5, 4, 3), 2, 0, {1}, false, true, false, false, 1, 0.5f},
        {t3(3, 2, 2), 6, 0, {2}, true, false, false, false, 0, 1.f},
        {t4(3, 4, 2, 3), 7, 0, {1, 3}, true, false, true, false, 0, 1.f},
        {t2(6, 3), 9, 0, {0}, false, true, false, false, 1, 1.f},
        {t2(6, 3), 10, 0, {1}, true, false, false, false, 0, 1.f},
        {t1(7), 3, 0, {0}, true, false, false, false, 0, 1.f},
    };
    unsigned seed = 500;
    for (const Case& k : cases)
    {
        Tensor in = random_tensor(k.in, seed++, 0.1f, 2.f);
        ncnn::ParamDict pd;
        pd.set(0, k.op);
        pd.set(1, k.reduce_all);
        pd.set(2, k.coeff);
        if (k.axes.size())
            pd.set(3, int_array(k.axes));
        pd.set(4, k.keepdims);
        pd.set(5, 1);
        bool reduce[4] = {k.w, k.h, k.d, k.c};
        expect_tensor_near(run1("Reduction", pd, {}, {in}), reduction_ref(in, k.op, reduce, k.keepdims, k.coeff), 1e-5f,
                           "reduction case " + std::to_string(&k - cases));
    }
}

// ---- MemoryData, Split, Input ----------------------------------------------------

class SourceLayerTest : public LayerTest
{
};

TEST_F(SourceLayerTest, MemoryDataHandsOutItsTensor)
{
    struct Case
    {
        Tensor shape;
        int w, h, d, c;
    };
    // Absent axes are passed as 0 through keys 0, 1, 11 and 2 for w, h, d and c.
    const Case cases[] = {
        {t2(32, 32), 32, 32, 0, 0},
        {t3(1, 1, 256), 1, 1, 0, 256},
        {t1(7), 7, 0, 0, 0},
        {t3(3, 5, 2), 3, 5, 0, 2},
        {t4(3, 2, 2, 3), 3, 2, 2, 3},
    };
    unsigned seed = 600;
    for (const Case& k : cases)
    {
        Tensor want = random_tensor(k.shape, seed++);
        ncnn::ParamDict pd;
        pd.set(0, k.w);
        pd.set(1, k.h);
        pd.set(11, k.d);
        pd.set(2, k.c);
        // stored dense; the layer lays it out
        ncnn::Mat stored((int)want.v.size());
        // Four bytes per float: the stored Mat is the expected values packed densely.
        memcpy(stored.data, want.v.data(), want.v.size() * 4);
        expect_tensor_near(run1("MemoryData", pd, {stored}, {}), want, 0.f, "memorydata case " + std::to_string(&k - cases));
    }
}

TEST_F(SourceLayerTest, SplitSharesTheBottom)
{
    Tensor in = random_tensor(t3(4, 3, 2), 700);
    std::vector<Tensor> out;
    // Every top the layer gives must equal the input exactly.
    ASSERT_EQ(run("Split", ncnn::ParamDict(), {}, {in}, out, 3), 0);
    for (const Tensor& t : out)
        expect_tensor_near(t, in, 0.f, "split");
}

} // namespace
