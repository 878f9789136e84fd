#ifndef NCNN_DATAREADER_H
#define NCNN_DATAREADER_H

#include <stddef.h>
#include <stdio.h>

#include <string>

namespace ncnn {

// Source of .param text and .bin bytes.
class DataReader
{
public:
    DataReader();
    virtual ~DataReader();

    // scanf-style read of one value; returns the number of conversions (1 on success).
    virtual int scan(const char* format, void* p) const;

    // Copies up to size bytes; returns the number copied.
    virtual size_t read(void* buf, size_t size) const;

    // Hands out a pointer to the next size bytes without copying; returns size,
    // or 0 when the reader cannot do that (then read() must be used).
    virtual size_t reference(size_t size, const void** buf) const;
};

class DataReaderFromStdio : public DataReader
{
public:
    explicit DataReaderFromStdio(FILE* fp);

    int scan(const char* format, void* p) const override;
    size_t read(void* buf, size_t size) const override;

private:
    FILE* fp;
};

// Reads from memory and moves the caller's pointer forward as data is used.
// Without a size the text must be zero-terminated and reads are not bounded;
// with a size nothing beyond mem + size is ever read.
class DataReaderFromMemory : public DataReader
{
public:
    explicit DataReaderFromMemory(const unsigned char*& mem);
    DataReaderFromMemory(const unsigned char*& mem, size_t size);

    int scan(const char* format, void* p) const override;
    size_t read(void* buf, size_t size) const override;
    size_t reference(size_t size, const void** buf) const override;

private:
    size_t remaining() const;

    const unsigned char*& mem;
    const unsigned char* end;
    bool bounded;
    // zero-terminated copy of a bounded text that has no terminator of its own
    mutable std::string text;
    mutable const unsigned char* text_base;
};

} // namespace ncnn

#endif // NCNN_DATAREADER_H
