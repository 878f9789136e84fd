// check_weights <definitions dir> <weights dir> <output dir>: checks the six weight
// blobs of <weights dir> (wbCartTemp.bin, wbCartTemp_win.bin, vggR3.bin, mtxR3.bin,
// mtxTmR3.bin, decR3.bin) against the layouts that the network definitions
// <definitions dir>/<stem>.param imply: the exact size, and the half-precision tag
// at the start of every weight array. Every fault is reported with its file; only
// when all six pass are they copied into <output dir>, byte for byte.
#include "NetworkDefinition.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kHalfTag[4] = {0x47, 0x6B, 0x30, 0x01};

struct Blob {
    const char* stem;        // file stem of the blob
    const char* definition;  // stem of the definition it belongs to
};

// The Windows build's cartoon weights have the cartoon generator's layout.
const Blob kBlobs[] = {{"wbCartTemp", "wbCartTemp"}, {"wbCartTemp_win", "wbCartTemp"}, {"vggR3", "vggR3"},
                       {"mtxR3", "mtxR3"},           {"mtxTmR3", "mtxTmR3"},           {"decR3", "decR3"}};

bool readFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size < 0)
        return false;
    data.resize(size_t(size));
    in.seekg(0);
    return bool(in.read(&data[0], size));
}

bool writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    out.close();
    return !out.fail();
}

std::string hexBytes(const std::string& data, size_t at)
{
    std::string s;
    char byte[4];
    for (size_t i = at; i < at + 4; ++i) {
        std::snprintf(byte, sizeof byte, i == at ? "%02x" : " %02x", unsigned(static_cast<unsigned char>(data[i])));
        s += byte;
    }
    return s;
}

// The faults of one blob against its layout; empty when it fits.
std::vector<std::string> faults(const std::string& data, const std::vector<netdef::Array>& arrays,
                                const std::string& definition)
{
    std::vector<std::string> found;
    size_t needed = 0, tagged = 0;
    for (const netdef::Array& a : arrays) {
        needed = a.offset + a.bytes;
        tagged += a.halfTagged;
    }
    if (data.size() != needed)
        found.push_back("has " + std::to_string(data.size()) + " bytes; the layout of " + definition + " needs " +
                        std::to_string(needed) + " (" + std::to_string(arrays.size()) + " arrays, " +
                        std::to_string(tagged) + " of them tagged half-precision weights)");
    size_t badTags = 0;
    for (const netdef::Array& a : arrays) {
        if (!a.halfTagged || a.offset + 4 > data.size() || data.compare(a.offset, 4, kHalfTag, 4) == 0)
            continue;
        if (badTags++ == 0)
            found.push_back("byte " + std::to_string(a.offset) + ", where the " + std::to_string(a.values) +
                            " half-precision weights of " + a.layer + " begin, holds " + hexBytes(data, a.offset) +
                            " instead of their tag 47 6b 30 01");
    }
    if (badTags > 1)
        found.push_back(std::to_string(badTags - 1) + " more weight arrays without the tag");
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: check_weights <definitions dir> <weights dir> <output dir>\n");
        return 2;
    }
    const std::string definitions = argv[1], weights = argv[2], output = argv[3];
    std::vector<std::string> blobs;
    bool ok = true;
    for (const Blob& b : kBlobs) {
        const std::string definitionPath = definitions + "/" + b.definition + ".param";
        const std::string path = weights + "/" + b.stem + ".bin";
        std::string text, data;
        std::vector<netdef::Array> arrays;
        try {
            if (!readFile(definitionPath, text))
                throw std::runtime_error("cannot be read");
            arrays = netdef::storedArrays(netdef::parse(text));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "check_weights: %s: %s\n", definitionPath.c_str(), e.what());
            return 1;
        }
        if (!readFile(path, data)) {
            std::fprintf(stderr, "check_weights: %s: cannot be read\n", path.c_str());
            ok = false;
            continue;
        }
        for (const std::string& f : faults(data, arrays, std::string(b.definition) + ".param")) {
            std::fprintf(stderr, "check_weights: %s: %s\n", path.c_str(), f.c_str());
            ok = false;
        }
        blobs.push_back(std::move(data));
    }
    if (!ok)
        return 1;
    for (size_t i = 0; i < blobs.size(); ++i) {
        const std::string path = output + "/" + kBlobs[i].stem + ".bin";
        if (!writeFile(path, blobs[i])) {
            std::fprintf(stderr, "check_weights: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
