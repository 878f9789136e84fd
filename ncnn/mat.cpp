/*
 * Implements the host Mat and device VkMat tensors through shared templates that treat both
 * classes alike. Each allocating create overload ends in create_shape, which keeps matching
 * storage or releases it, sets the shape with set_shape, then calls allocate or vk_allocate.
 * Copies and assignments share one block and raise its atomic count; release lowers the count,
 * frees the block through the allocator when the last owner goes, and zeroes the fields. Mats
 * built over external pointers, and all sub-views, carry no count, so they never free anything and
 * must not outlive the storage they point into.
 */
#include "mat.h"

#include "gpu.h"

#include <string.h>

namespace ncnn {

// Channel step in elements: per-channel bytes rounded up to 16.
static size_t channel_step(size_t plane, size_t elemsize)
{
    // A zero element size would divide by zero below; returning 0 makes total() 0.
    if (elemsize == 0)
        return 0;
    // Example: a 3x3 plane of 4-byte floats is 36 bytes, rounded to 48, so each channel steps 12
    // elements and the last 3 of each are padding.
    return alignSize(plane * elemsize, 16) / elemsize;
}

// Shape fields shared by Mat and VkMat; cstep 0 when any extent is not
// positive, so total() is 0 and nothing is allocated.
template<typename M>
static void set_shape(M& m, int dims, int w, int h, int d, int c, size_t elemsize, int elempack)
{
    m.elemsize = elemsize;
    m.elempack = elempack;
    m.dims = dims;
    m.w = w;
    m.h = h;
    m.d = d;
    m.c = c;
    // elempack is checked too, so a shape with elempack 0 never gets a non-zero step.
    if (w <= 0 || h <= 0 || d <= 0 || c <= 0 || elempack <= 0)
        m.cstep = 0;
    else
        m.cstep = channel_step((size_t)w * h * d, elemsize);
}

template<typename M>
static bool same_shape(const M& m, int dims, int w, int h, int d, int c, size_t elemsize, int elempack)
{
    // Compares every shape field but not the allocator, which create_shape checks separately.
    return m.dims == dims && m.w == w && m.h == h && m.d == d && m.c == c && m.elemsize == elemsize && m.elempack == elempack;
}

// The eight create overloads of a mat class; an unchanged shape and
// allocator keep the existing storage.
#define NCNN_DEFINE_CREATE(M, A, ALLOCATE)                                                                   \
    void M::create(int _w, size_t _elemsize, A* _allocator)                                                  \
    {                                                                                                        \
        create(_w, _elemsize, 1, _allocator);                                                                \
    }                                                                                                        \
    void M::create(int _w, int _h, size_t _elemsize, A* _allocator)                                          \
    {                                                                                                        \
        create(_w, _h, _elemsize, 1, _allocator);                                                            \
    }                                                                                                        \
    void M::create(int _w, int _h, int _c, size_t _elemsize, A* _allocator)                                  \
    {                                                                                                        \
        create(_w, _h, _c, _elemsize, 1, _allocator);                                                        \
    }                                                                                                        \
    void M::create(int _w, int _h, int _d, int _c, size_t _elemsize, A* _allocator)                          \
    {                                                                                                        \
        create(_w, _h, _d, _c, _elemsize, 1, _allocator);                                                    \
    }                                                                                                        \
    void M::create(int _w, size_t _elemsize, int _elempack, A* _allocator)                                   \
    {                                                                                                        \
        create_shape(*this, 1, _w, 1, 1, 1, _elemsize, _elempack, _allocator, ALLOCATE);                     \
    }                                                                                                        \
    void M::create(int _w, int _h, size_t _elemsize, int _elempack, A* _allocator)                           \
    {                                                                                                        \
        create_shape(*this, 2, _w, _h, 1, 1, _elemsize, _elempack, _allocator, ALLOCATE);                    \
    }                                                                                                        \
    void M::create(int _w, int _h, int _c, size_t _elemsize, int _elempack, A* _allocator)                   \
    {                                                                                                        \
        create_shape(*this, 3, _w, _h, 1, _c, _elemsize, _elempack, _allocator, ALLOCATE);                   \
    }                                                                                                        \
    void M::create(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, A* _allocator)           \
    {                                                                                                        \
        create_shape(*this, 4, _w, _h, _d, _c, _elemsize, _elempack, _allocator, ALLOCATE);                  \
    }

template<typename M, typename A, typename F>
static void create_shape(M& m, int dims, int w, int h, int d, int c, size_t elemsize, int elempack, A* allocator, F allocate_storage)
{
    // Storage is kept only when data is set and both shape and allocator match, so calling
    // create(4, 4) twice does not reallocate and any copies sharing the block keep sharing it.
    if (m.data && same_shape(m, dims, w, h, d, c, elemsize, elempack) && m.allocator == allocator)
        return;
    // Dropping the old reference first frees the old block before the new one is requested when
    // this mat was its sole owner; other sharers keep it.
    m.release();
    set_shape(m, dims, w, h, d, c, elemsize, elempack);
    // The storage step sees the new shape, so a zero total leaves data null and the mat empty.
    allocate_storage(m, allocator);
}

// Shape and storage fields of src into dst (the reference count is handled
// by the caller).
template<typename M>
static void copy_fields(M& dst, const M& src)
{
    dst.data = src.data;
    dst.refcount = src.refcount;
    dst.elemsize = src.elemsize;
    dst.elempack = src.elempack;
    dst.allocator = src.allocator;
    dst.dims = src.dims;
    dst.w = src.w;
    dst.h = src.h;
    dst.d = src.d;
    dst.c = src.c;
    dst.cstep = src.cstep;
}

// Copy assignment: dst drops its own reference and shares src's storage.
template<typename M>
static M& assign_shared(M& dst, const M& src)
{
    // Without this check, release would clear src (the same object) before its fields are copied
    // back, leaving an empty mat while its block stays counted.
    if (&dst == &src)
        return dst;
    // The count is raised before dst lets go, so a block that dst and src both hold never reaches
    // zero in between; an uncounted src (null refcount) is shared as another uncounted view.
    if (src.refcount)
        NCNN_XADD(src.refcount, 1);
    dst.release();
    copy_fields(dst, src);
    return dst;
}

// The allocator field is not reset here; allocate and vk_allocate overwrite it on the next create.
template<typename M>
static void clear_fields(M& m)
{
    m.data = 0;
    m.refcount = 0;
    m.elemsize = 0;
    m.elempack = 0;
    m.dims = 0;
    m.w = 0;
    m.h = 0;
    m.d = 0;
    m.c = 0;
    m.cstep = 0;
}

// Data-less mat of the unpacked shape.
template<typename M>
static Mat shape_of(const M& m)
{
    // elempack is folded into the outermost extent and the result has elempack 1 and no data: dims
    // 3, w=4, h=4, c=2, elempack 4 gives a 4x4x8 shape, and dims outside 1..4 give a default Mat.
    if (m.dims == 1)
        return Mat(m.w * m.elempack, (void*)0);
    if (m.dims == 2)
        return Mat(m.w, m.h * m.elempack, (void*)0);
    if (m.dims == 3)
        return Mat(m.w, m.h, m.c * m.elempack, (void*)0);
    if (m.dims == 4)
        return Mat(m.w, m.h, m.d, m.c * m.elempack, (void*)0);
    return Mat();
}

// --------------------------------------------------------------------------
// Mat

Mat::Mat()
    : data(0), refcount(0), elemsize(0), elempack(0), allocator(0), dims(0), w(0), h(0), d(0), c(0), cstep(0)
{
}

// Zeroes every field before create runs, because create_shape calls release, which would otherwise
// read an uninitialised refcount and data.
#define NCNN_MAT_CTOR_BODY : data(0), refcount(0), elemsize(0), elempack(0), allocator(0), dims(0), w(0), h(0), d(0), c(0), cstep(0)

// Overloads without elempack use 1; a zero or negative extent leaves data null with the shape
// fields still set.
Mat::Mat(int _w, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _elemsize, _allocator); }
Mat::Mat(int _w, int _h, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _h, _elemsize, _allocator); }
Mat::Mat(int _w, int _h, int _c, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _h, _c, _elemsize, _allocator); }
Mat::Mat(int _w, int _h, int _d, int _c, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _h, _d, _c, _elemsize, _allocator); }
Mat::Mat(int _w, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _elemsize, _elempack, _allocator); }
Mat::Mat(int _w, int _h, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _h, _elemsize, _elempack, _allocator); }
Mat::Mat(int _w, int _h, int _c, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _h, _c, _elemsize, _elempack, _allocator); }
Mat::Mat(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY { create(_w, _h, _d, _c, _elemsize, _elempack, _allocator); }

// The pointer is adopted without a refcount, so release never frees it; the allocator is stored
// but plays no part in freeing this data.
Mat::Mat(int _w, void* _data, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 1, _w, 1, 1, 1, _elemsize, 1);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, int _h, void* _data, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 2, _w, _h, 1, 1, _elemsize, 1);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 3, _w, _h, 1, _c, _elemsize, 1);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, int _h, int _d, int _c, void* _data, size_t _elemsize, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 4, _w, _h, _d, _c, _elemsize, 1);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 1, _w, 1, 1, 1, _elemsize, _elempack);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, int _h, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 2, _w, _h, 1, 1, _elemsize, _elempack);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 3, _w, _h, 1, _c, _elemsize, _elempack);
    data = _data;
    allocator = _allocator;
}

Mat::Mat(int _w, int _h, int _d, int _c, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator) NCNN_MAT_CTOR_BODY
{
    set_shape(*this, 4, _w, _h, _d, _c, _elemsize, _elempack);
    data = _data;
    allocator = _allocator;
}

#undef NCNN_MAT_CTOR_BODY

Mat::Mat(const Mat& m)
    : data(m.data), refcount(m.refcount), elemsize(m.elemsize), elempack(m.elempack), allocator(m.allocator), dims(m.dims), w(m.w), h(m.h), d(m.d), c(m.c), cstep(m.cstep)
{
    // addref raises the count only for owned storage, so a copy of a view is another uncounted
    // view.
    addref();
}

Mat::~Mat()
{
    release();
}

Mat& Mat::operator=(const Mat& m)
{
    return assign_shared(*this, m);
}

void Mat::fill(float v)
{
    fill<float>(v);
}

void Mat::fill(int v)
{
    fill<int>(v);
}

void Mat::addref()
{
    if (refcount)
        NCNN_XADD(refcount, 1);
}

void Mat::release()
{
    // NCNN_XADD returns the value before the add, so 1 means this mat held the last reference:
    // with two sharers the first release sees 2 and only decrements, the second sees 1 and frees.
    if (refcount && NCNN_XADD(refcount, -1) == 1)
    {
        // Storage goes back to the allocator it came from, or to fastFree when none was given.
        if (allocator)
            allocator->fastFree(data);
        else
            fastFree(data);
    }

    clear_fields(*this);
}

bool Mat::empty() const
{
    // A data-less mat such as one from shape() is empty even though its extents are set.
    return data == 0 || total() == 0;
}

size_t Mat::total() const
{
    // Counts channel padding: a 3x3x2 float mat has cstep 12, so total() is 24, not 18.
    return cstep * c;
}

int Mat::elembits() const
{
    // Bits per scalar: elemsize 16 with elempack 4 gives 32, and elempack 0 gives 0 instead of
    // dividing by zero.
    return elempack ? (int)(elemsize * 8 / elempack) : 0;
}

Mat Mat::shape() const
{
    return shape_of(*this);
}

// Allocates storage for the shape already set; leaves the mat empty when
// the shape is empty or memory runs out.
static void allocate(Mat& m, Allocator* _allocator)
{
    m.allocator = _allocator;
    // An empty shape allocates nothing and leaves data null.
    if (m.total() == 0)
        return;
    // The refcount int sits right after the data, so the data size is rounded up to 4 to keep it
    // aligned: 3 two-byte elements (6 bytes) become 8, and 24 floats take 96 bytes plus 4 for the
    // count.
    const size_t totalsize = alignSize(m.total() * m.elemsize, 4);
    void* p = _allocator ? _allocator->fastMalloc(totalsize + sizeof(int)) : fastMalloc(totalsize + sizeof(int));
    if (!p)
    {
        // data and refcount stay null (release cleared them), so the mat reports empty while its
        // shape fields stay set.
        NCNN_LOGE("Mat: failed to allocate %zu bytes", totalsize);
        return;
    }
    m.data = p;
    m.refcount = (int*)((unsigned char*)p + totalsize);
    *m.refcount = 1;
}

// Expands the eight Mat create overloads with allocate as the storage step.
NCNN_DEFINE_CREATE(Mat, Allocator, allocate)

template<typename Dst, typename Src, typename A>
static void create_like_shape(Dst& dst, const Src& m, A* _allocator)
{
    // Copies dims, extents, elemsize and elempack from m but none of its data; for dims outside
    // 1..4 dst is just released.
    const int dims = m.dims;
    if (dims == 1)
        dst.create(m.w, m.elemsize, m.elempack, _allocator);
    else if (dims == 2)
        dst.create(m.w, m.h, m.elemsize, m.elempack, _allocator);
    else if (dims == 3)
        dst.create(m.w, m.h, m.c, m.elemsize, m.elempack, _allocator);
    else if (dims == 4)
        dst.create(m.w, m.h, m.d, m.c, m.elemsize, m.elempack, _allocator);
    else
        dst.release();
}

void Mat::create_like(const Mat& m, Allocator* _allocator)
{
    create_like_shape(*this, m, _allocator);
}

void Mat::create_like(const VkMat& m, Allocator* _allocator)
{
    create_like_shape(*this, m, _allocator);
}

Mat Mat::clone(Allocator* _allocator) const
{
    // An empty source gives a default mat, not an allocated one of the same shape.
    if (empty())
        return Mat();

    Mat m;
    m.create_like(*this, _allocator);
    // An allocation failure returns the new, empty mat.
    if (m.empty())
        return m;

    // The new mat always has the aligned step for its shape, so totals differ only when the
    // source's cstep was set by hand, as in depth_range or channel on a 4-D mat: depth_range(0, 2)
    // of a 3x3 plane has cstep 9 and total 18, the clone has cstep 12 and total 24, so each of the
    // 2 channels copies 9 elements separately.
    if (total() == m.total())
    {
        // Equal steps on both sides, so one copy covers all channels, padding included.
        memcpy(m.data, data, total() * elemsize);
    }
    else
    {
        // Only the w*h*d real elements of each channel are copied; destination padding is left as
        // allocated.
        const size_t size = (size_t)w * h * d * elemsize;
        for (int q = 0; q < c; q++)
            memcpy((unsigned char*)m.data + m.cstep * q * m.elemsize, (const unsigned char*)data + cstep * q * elemsize, size);
    }
    return m;
}

// The assignment drops this mat's old reference; if the clone fails the mat ends up empty.
void Mat::clone_from(const Mat& mat, Allocator* _allocator)
{
    *this = mat.clone(_allocator);
}

// Reshape keeping data where the layout allows, else into a new dense
// (1-D/2-D) or channel-aligned (3-D/4-D) mat.
static Mat reshape_impl(const Mat& m, int dims, int w, int h, int d, int c, Allocator* allocator)
{
    // The count ignores elempack, so the target extents must describe the same number of packed
    // elements.
    const size_t count = (size_t)m.w * m.h * m.d * m.c;
    // A zero or negative extent or a count mismatch returns an empty mat, e.g. reshaping 18
    // elements to 4x4.
    if (w <= 0 || h <= 0 || d <= 0 || c <= 0 || (size_t)w * h * d * c != count)
        return Mat();

    // Changing the channel count between 3-D/4-D shapes goes through a flat 1-D mat, so the two
    // cases below first strip the source padding and then add the target padding.
    if (m.dims >= 3 && dims >= 3 && c != m.c)
        return reshape_impl(reshape_impl(m, 1, (int)count, 1, 1, 1, allocator), dims, w, h, d, c, allocator);

    const size_t es = m.elemsize;
    const size_t src_plane = (size_t)m.w * m.h * m.d;
    const size_t dst_plane = (size_t)w * h * d;

    // Flattening a padded source needs a dense copy: a 3x3x2 float mat with cstep 12 reshaped to
    // 18 copies 9 elements per channel to offsets 0 and 9.
    if (dims <= 2 && m.dims >= 3 && m.cstep != src_plane)
    {
        Mat out;
        if (dims == 1)
            out.create(w, es, m.elempack, allocator);
        else
            out.create(w, h, es, m.elempack, allocator);
        if (out.empty())
            return out;
        for (int q = 0; q < m.c; q++)
            memcpy((unsigned char*)out.data + src_plane * q * es, (const unsigned char*)m.data + m.cstep * q * es, src_plane * es);
        return out;
    }

    // Splitting dense data into several channels needs a copy when the plane is not a multiple of
    // 16 bytes: 18 floats to 3x3x2 has plane 9 and step 12, so each 9-element run moves to offset
    // 12*q; a 4x1x2 float target has step 4 equal to its plane and falls through to sharing.
    if (dims >= 3 && m.dims <= 2 && c > 1 && channel_step(dst_plane, es) != dst_plane)
    {
        Mat out;
        if (dims == 3)
            out.create(w, h, c, es, m.elempack, allocator);
        else
            out.create(w, h, d, c, es, m.elempack, allocator);
        if (out.empty())
            return out;
        for (int q = 0; q < c; q++)
            memcpy((unsigned char*)out.data + out.cstep * q * es, (const unsigned char*)m.data + dst_plane * q * es, dst_plane * es);
        return out;
    }

    // Every other case shares the source block (the copy raises its count) and only rewrites the
    // shape; set_shape's recomputed cstep leaves each channel starting where the source has it.
    Mat out = m;
    set_shape(out, dims, w, h, d, c, es, m.elempack);
    return out;
}

Mat Mat::reshape(int _w, Allocator* _allocator) const
{
    return reshape_impl(*this, 1, _w, 1, 1, 1, _allocator);
}

Mat Mat::reshape(int _w, int _h, Allocator* _allocator) const
{
    return reshape_impl(*this, 2, _w, _h, 1, 1, _allocator);
}

Mat Mat::reshape(int _w, int _h, int _c, Allocator* _allocator) const
{
    return reshape_impl(*this, 3, _w, _h, 1, _c, _allocator);
}

Mat Mat::reshape(int _w, int _h, int _d, int _c, Allocator* _allocator) const
{
    return reshape_impl(*this, 4, _w, _h, _d, _c, _allocator);
}

static unsigned char* byte_at(void* data, size_t offset)
{
    return (unsigned char*)data + offset;
}

// A 4-D mat yields a 3-D view whose channels are its depth planes, with cstep forced to w*h
// because depths lie back to back inside a channel; other mats yield a 2-D w x h view. _c must be
// below c.
Mat Mat::channel(int _c)
{
    if (dims == 4)
    {
        Mat m(w, h, d, byte_at(data, cstep * _c * elemsize), elemsize, elempack, allocator);
        m.cstep = (size_t)w * h;
        return m;
    }
    return Mat(w, h, byte_at(data, cstep * _c * elemsize), elemsize, elempack, allocator);
}

const Mat Mat::channel(int _c) const
{
    // The const overloads here and below forward to the non-const versions through const_cast.
    return const_cast<Mat*>(this)->channel(_c);
}

Mat Mat::depth(int z)
{
    // Offsets from the start of data by z planes of w*h, so on a 4-D mat it reaches depths of
    // channel 0 only; call it on a channel() view for other channels.
    return Mat(w, h, byte_at(data, (size_t)w * h * z * elemsize), elemsize, elempack, allocator);
}

const Mat Mat::depth(int z) const
{
    return const_cast<Mat*>(this)->depth(z);
}

float* Mat::row(int y)
{
    // The offset is w*y elements from the start of data, so y addresses rows of the first channel
    // or depth plane.
    return (float*)byte_at(data, (size_t)w * y * elemsize);
}

const float* Mat::row(int y) const
{
    return (const float*)byte_at(data, (size_t)w * y * elemsize);
}

Mat Mat::channel_range(int _c, int channels)
{
    Mat m;
    if (dims == 4)
        m = Mat(w, h, d, channels, byte_at(data, cstep * _c * elemsize), elemsize, elempack, allocator);
    else
        m = Mat(w, h, channels, byte_at(data, cstep * _c * elemsize), elemsize, elempack, allocator);
    // Keeping the parent's cstep makes the view's channel q the parent's channel _c + q, padding
    // included.
    m.cstep = cstep;
    return m;
}

const Mat Mat::channel_range(int _c, int channels) const
{
    return const_cast<Mat*>(this)->channel_range(_c, channels);
}

Mat Mat::depth_range(int z, int depths)
{
    // A 3-D view whose channels are depth planes z onward, with cstep w*h matching how depths are
    // stored inside one channel.
    Mat m(w, h, depths, byte_at(data, (size_t)w * h * z * elemsize), elemsize, elempack, allocator);
    m.cstep = (size_t)w * h;
    return m;
}

const Mat Mat::depth_range(int z, int depths) const
{
    return const_cast<Mat*>(this)->depth_range(z, depths);
}

Mat Mat::row_range(int y, int rows)
{
    return Mat(w, rows, byte_at(data, (size_t)w * y * elemsize), elemsize, elempack, allocator);
}

const Mat Mat::row_range(int y, int rows) const
{
    return const_cast<Mat*>(this)->row_range(y, rows);
}

Mat Mat::range(int x, int n)
{
    // Counts x elements from the start of data, so on multi-channel mats it indexes the flat
    // storage, padding included.
    return Mat(n, byte_at(data, (size_t)x * elemsize), elemsize, elempack, allocator);
}

const Mat Mat::range(int x, int n) const
{
    return const_cast<Mat*>(this)->range(x, n);
}

static float half_to_float(unsigned short v)
{
    // Sign bit 15 moves to bit 31.
    const unsigned int sign = (v & 0x8000u) << 16;
    const unsigned int exponent = (v >> 10) & 0x1f;
    unsigned int mantissa = v & 0x3ff;
    unsigned int bits;
    if (exponent == 0)
    {
        if (mantissa == 0)
        {
            bits = sign;
        }
        else
        {
            // subnormal: normalise
            int e = -1;
            // Shift until the implicit bit 10 is set, counting extra shifts in e: 0x0001 needs 10
            // shifts, e ends at 9, the exponent field is 127-15-9 = 103, and the result is 2^-24.
            do
            {
                e++;
                mantissa <<= 1;
            } while (!(mantissa & 0x400));
            bits = sign | ((unsigned int)(127 - 15 - e) << 23) | ((mantissa & 0x3ff) << 13);
        }
    }
    else if (exponent == 0x1f)
    {
        // All-ones exponent: infinity when the mantissa is 0, otherwise NaN with its mantissa bits
        // shifted into place.
        bits = sign | 0x7f800000u | (mantissa << 13);
    }
    else
    {
        // Normal values rebias the exponent from 15 to 127 and widen the mantissa by 13 bits:
        // 0x3C00 has exponent 15 and mantissa 0, giving 127 << 23, which is 1.0f.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    // memcpy reinterprets the bit pattern as a float without pointer type punning.
    memcpy(&f, &bits, sizeof(f));
    return f;
}

Mat Mat::from_float16(const unsigned short* _data, int size)
{
    // A zero or negative size gives an empty mat, returned without reading _data.
    Mat m(size);
    if (m.empty())
        return m;
    float* out = m;
    for (int i = 0; i < size; i++)
        out[i] = half_to_float(_data[i]);
    return m;
}

// --------------------------------------------------------------------------
// VkMat

VkMat::VkMat()
    : data(0), refcount(0), elemsize(0), elempack(0), allocator(0), dims(0), w(0), h(0), d(0), c(0), cstep(0)
{
}

// Zeroes the fields before create for the same reason as Mat: create_shape releases first.
#define NCNN_VKMAT_CTOR_BODY : data(0), refcount(0), elemsize(0), elempack(0), allocator(0), dims(0), w(0), h(0), d(0), c(0), cstep(0)

VkMat::VkMat(int _w, size_t _elemsize, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _elemsize, _allocator); }
VkMat::VkMat(int _w, int _h, size_t _elemsize, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _h, _elemsize, _allocator); }
VkMat::VkMat(int _w, int _h, int _c, size_t _elemsize, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _h, _c, _elemsize, _allocator); }
VkMat::VkMat(int _w, int _h, int _d, int _c, size_t _elemsize, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _h, _d, _c, _elemsize, _allocator); }
VkMat::VkMat(int _w, size_t _elemsize, int _elempack, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _elemsize, _elempack, _allocator); }
VkMat::VkMat(int _w, int _h, size_t _elemsize, int _elempack, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _h, _elemsize, _elempack, _allocator); }
VkMat::VkMat(int _w, int _h, int _c, size_t _elemsize, int _elempack, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _h, _c, _elemsize, _elempack, _allocator); }
VkMat::VkMat(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, VkAllocator* _allocator) NCNN_VKMAT_CTOR_BODY { create(_w, _h, _d, _c, _elemsize, _elempack, _allocator); }

#undef NCNN_VKMAT_CTOR_BODY

VkMat::VkMat(const VkMat& m)
    : data(m.data), refcount(m.refcount), elemsize(m.elemsize), elempack(m.elempack), allocator(m.allocator), dims(m.dims), w(m.w), h(m.h), d(m.d), c(m.c), cstep(m.cstep)
{
    addref();
}

VkMat::~VkMat()
{
    release();
}

VkMat& VkMat::operator=(const VkMat& m)
{
    return assign_shared(*this, m);
}

Mat VkMat::mapped() const
{
    // Only a block from a mappable allocator that has a host mapping can be viewed; any other case
    // gives an empty Mat.
    if (!data || !allocator || !allocator->mappable || !data->mapped_ptr)
        return Mat();

    void* ptr = mapped_ptr();
    // The view has no refcount and no allocator, so it does not keep the buffer alive; its cstep
    // comes from set_shape on the same shape.
    if (dims == 1)
        return Mat(w, ptr, elemsize, elempack, 0);
    if (dims == 2)
        return Mat(w, h, ptr, elemsize, elempack, 0);
    if (dims == 3)
        return Mat(w, h, c, ptr, elemsize, elempack, 0);
    if (dims == 4)
        return Mat(w, h, d, c, ptr, elemsize, elempack, 0);
    return Mat();
}

void* VkMat::mapped_ptr() const
{
    if (!data || !data->mapped_ptr)
        return 0;
    // The block's offset is added to the mapping base so the pointer lands on this mat's first
    // element.
    return (unsigned char*)data->mapped_ptr + data->offset;
}

static void vk_allocate(VkMat& m, VkAllocator* _allocator)
{
    m.allocator = _allocator;
    if (m.total() == 0)
        return;
    // There is no default device allocator; without one the mat stays empty after logging.
    if (!_allocator)
    {
        NCNN_LOGE("VkMat: create without allocator");
        return;
    }
    // No trailing int is reserved: the count lives in the returned VkBufferMemory, so block and
    // count share a lifetime.
    VkBufferMemory* p = _allocator->fastMalloc(alignSize(m.total() * m.elemsize, 4));
    // Failure leaves data null and the mat empty, without a log.
    if (!p)
        return;
    m.data = p;
    m.refcount = &p->refcount;
    *m.refcount = 1;
}

// Expands the eight VkMat create overloads with vk_allocate as the storage step.
NCNN_DEFINE_CREATE(VkMat, VkAllocator, vk_allocate)

void VkMat::create_like(const Mat& m, VkAllocator* _allocator)
{
    create_like_shape(*this, m, _allocator);
}

void VkMat::create_like(const VkMat& m, VkAllocator* _allocator)
{
    create_like_shape(*this, m, _allocator);
}

void VkMat::addref()
{
    if (refcount)
        NCNN_XADD(refcount, 1);
}

void VkMat::release()
{
    // On the last reference the block goes back to the recorded allocator; with no allocator
    // nothing is freed.
    if (refcount && NCNN_XADD(refcount, -1) == 1)
    {
        if (allocator)
            allocator->fastFree(data);
    }

    clear_fields(*this);
}

bool VkMat::empty() const
{
    return data == 0 || total() == 0;
}

size_t VkMat::total() const
{
    return cstep * c;
}

int VkMat::elembits() const
{
    return elempack ? (int)(elemsize * 8 / elempack) : 0;
}

Mat VkMat::shape() const
{
    return shape_of(*this);
}

// These accessors return 0 for a mat without a block.
VkBuffer VkMat::buffer() const
{
    return data ? data->buffer : 0;
}

size_t VkMat::buffer_offset() const
{
    return data ? data->offset : 0;
}

size_t VkMat::buffer_capacity() const
{
    return data ? data->capacity : 0;
}

} // namespace ncnn
