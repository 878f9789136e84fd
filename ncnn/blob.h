#ifndef NCNN_BLOB_H
#define NCNN_BLOB_H

#include "mat.h"

#include <string>

namespace ncnn {

class Blob
{
public:
    Blob();

    std::string name;
    // index of the layer that writes the blob
    int producer;
    // index of the last layer that reads it, -1 if none
    int consumer;
    // shape hint, possibly empty
    Mat shape;
};

} // namespace ncnn

#endif // NCNN_BLOB_H
