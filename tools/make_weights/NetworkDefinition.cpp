/*
 * Parses a network definition given as text into a Definition and works out where each layer's
 * stored arrays lie in the weight data, throwing a runtime_error prefixed "definition: " on any
 * malformed or unsupported input. The text holds a magic line, a line of layer and blob counts,
 * then one line per layer: type, name, input and output counts, their blob names, and key=value
 * parameters. While reading, parse tracks blob flow: each input must already be produced and is
 * consumed only once, and each output is produced once; blobs nothing consumes become the
 * definition's outputs. Layer::intParam and Layer::intArray read the parsed parameter text back
 * with type checks, and storedArrays walks the layers in order to lay their weight arrays out back
 * to back.
 */
#include "NetworkDefinition.h"

#include <set>
#include <sstream>
#include <stdexcept>

namespace netdef {

namespace {

// Every error goes through here, so callers see only std::runtime_error.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("definition: " + what); }

// Trailing characters are rejected: "12x" parses 12 with used at 2, not 3, and fails; empty and
// out-of-range tokens fail through the caught exception.
int toInt(const std::string& token, const std::string& where)
{
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(token, &used);
    } catch (const std::exception&) {
        fail("not an integer: '" + token + "' in " + where);
    }
    if (used != token.size())
        fail("not an integer: '" + token + "' in " + where);
    return v;
}

// Keeps empty fields, including a trailing one that getline drops: "1,2," gives "1", "2" and "".
// An empty string gives no parts.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!s.empty() && s.back() == sep)
        parts.push_back("");
    return parts;
}

// A token with '.', 'e' or 'E' counts as a float; any other must parse as an integer.
bool isFloatToken(const std::string& t) { return t.find_first_of(".eE") != std::string::npos; }

void parseParam(Layer& layer, const std::string& token)
{
    const std::string where = "layer " + layer.name;
    const size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0)
        fail("parameter without '=': '" + token + "' in " + where);
    const int key = toInt(token.substr(0, eq), where);
    const std::string value = token.substr(eq + 1);
    if (value.empty())
        fail("parameter without value: '" + token + "' in " + where);
    Param p;
    int id = key;
    // Keys at or below -23300 mark arrays: "-23303=2,1,4" is array 3, with a count of 2 followed
    // by the values 1 and 4.
    if (key <= -23300) {
        id = -23300 - key;
        p.isArray = true;
        const std::vector<std::string> parts = split(value, ',');
        // value is known to be non-empty here, so split gives at least one part.
        const int count = toInt(parts.front(), where);
        if (count < 0 || size_t(count) + 1 != parts.size())
            fail("array length mismatch in '" + token + "' in " + where);
        p.values.assign(parts.begin() + 1, parts.end());
    } else {
        if (value.find(',') != std::string::npos)
            fail("comma in scalar '" + token + "' in " + where);
        p.values.push_back(value);
    }
    // Checked after the array mapping, so key -23332 maps to id 32 and fails.
    if (id < 0 || id >= 32)
        fail("parameter id out of range in '" + token + "' in " + where);
    // Values stay as text; parsing an integer token here only validates it.
    for (const std::string& v : p.values) {
        if (v.empty() || v.size() > 15)
            fail("value token empty or longer than 15 characters in '" + token + "' in " + where);
        if (!isFloatToken(v))
            toInt(v, where);
    }
    // A scalar and an array with the same id, such as 3 and -23303, also count as given twice.
    if (!layer.params.emplace(id, p).second)
        fail("parameter " + std::to_string(id) + " given twice in " + where);
}

}  // namespace

// An absent parameter gives def; an array or float value throws rather than being converted.
int Layer::intParam(int id, int def) const
{
    const auto it = params.find(id);
    if (it == params.end())
        return def;
    if (it->second.isArray || isFloatToken(it->second.values[0]))
        fail("parameter " + std::to_string(id) + " of " + name + " is not an integer");
    return toInt(it->second.values[0], name);
}

// Unlike intParam there is no default: an absent parameter throws.
std::vector<int> Layer::intArray(int id) const
{
    const auto it = params.find(id);
    if (it == params.end() || !it->second.isArray)
        fail("parameter " + std::to_string(id) + " of " + name + " is not an array");
    std::vector<int> v;
    for (const std::string& t : it->second.values) {
        if (isFloatToken(t))
            fail("array " + std::to_string(id) + " of " + name + " is not an integer array");
        v.push_back(toInt(t, name));
    }
    return v;
}

Definition parse(const std::string& text)
{
    // The final line end is stripped before splitting, so a blank last line becomes a short layer
    // line and fails.
    if (text.empty() || text.back() != '\n')
        fail("text does not end with a line end");
    if (text.find_first_of("\r\t") != std::string::npos)
        fail("carriage return or tab in the text");
    std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
    if (lines.size() < 2 || lines[0] != "7767517")
        fail("magic line is not 7767517");
    Definition def;
    int layerCount = 0;
    {
        std::istringstream in(lines[1]);
        std::string a, b, rest;
        if (!(in >> a >> b) || (in >> rest))
            fail("second line is not '<layers> <blobs>'");
        layerCount = toInt(a, "header");
        def.blobCount = toInt(b, "header");
    }
    // Exactly layerCount lines must follow the two header lines.
    if (layerCount <= 0 || def.blobCount <= 0 || lines.size() != size_t(layerCount) + 2)
        fail("layer count does not match the layer lines");

    std::set<std::string> produced, consumed, layerNames;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<std::string> tokens;
        for (std::string t; in >> t;)
            tokens.push_back(t);
        if (tokens.size() < 4)
            fail("short layer line " + std::to_string(i + 1));
        Layer layer;
        layer.type = tokens[0];
        layer.name = tokens[1];
        const int nin = toInt(tokens[2], layer.name), nout = toInt(tokens[3], layer.name);
        if (nin < 0 || nout < 1 || tokens.size() < size_t(4 + nin + nout))
            fail("bad blob counts in layer " + layer.name);
        if (!layerNames.insert(layer.name).second)
            fail("layer name repeated: " + layer.name);
        for (const std::string& t : tokens)
            if (t.size() > 255)
                fail("name longer than 255 characters in layer " + layer.name);
        layer.inputs.assign(tokens.begin() + 4, tokens.begin() + 4 + nin);
        layer.outputs.assign(tokens.begin() + 4 + nin, tokens.begin() + 4 + nin + nout);
        // Layers must come in producing order, and each blob feeds one layer only.
        for (const std::string& b : layer.inputs) {
            if (!produced.count(b))
                fail("blob " + b + " used before it is produced, in layer " + layer.name);
            if (!consumed.insert(b).second)
                fail("blob " + b + " consumed twice (needs a Split), in layer " + layer.name);
        }
        for (const std::string& b : layer.outputs)
            if (!produced.insert(b).second)
                fail("blob " + b + " produced twice, in layer " + layer.name);
        for (size_t t = 4 + nin + nout; t < tokens.size(); ++t)
            parseParam(layer, tokens[t]);
        if (layer.type == "Input")
            def.inputs.push_back(layer.outputs[0]);
        def.layers.push_back(layer);
    }
    // Counts distinct produced blob names, not the header's promise.
    if (produced.size() != size_t(def.blobCount))
        fail("blob count " + std::to_string(def.blobCount) + " but " + std::to_string(produced.size()) + " blobs");
    // Outputs come in layer order, then in output order within each layer.
    for (const Layer& l : def.layers)
        for (const std::string& b : l.outputs)
            if (!consumed.count(b))
                def.outputs.push_back(b);
    return def;
}

std::vector<Array> storedArrays(const Definition& def)
{
    static const std::set<std::string> storeNothing = {"Input",   "Split",     "BinaryOp",  "Interp",
                                                       "Permute", "Pooling",   "Reshape",   "Reduction",
                                                       "ExpandDims", "Padding", "Gemm"};
    std::vector<Array> arrays;
    size_t offset = 0;
    // Arrays lie back to back: each starts at the running offset, which then grows by its size.
    auto add = [&](const Layer& l, size_t bytes, size_t values, bool tagged) {
        arrays.push_back({l.name, offset, bytes, values, tagged});
        offset += bytes;
    };
    for (const Layer& l : def.layers) {
        if (l.type == "Convolution" || l.type == "InnerProduct") {
            const bool conv = l.type == "Convolution";
            const int outputs = l.intParam(0, 0);
            const int weights = l.intParam(conv ? 6 : 2, 0);
            if (outputs <= 0 || weights <= 0 || weights % outputs != 0)
                fail("weight count of " + l.name + " does not fit its outputs");
            if (l.intParam(8, 0) != 0 || (conv && l.intParam(19, 0) != 0))
                fail(l.name + " is int8 or has dynamic weights");
            // Two bytes per weight, rounded up to a multiple of 4, plus 4 bytes for the tag: 9
            // weights give 18, then 20, then 24 bytes.
            add(l, 4 + (size_t(weights) * 2 + 3) / 4 * 4, size_t(weights), true);
            // A nonzero parameter 5 (Convolution) or 1 (InnerProduct) adds an untagged array of
            // one 4-byte value per output.
            if (l.intParam(conv ? 5 : 1, 0))
                add(l, size_t(outputs) * 4, size_t(outputs), false);
        } else if (l.type == "MemoryData") {
            // Parameter 21 defaults to 1; any other value is rejected.
            if (l.intParam(21, 1) != 1)
                fail(l.name + " stores a tagged array");
            size_t count = 1;
            // Multiplies the positive sizes among parameters 0, 1, 11 and 2: 4 and 3 give 12
            // values and 48 bytes; with none set the count stays 1.
            for (int id : {0, 1, 11, 2})
                if (const int n = l.intParam(id, 0); n > 0)
                    count *= size_t(n);
            add(l, count * 4, count, false);
        } else if (storeNothing.count(l.type)) {
            // These types add no array, but fail when their parameters say they carry constant
            // data.
            if (l.type == "Padding" && l.intParam(6, 0) != 0)
                fail(l.name + " stores per-channel pad values");
            if (l.type == "Gemm" && (l.intParam(4, 0) || l.intParam(5, 0) || l.intParam(6, 0)))
                fail(l.name + " stores constant matrices");
        } else {
            // Any type not named above fails rather than being skipped.
            fail("layer type " + l.type + " is not one the networks use");
        }
    }
    return arrays;
}

}  // namespace netdef
