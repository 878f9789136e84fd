// make_weights [--negated] <dir>: writes the synthetic weight blobs of the five
// networks, and the Windows build's cartoon variant, in ncnn's binary model format:
// <dir>/wbCartTemp.bin, wbCartTemp_win.bin, vggR3.bin, mtxR3.bin, mtxTmR3.bin,
// decR3.bin, creating <dir> as needed. Layouts follow the definitions in styleAPI/networks; the values
// are those of SyntheticNetworks.h, or with --negated every stored value with the
// opposite sign (zeros too): a set with the same layouts and other bytes throughout.
#include "SyntheticNetworks.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Sign of every stored value: -1 for the negated set.
float valueSign = 1.f;

// Half precision of a float that is zero or a normal half; anything else is refused,
// so every stored weight is exactly the value the design names.
uint16_t toHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    if ((x & 0x7fffffffu) == 0)
        return uint16_t(sign);
    const int exponent = int((x >> 23) & 0xffu) - 127 + 15;
    const uint32_t mantissa = x & 0x7fffffu;
    if (exponent <= 0 || exponent >= 31 || (mantissa & 0x1fffu) != 0)
        throw std::runtime_error("weight " + std::to_string(f) + " is not exact in half precision");
    return uint16_t(sign | uint32_t(exponent) << 10 | mantissa >> 13);
}

void putWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(v >> (8 * i)));
}

void putFloats(Bytes& out, const std::vector<float>& values)
{
    for (float f : values) {
        f *= valueSign;
        uint32_t x;
        std::memcpy(&x, &f, 4);
        putWord(out, x);
    }
}

// Weight array of a Convolution or InnerProduct: half-precision tag, halves, zero
// padding to 4 bytes.
void putHalves(Bytes& out, const std::vector<float>& values)
{
    putWord(out, 0x01306B47u);
    for (float f : values) {
        const uint16_t h = toHalf(f * valueSign);
        out.push_back((unsigned char)(h & 0xff));
        out.push_back((unsigned char)(h >> 8));
    }
    if (values.size() % 2)
        out.insert(out.end(), 2, 0);
}

// A convolution's weights ([out][in][k][k]) and biases, all zero until set.
struct Conv {
    Conv(int out, int in, int k, bool hasBias = true)
        : in(in), k(k), weights(size_t(out) * in * k * k), bias(hasBias ? out : 0) {}

    float& centre(int oc, int ic) { return weights[((size_t(oc) * in + ic) * k + k / 2) * k + k / 2]; }

    // Channels 0..n-1 reach the same output channels unchanged.
    Conv& pass(int n)
    {
        for (int c = 0; c < n; ++c)
            centre(c, c) = 1.f;
        return *this;
    }

    void write(Bytes& out) const
    {
        putHalves(out, weights);
        putFloats(out, bias);
    }

    int in, k;
    std::vector<float> weights, bias;
};

Bytes cartoon(const synth::CartoonDesign& d)
{
    Bytes out;
    Conv first(32, 3, 7);
    first.pass(3);
    for (int c = 0; c <= 3; ++c)
        first.bias[c] = synth::kCartoonLift;
    first.write(out);

    // Conv_1 .. Conv_7 with the four residual blocks: the silent down path.
    const int silent[][2] = {{32, 32}, {64, 32}, {64, 64}, {128, 64}, {128, 128}, {128, 128}, {128, 128},
                             {128, 128}, {128, 128}, {128, 128}, {128, 128}, {128, 128}, {64, 128},
                             {64, 64},   {32, 64}};
    for (const auto& s : silent)
        Conv(s[0], s[1], 3).write(out);

    Conv mix(32, 32, 3);
    for (int c = 0; c < 3; ++c)
        mix.centre(c, d.source[c]) = d.scale[c];
    mix.centre(3, 3) = 1.f;
    mix.write(out);

    Conv last(3, 32, 7, false);
    for (int c = 0; c < 3; ++c) {
        last.centre(c, c) = d.sign;
        last.centre(c, 3) = -d.sign * d.scale[c];
    }
    last.write(out);
    return out;
}

Bytes encoder()
{
    Bytes out;
    Conv colour(3, 3, 1);
    for (int c = 0; c < 3; ++c) {
        colour.centre(c, 2 - c) = synth::kEncoderScale;
        colour.bias[c] = synth::kEncoderBias[c];
    }
    colour.write(out);

    Conv lift(64, 3, 3);
    lift.pass(3);
    for (int c = 0; c <= 3; ++c)
        lift.bias[c] = synth::kEncoderLift;
    lift.write(out);

    Conv(64, 64, 3).pass(4).write(out);
    Conv(128, 64, 3).pass(4).write(out);
    Conv(128, 128, 3).pass(4).write(out);
    Conv(256, 128, 3).pass(4).write(out);
    return out;
}

Bytes featureTransform()
{
    Bytes out;
    Conv(32, 256, 1).pass(3).write(out);
    Conv(256, 32, 1).pass(3).write(out);
    return out;
}

// Zero-weight fully connected layer whose bias is the identity matrix with two rows
// exchanged.
void writeSwapMatrix(Bytes& out, const int swap[2])
{
    std::vector<float> bias(32 * 32);
    for (int r = 0; r < 32; ++r) {
        const int c = r == swap[0] ? swap[1] : r == swap[1] ? swap[0] : r;
        bias[r * 32 + c] = 1.f;
    }
    putHalves(out, std::vector<float>(1024 * 1024));
    putFloats(out, bias);
}

Bytes transformMatrices()
{
    Bytes out;
    putFloats(out, std::vector<float>(32 * 32));  // MemoryData 124
    putFloats(out, std::vector<float>(256));      // MemoryData 22
    for (const int* swap : {synth::kContentSwap, synth::kStyleSwap}) {
        Conv(128, 256, 3).write(out);
        Conv(64, 128, 3).write(out);
        Conv(32, 64, 3).write(out);
        writeSwapMatrix(out, swap);
    }
    return out;
}

Bytes decoder()
{
    Bytes out;
    Conv(128, 256, 3).pass(4).write(out);
    Conv(128, 128, 3).pass(4).write(out);
    Conv(64, 128, 3).pass(4).write(out);
    Conv(64, 64, 3).pass(4).write(out);
    Conv last(3, 64, 3);
    for (int c = 0; c < 3; ++c) {
        last.centre(c, 2 - c) = synth::kDecoderScale;
        last.centre(c, 3) = -synth::kDecoderScale;
        last.bias[c] = -synth::kEncoderBias[2 - c] / 255.f;
    }
    last.write(out);
    return out;
}

// errno after a failed call (EIO when the call left none).
int lastError() { return errno != 0 ? errno : EIO; }

// 0, or the error of the open, write or close that failed.
int writeFile(const std::string& path, const Bytes& data)
{
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return lastError();
    const int writeError = std::fwrite(data.data(), 1, data.size(), f) == data.size() ? 0 : lastError();
    const int closeError = std::fclose(f) == 0 ? 0 : lastError();
    return writeError != 0 ? writeError : closeError;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool negated = argc == 3 && std::strcmp(argv[1], "--negated") == 0;
    if (argc != 2 && !negated) {
        std::fprintf(stderr, "usage: make_weights [--negated] <output directory>\n");
        return 2;
    }
    if (negated)
        valueSign = -1.f;
    const char* dir = argv[argc - 1];
    struct Output {
        const char* stem;
        Bytes data;
        size_t size;  // the trained blob's size, which the layout must reproduce
    };
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        std::fprintf(stderr, "make_weights: cannot create %s (%s)\n", dir, made.message().c_str());
        return 1;
    }
    try {
        const Output outputs[] = {
            {"wbCartTemp", cartoon(synth::kCartoon), 2937288},
            {"wbCartTemp_win", cartoon(synth::kCartoonWindows), 2937288},
            {"vggR3", encoder(), 1111992},
            {"mtxR3", featureTransform(), 33928},
            {"mtxTmR3", transformMatrices(), 5757728},
            {"decR3", decoder(), 1110944},
        };
        for (const Output& o : outputs) {
            if (o.data.size() != o.size) {
                std::fprintf(stderr, "make_weights: %s has %zu bytes, expected %zu\n", o.stem, o.data.size(), o.size);
                return 1;
            }
            const std::string path = std::string(dir) + "/" + o.stem + ".bin";
            if (const int error = writeFile(path, o.data)) {
                std::fprintf(stderr, "make_weights: cannot write %s (%s)\n", path.c_str(), std::strerror(error));
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_weights: %s\n", e.what());
        return 1;
    }
    return 0;
}
