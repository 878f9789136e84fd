/*
 * Turns a layer's stored weight arrays into Mats. The shaped load overloads of ModelBin check the
 * shape, call the one-dimensional load(w, type) that each subclass supplies, and reshape what
 * comes back. ModelBinFromDataReader pulls bytes from a DataReader: type 1 is raw float32, while
 * type 0 starts with a 4-byte little-endian tag that picks a float16, int8, float32 or
 * table-indexed payload, and byte payloads are padded to a multiple of four. ModelBinFromMatArray
 * instead hands out the successive Mats of a caller's array. A failure yields an empty Mat.
 */
#include "modelbin.h"

#include "datareader.h"
#include "platform.h"

#include <string.h>

#include <vector>

namespace ncnn {

namespace {

// Each tag is compared with the first four payload bytes, assembled little-endian in load(w,
// type).
const unsigned int TAG_FP16 = 0x01306B47;
const unsigned int TAG_INT8 = 0x000D4B38;
const unsigned int TAG_FP32 = 0x0002C056;

size_t align4(size_t n)
{
    // Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0.
    return (n + 3) & ~(size_t)3;
}

// Reads exactly size bytes in bounded chunks, so a short stream fails before a
// huge declared size is ever allocated.
bool read_exact(const DataReader& dr, size_t size, std::vector<unsigned char>& out)
{
    // Growing by at most 4 MiB per step keeps the buffer close to what the stream actually
    // delivers.
    const size_t chunk = 4 << 20;
    out.clear();
    while (out.size() < size)
    {
        size_t n = size - out.size();
        if (n > chunk)
            n = chunk;
        size_t old = out.size();
        // The room is made before the read so that data() + old points at n writable bytes.
        out.resize(old + n);
        size_t nread = dr.read(out.data() + old, n);
        if (nread != n)
        {
            // The buffer is trimmed to the bytes really received, and the callers log that count.
            out.resize(old + nread);
            return false;
        }
    }
    return true;
}

// A 1-D fp32 Mat of w elements filled from raw little-endian floats.
Mat load_raw_float(const DataReader& dr, int w, const char* what)
{
    std::vector<unsigned char> buf;
    if (!read_exact(dr, (size_t)w * 4, buf))
    {
        NCNN_LOGE("ModelBin read %s failed %zd", what, (ssize_t)buf.size());
        return Mat();
    }
    Mat m(w);
    // If allocation fails, the empty Mat is returned as the failure.
    if (m.empty())
        return m;
    memcpy(m.data, buf.data(), (size_t)w * 4);
    return m;
}

} // namespace

ModelBin::ModelBin()
{
}

ModelBin::~ModelBin()
{
}

Mat ModelBin::load(int w, int h, int type) const
{
    // The product is taken in long long, so 65536 x 65536 is rejected instead of wrapping, and w *
    // h then fits the int taken by load(w, type).
    if (w <= 0 || h <= 0 || (long long)w * h > 0x7fffffff)
    {
        NCNN_LOGE("ModelBin load invalid shape %d x %d", w, h);
        return Mat();
    }
    Mat m = load(w * h, type);
    // Only a successful load is reshaped; an empty Mat passes straight through.
    return m.empty() ? m : m.reshape(w, h);
}

Mat ModelBin::load(int w, int h, int c, int type) const
{
    if (w <= 0 || h <= 0 || c <= 0 || (long long)w * h * c > 0x7fffffff)
    {
        NCNN_LOGE("ModelBin load invalid shape %d x %d x %d", w, h, c);
        return Mat();
    }
    Mat m = load(w * h * c, type);
    return m.empty() ? m : m.reshape(w, h, c);
}

Mat ModelBin::load(int w, int h, int d, int c, int type) const
{
    if (w <= 0 || h <= 0 || d <= 0 || c <= 0 || (long long)w * h * d * c > 0x7fffffff)
    {
        NCNN_LOGE("ModelBin load invalid shape %d x %d x %d x %d", w, h, d, c);
        return Mat();
    }
    Mat m = load(w * h * d * c, type);
    return m.empty() ? m : m.reshape(w, h, d, c);
}

ModelBinFromDataReader::ModelBinFromDataReader(const DataReader& _dr)
    : dr(_dr)
{
}

Mat ModelBinFromDataReader::load(int w, int type) const
{
    // This bound keeps w * 4 within int range: 536870912 is rejected because four times it exceeds
    // 0x7fffffff.
    if (w <= 0 || w > 0x7fffffff / 4)
    {
        NCNN_LOGE("ModelBin load invalid size %d", w);
        return Mat();
    }

    if (type == 1)
        return load_raw_float(dr, w, "weight_data");

    if (type != 0)
    {
        NCNN_LOGE("ModelBin load type %d not implemented", type);
        return Mat();
    }

    unsigned char flag[4];
    size_t nread = dr.read(flag, 4);
    if (nread != 4)
    {
        NCNN_LOGE("ModelBin read flag_struct failed %zd", (ssize_t)nread);
        return Mat();
    }
    // The tag is assembled little-endian whatever the host byte order, and the four bytes are
    // summed separately.
    unsigned int tag = (unsigned int)flag[0] | ((unsigned int)flag[1] << 8) | ((unsigned int)flag[2] << 16) | ((unsigned int)flag[3] << 24);
    unsigned int sum = (unsigned int)flag[0] + flag[1] + flag[2] + flag[3];

    if (tag == TAG_FP16)
    {
        std::vector<unsigned char> buf;
        // w halves take 2 * w bytes, rounded up: with w = 3 it reads 8 bytes and ignores the last
        // 2.
        if (!read_exact(dr, align4((size_t)w * 2), buf))
        {
            NCNN_LOGE("ModelBin read float16_weights failed %zd", (ssize_t)buf.size());
            return Mat();
        }
        std::vector<unsigned short> half((size_t)w);
        for (int i = 0; i < w; i++)
            half[i] = (unsigned short)(buf[2 * i] | (buf[2 * i + 1] << 8));
        return Mat::from_float16(half.data(), w);
    }

    if (tag == TAG_INT8)
    {
        std::vector<unsigned char> buf;
        if (!read_exact(dr, align4((size_t)w), buf))
        {
            NCNN_LOGE("ModelBin read int8_weights failed %zd", (ssize_t)buf.size());
            return Mat();
        }
        // Each element is one byte, holding the raw int8 values.
        Mat m(w, (size_t)1u);
        if (m.empty())
            return m;
        memcpy(m.data, buf.data(), (size_t)w);
        return m;
    }

    // The sum of four unsigned bytes is zero only when all four are zero, and that flag is also
    // read as raw float32.
    if (tag == TAG_FP32 || sum == 0)
        return load_raw_float(dr, w, "weight_data");

    // quantised: 256-entry float table, then one index byte per value
    std::vector<unsigned char> table;
    // The table holds 256 float32 entries (1024 bytes). Each index byte after it selects one
    // entry.
    if (!read_exact(dr, 256 * 4, table))
    {
        NCNN_LOGE("ModelBin read quantization_value failed %zd", (ssize_t)table.size());
        return Mat();
    }
    std::vector<unsigned char> index;
    if (!read_exact(dr, align4((size_t)w), index))
    {
        NCNN_LOGE("ModelBin read index_array failed %zd", (ssize_t)index.size());
        return Mat();
    }
    Mat m(w);
    if (m.empty())
        return m;
    float* out = (float*)m.data;
    for (int i = 0; i < w; i++)
        memcpy(&out[i], &table[index[i] * 4], 4);
    return m;
}

ModelBinFromMatArray::ModelBinFromMatArray(const Mat* _weights)
    : weights(_weights)
{
}

Mat ModelBinFromMatArray::load(int /*w*/, int /*type*/) const
{
    // A null array makes every call return an empty Mat.
    if (!weights)
        return Mat();
    // weights is mutable so that this const method can advance it. Each call returns the Mat at
    // the current position and moves past it, so layers must ask in the same order the array was
    // filled.
    return *weights++;
}

} // namespace ncnn
