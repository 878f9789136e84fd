// Strict reader of network definitions in ncnn's text format, and the byte layout
// of the weight arrays the layers store: the build checks weight blobs against it,
// the tests check the embedded networks with it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace netdef {

struct Param {
    bool isArray = false;
    std::vector<std::string> values;  // one token for a scalar
};

struct Layer {
    std::string type, name;
    std::vector<std::string> inputs, outputs;
    std::map<int, Param> params;

    // Integer scalar parameter; def when absent. Throws when it is not an integer scalar.
    int intParam(int id, int def) const;
    // Integer array parameter; throws when absent or not an integer array.
    std::vector<int> intArray(int id) const;
};

struct Definition {
    int blobCount = 0;
    std::vector<Layer> layers;
    std::vector<std::string> inputs;   // tops of the Input layers
    std::vector<std::string> outputs;  // blobs produced and never consumed
};

// Parses the text and checks it: magic, counts, one layer a line with LF ends, blob
// names declared before use and consumed at most once, parameter ids and value
// tokens as the reader accepts them. Throws std::runtime_error naming the fault.
Definition parse(const std::string& text);

// One stored array of a layer: where it starts in the blob, how many bytes it has
// and how many values it holds.
struct Array {
    std::string layer;
    size_t offset = 0, bytes = 0, values = 0;
    bool halfTagged = false;  // half-precision values behind the tag 0x01306B47
};

// Lays out the arrays the layers store, in definition order. Throws for a layer
// type outside the ones the networks use or a parameter combination that stores
// data this reader does not know.
std::vector<Array> storedArrays(const Definition& def);

}  // namespace netdef
