/*
 * Declares the host tensor Mat and its device counterpart VkMat, which share one field layout so
 * the templates in mat.cpp serve both. Inline templates for fill, typed row access, pointer
 * conversion and float indexing follow the classes and compute addresses directly from data, w and
 * elemsize.
 */
#ifndef NCNN_MAT_H
#define NCNN_MAT_H

#include "allocator.h"
#include "platform.h"

#include <stddef.h>
#include <string.h>

namespace ncnn {

// Forward declaration so Mat::create_like can take a device mat.
class VkMat;

// Planar tensor in host memory, shapes [w], [w,h], [w,h,c], [w,h,d,c].
// Channels start at 16-byte aligned offsets (cstep). Copies share the data
// through an atomic reference count.
class Mat
{
public:
    Mat();
    // Allocating constructors: an omitted elemsize means 4 bytes and an omitted elempack means 1;
    // a zero or negative extent leaves the mat empty.
    Mat(int w, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    // Shares m's storage, raising its count when m owns it.
    Mat(const Mat& m);
    // external data, not owned
    Mat(int w, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int c, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int c, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    // Frees the storage only when this was the last counted owner.
    ~Mat();

    // Shares storage like the copy constructor; self-assignment changes nothing.
    Mat& operator=(const Mat& m);

    void fill(float v);
    void fill(int v);
    template<typename T>
    void fill(T v);

    // Deep copy with each channel at the aligned step whatever the source's cstep; an empty source
    // gives an empty mat.
    Mat clone(Allocator* allocator = 0) const;
    void clone_from(const Mat& mat, Allocator* allocator = 0);

    // Returns a mat sharing this data when the layout allows, else a new copy; a mismatched
    // element count gives an empty mat.
    Mat reshape(int w, Allocator* allocator = 0) const;
    Mat reshape(int w, int h, Allocator* allocator = 0) const;
    Mat reshape(int w, int h, int c, Allocator* allocator = 0) const;
    Mat reshape(int w, int h, int d, int c, Allocator* allocator = 0) const;

    // Replaces the current contents: the old reference is dropped before allocating, so views of
    // the old block stop being valid if this was its last owner.
    void create(int w, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, int h, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, int h, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, int h, int d, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create(int w, int h, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create(int w, int h, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create(int w, int h, int d, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    // Takes shape, elemsize and elempack from m, host or device, but not its data.
    void create_like(const Mat& m, Allocator* allocator = 0);
    void create_like(const VkMat& m, Allocator* allocator = 0);

    void addref();
    // Drops this reference, freeing on the last one, and zeroes every field except allocator.
    void release();

    bool empty() const;
    // Counts channel padding, so it can exceed w*h*d*c.
    size_t total() const;
    // Bits per packed scalar, 0 when elempack is 0.
    int elembits() const;

    // data-less mat carrying the unpacked shape
    Mat shape() const;

    // views without reference count
    Mat channel(int c);
    const Mat channel(int c) const;
    Mat depth(int z);
    const Mat depth(int z) const;
    // Row y of the first channel, returned as float whatever the element size.
    float* row(int y);
    const float* row(int y) const;
    template<typename T>
    T* row(int y);
    template<typename T>
    const T* row(int y) const;

    // channel_range views keep the parent's cstep; depth_range views use w*h.
    Mat channel_range(int c, int channels);
    const Mat channel_range(int c, int channels) const;
    Mat depth_range(int z, int depths);
    const Mat depth_range(int z, int depths) const;
    Mat row_range(int y, int rows);
    const Mat row_range(int y, int rows) const;
    Mat range(int x, int n);
    const Mat range(int x, int n) const;

    // Raw data pointer cast to the requested type.
    template<typename T>
    operator T*();
    template<typename T>
    operator const T*() const;

    // Indexes data as floats from its start, padding included.
    float& operator[](size_t i);
    const float& operator[](size_t i) const;

    // fp16 values to a 1-D fp32 mat
    static Mat from_float16(const unsigned short* data, int size);

public:
    // Owned block, external memory, or null.
    void* data;
    // null for external data
    int* refcount;
    // bytes per element (elempack scalars)
    size_t elemsize;
    // Scalars per element; 0 in a default or released mat.
    int elempack;
    // Frees owned data; null means fastFree is used.
    Allocator* allocator;
    // 1 to 4 for a shaped mat, 0 when default or released.
    int dims;
    int w;
    int h;
    // 1 unless dims is 4.
    int d;
    // Channel count; 1 for 1-D and 2-D mats.
    int c;
    // elements per channel
    size_t cstep;
};

// Planar tensor in a device buffer; same shape rules as Mat.
class VkMat
{
public:
    // Each constructor needs a VkAllocator; with null the mat stays empty.
    VkMat();
    VkMat(int w, size_t elemsize, VkAllocator* allocator);
    VkMat(int w, int h, size_t elemsize, VkAllocator* allocator);
    VkMat(int w, int h, int c, size_t elemsize, VkAllocator* allocator);
    VkMat(int w, int h, int d, int c, size_t elemsize, VkAllocator* allocator);
    VkMat(int w, size_t elemsize, int elempack, VkAllocator* allocator);
    VkMat(int w, int h, size_t elemsize, int elempack, VkAllocator* allocator);
    VkMat(int w, int h, int c, size_t elemsize, int elempack, VkAllocator* allocator);
    VkMat(int w, int h, int d, int c, size_t elemsize, int elempack, VkAllocator* allocator);
    VkMat(const VkMat& m);
    ~VkMat();

    // Shares the device block like Mat::operator=.
    VkMat& operator=(const VkMat& m);

    // mapped memory as a Mat view; empty when the allocator is not mappable
    Mat mapped() const;
    // Host address of the first element, or null when the block is not mapped.
    void* mapped_ptr() const;

    // Same overload set as Mat::create, with the same reuse and release rules.
    void create(int w, size_t elemsize, VkAllocator* allocator);
    void create(int w, int h, size_t elemsize, VkAllocator* allocator);
    void create(int w, int h, int c, size_t elemsize, VkAllocator* allocator);
    void create(int w, int h, int d, int c, size_t elemsize, VkAllocator* allocator);
    void create(int w, size_t elemsize, int elempack, VkAllocator* allocator);
    void create(int w, int h, size_t elemsize, int elempack, VkAllocator* allocator);
    void create(int w, int h, int c, size_t elemsize, int elempack, VkAllocator* allocator);
    void create(int w, int h, int d, int c, size_t elemsize, int elempack, VkAllocator* allocator);
    void create_like(const Mat& m, VkAllocator* allocator);
    void create_like(const VkMat& m, VkAllocator* allocator);

    void addref();
    void release();

    bool empty() const;
    size_t total() const;
    int elembits() const;

    Mat shape() const;

    VkBuffer buffer() const;
    size_t buffer_offset() const;
    size_t buffer_capacity() const;

public:
    // Device block; null when empty.
    VkBufferMemory* data;
    // points at data->refcount
    int* refcount;
    size_t elemsize;
    int elempack;
    VkAllocator* allocator;
    int dims;
    int w;
    int h;
    int d;
    int c;
    // Elements per channel, aligned as for Mat.
    size_t cstep;
};

template<typename T>
inline void Mat::fill(T v)
{
    // Writes total()*elemsize/sizeof(T) values, so channel padding is filled too: a 3x3x2 float
    // mat gets 24 writes.
    size_t size = total() * elemsize / sizeof(T);
    T* ptr = (T*)data;
    for (size_t i = 0; i < size; i++)
        ptr[i] = v;
}

template<typename T>
inline T* Mat::row(int y)
{
    // Uses w and elemsize only, so y counts rows from the start of data.
    return (T*)((unsigned char*)data + (size_t)w * y * elemsize);
}

template<typename T>
inline const T* Mat::row(int y) const
{
    return (const T*)((unsigned char*)data + (size_t)w * y * elemsize);
}

template<typename T>
inline Mat::operator T*()
{
    return (T*)data;
}

template<typename T>
inline Mat::operator const T*() const
{
    return (const T*)data;
}

inline float& Mat::operator[](size_t i)
{
    // Treats data as floats whatever elemsize or elempack is.
    return ((float*)data)[i];
}

inline const float& Mat::operator[](size_t i) const
{
    return ((const float*)data)[i];
}

} // namespace ncnn

#endif // NCNN_MAT_H
