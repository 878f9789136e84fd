#ifndef NCNN_MODELBIN_H
#define NCNN_MODELBIN_H

#include "mat.h"

namespace ncnn {

class DataReader;

// Source of a layer's stored arrays.
// type 0: a 4-byte tag, then the payload the tag names; type 1: raw float32.
class ModelBin
{
public:
    ModelBin();
    virtual ~ModelBin();

    // Returns an empty Mat on failure.
    virtual Mat load(int w, int type) const = 0;
    virtual Mat load(int w, int h, int type) const;
    virtual Mat load(int w, int h, int c, int type) const;
    virtual Mat load(int w, int h, int d, int c, int type) const;
};

class ModelBinFromDataReader : public ModelBin
{
public:
    explicit ModelBinFromDataReader(const DataReader& dr);

    using ModelBin::load;
    Mat load(int w, int type) const override;

private:
    const DataReader& dr;
};

// Hands out the next Mat of the array on each call; w and type are ignored.
class ModelBinFromMatArray : public ModelBin
{
public:
    explicit ModelBinFromMatArray(const Mat* weights);

    using ModelBin::load;
    Mat load(int w, int type) const override;

private:
    mutable const Mat* weights;
};

} // namespace ncnn

#endif // NCNN_MODELBIN_H
