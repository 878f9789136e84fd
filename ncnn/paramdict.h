#ifndef NCNN_PARAMDICT_H
#define NCNN_PARAMDICT_H

#include "mat.h"

#include <string>

// at most 32 parameters a layer, ids 0..31
#define NCNN_MAX_PARAM_COUNT 32

namespace ncnn {

class DataReader;
class Net;

// Typed key/value store of a layer's parameters.
// Stored types: 0 none, 1 int-or-float (binary), 2 int, 3 float,
// 4 array (unknown element type), 5 int array, 6 float array, 7 string.
class ParamDict
{
public:
    ParamDict();
    ParamDict(const ParamDict& rhs);
    ParamDict& operator=(const ParamDict& rhs);
    virtual ~ParamDict();

    int type(int id) const;

    // No conversion: an int stored where a float is read yields its bit pattern,
    // an array read as a scalar yields 0.
    int get(int id, int def) const;
    float get(int id, float def) const;
    Mat get(int id, const Mat& def) const;
    std::string get(int id, const std::string& def) const;

    void set(int id, int i);
    void set(int id, float f);
    void set(int id, const Mat& v);
    void set(int id, const std::string& s);

protected:
    friend class Net;

    void clear();

    // Reads the key=value pairs of one layer in the text format.
    // Returns 0, or -1 with a message on stderr.
    int load_param(const DataReader& dr);

private:
    struct Entry
    {
        int type;
        union
        {
            int i;
            float f;
        };
        Mat v;
        std::string s;
    };
    Entry params[NCNN_MAX_PARAM_COUNT];
};

} // namespace ncnn

#endif // NCNN_PARAMDICT_H
