/*
 * Provides three readers: the base DataReader yields nothing, DataReaderFromStdio forwards to
 * fscanf and fread on its FILE, and DataReaderFromMemory consumes memory by advancing the caller's
 * own pointer, held by reference, so after loading that pointer sits just past the data used.
 */
#include "datareader.h"

#include <string.h>

namespace ncnn {

DataReader::DataReader()
{
}

DataReader::~DataReader()
{
}

int DataReader::scan(const char* /*format*/, void* /*p*/) const
{
    return 0;
}

size_t DataReader::read(void* /*buf*/, size_t /*size*/) const
{
    return 0;
}

size_t DataReader::reference(size_t /*size*/, const void** /*buf*/) const
{
    // Returning 0 tells callers that no pointer was handed out and read() must be used instead;
    // the stdio reader inherits this.
    return 0;
}

DataReaderFromStdio::DataReaderFromStdio(FILE* _fp)
    : fp(_fp)
{
}

int DataReaderFromStdio::scan(const char* format, void* p) const
{
    return fscanf(fp, format, p);
}

size_t DataReaderFromStdio::read(void* buf, size_t size) const
{
    return fread(buf, 1, size, fp);
}

DataReaderFromMemory::DataReaderFromMemory(const unsigned char*& _mem)
    : mem(_mem), end(0), bounded(false), text_base(0)
{
}

DataReaderFromMemory::DataReaderFromMemory(const unsigned char*& _mem, size_t size)
    : mem(_mem), end(_mem + size), bounded(true), text_base(0)
{
}

size_t DataReaderFromMemory::remaining() const
{
    return bounded ? (size_t)(end - mem) : (size_t)-1;
}

int DataReaderFromMemory::scan(const char* format, void* p) const
{
    if (bounded && remaining() == 0)
        return -1;
    const char* s = (const char*)mem;
    if (bounded && !memchr(mem, 0, remaining()))
    {
        // bounded text without a terminator: scan a terminated copy
        if (!text_base || mem < text_base || mem > text_base + text.size())
        {
            // The copy is rebuilt only when mem has left the previous copy, so successive scans
            // over one unterminated text share it.
            text.assign((const char*)mem, remaining());
            text_base = mem;
        }
        s = text.c_str() + (mem - text_base);
    }

    size_t fmtlen = strlen(format);
    char* fmt = new char[fmtlen + 3];
    memcpy(fmt, format, fmtlen);
    // Appending %n makes sscanf store how many characters it consumed, which is how far mem moves;
    // nconsumed stays 0 when matching stops before %n, and then mem does not move.
    memcpy(fmt + fmtlen, "%n", 3);

    int nconsumed = 0;
    int nscan = sscanf(s, fmt, p, &nconsumed);
    delete[] fmt;

    if (nconsumed > 0 && (size_t)nconsumed <= remaining())
        mem += nconsumed;
    return nscan;
}

size_t DataReaderFromMemory::read(void* buf, size_t size) const
{
    if (size > remaining())
        size = remaining();
    if (size == 0)
        return 0;
    memcpy(buf, mem, size);
    mem += size;
    return size;
}

size_t DataReaderFromMemory::reference(size_t size, const void** buf) const
{
    // All or nothing: asking for more than remains hands out no pointer and leaves mem unmoved.
    if (size > remaining())
        return 0;
    *buf = mem;
    mem += size;
    return size;
}

} // namespace ncnn
