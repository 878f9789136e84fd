// Building with TAVELO_WEIGHTS_DIR: a second build tree of the plug-in embeds the
// weights of that directory (here make_weights --negated, other bytes than the
// stand-ins throughout), and wrong files stop the configure or the build with a
// message that names each of them.
// make_weights itself: it creates its directory and says why a write failed.
#include "NetworkDefinition.h"

#include <gtest/gtest.h>

#include "file_bytes.h"

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Scratch root for build trees and weight sets. Each test removes its own subdirectory before use.
const std::string kWork = TAVELO_PRODUCT_WEIGHTS_WORK_DIR;

void writeFile(const fs::path& path, const std::string& data)
{
    // The stream opens in binary mode with truncation, so the file holds exactly data. The
    // assertion reports the path if opening or writing failed.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
    ASSERT_TRUE(f.good()) << path;
}

// status is the raw value from pclose, or -1 when popen failed. output holds stdout and stderr
// combined.
struct Outcome {
    int status;
    std::string output;
};

Outcome run(const std::string& command)
{
    Outcome r{-1, ""};
    // Appending 2>&1 routes stderr through the pipe, so cmake and make_weights messages reach
    // output. The deleter closes the pipe on any early exit.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return r;
    char buf[4096];
    // Reads 4096-byte chunks until fread returns 0, and appends exactly n bytes each time.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;)
        r.output.append(buf, n);
    // release() hands the FILE to pclose directly so its status can be kept. Without it, the
    // unique_ptr would close the stream a second time.
    r.status = pclose(pipe.release());
    return r;
}

// Single quotes keep a path with spaces as one shell word.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Configures a tree of the project with only what the plug-in needs, its weights
// taken from weightsDir.
Outcome configure(const fs::path& tree, const fs::path& weightsDir)
{
    // The tree reuses the outer build's cmake, generator, make program and compilers. It turns
    // tests, benchmarks and the sanitizer off, so it builds only what the plug-in needs.
    return run(quoted(TAVELO_CMAKE) + " -S " + quoted(TAVELO_SOURCE_DIR) + " -B " + quoted(tree.string()) +
               " -G " + quoted(TAVELO_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + quoted(TAVELO_MAKE_PROGRAM) +
               " -DCMAKE_C_COMPILER=" + quoted(TAVELO_C_COMPILER) + " -DCMAKE_CXX_COMPILER=" +
               quoted(TAVELO_CXX_COMPILER) +
               " -DCMAKE_BUILD_TYPE=None -DTAVELO_TESTS=OFF -DTAVELO_BENCH=OFF -DTAVELO_SANITIZE=OFF"
               " -DTAVELO_WEIGHTS_DIR=" +
               quoted(weightsDir.string()));
}

Outcome build(const fs::path& tree, const std::string& target)
{
    // Builds the single named target with four parallel jobs.
    return run(quoted(TAVELO_CMAKE) + " --build " + quoted(tree.string()) + " -j 4 --target " + target);
}

// A fresh set of weights other than the stand-ins.
fs::path negatedWeights(const std::string& name)
{
    // Clearing and recreating dir means no file from an earlier run can be mistaken for output of
    // this one.
    const fs::path dir = fs::path(kWork) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A make_weights failure is reported with its output, but dir is still returned so the
    // caller's own checks run.
    const Outcome made = run(quoted(TAVELO_MAKE_WEIGHTS) + " --negated " + quoted(dir.string()));
    EXPECT_EQ(made.status, 0) << made.output;
    return dir;
}

TEST(ProductWeights, MakeWeightsCreatesItsDirectoryAndGivesTheReasonOfAFailure)
{
    const fs::path base = fs::path(kWork) / "make_weights";
    fs::remove_all(base);
    const fs::path nested = base / "new" / "dir";
    // Neither new nor new/dir exists at this point, so make_weights must create both levels
    // itself.
    const Outcome made = run(quoted(TAVELO_MAKE_WEIGHTS) + " " + quoted(nested.string()));
    EXPECT_EQ(made.status, 0) << made.output;
    // Two of the written blobs are checked against fixed byte sizes.
    EXPECT_EQ(fs::file_size(nested / "wbCartTemp.bin"), 2937288u);
    EXPECT_EQ(fs::file_size(nested / "decR3.bin"), 1110944u);

    // A file where the directory should be, and a directory where a blob should be.
    writeFile(base / "file", "x");
    // A directory named vggR3.bin makes writing that blob fail while the directory itself exists.
    fs::create_directories(base / "blocked" / "vggR3.bin");
    // Each case pairs a target with the one line make_weights must print. The bracketed reason is
    // the system's error text for ENOTDIR and EISDIR.
    const struct {
        fs::path dir;
        std::string message;
    } failures[] = {
        {base / "file" / "dir", "make_weights: cannot create " + (base / "file" / "dir").string() + " (Not a directory)"},
        {base / "blocked", "make_weights: cannot write " + (base / "blocked" / "vggR3.bin").string() + " (Is a directory)"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.dir);
        const Outcome failed = run(quoted(TAVELO_MAKE_WEIGHTS) + " " + quoted(f.dir.string()));
        EXPECT_NE(failed.status, 0);
        // The output must be exactly the message and one newline, so any extra line fails.
        EXPECT_EQ(failed.output, f.message + "\n");
    }
    fs::remove_all(base);
}

// Bytes of the named symbols of an ELF file, from its symbol table.
std::map<std::string, std::string> symbolBytes(const std::string& elf)
{
    // Reads a 64-bit ELF image held in memory and maps each defined symbol of every SHT_SYMTAB
    // section to its bytes in the file.
    std::map<std::string, std::string> bytes;
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    // Copies the i-th section header, which sits e_shoff plus i header sizes into the file.
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, elf.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_SYMTAB)
            continue;
        // A symbol table's sh_link names the string table that holds its symbol names.
        const Elf64_Shdr strtab = section(symtab.sh_link);
        for (size_t at = symtab.sh_offset; at + sizeof(Elf64_Sym) <= symtab.sh_offset + symtab.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, elf.data() + at, sizeof sym);
            // Skips undefined symbols and any index past the section table, which covers reserved
            // indices such as SHN_ABS.
            if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= eh.e_shnum)
                continue;
            const std::string name(elf.c_str() + strtab.sh_offset + sym.st_name);
            const Elf64_Shdr home = section(sym.st_shndx);
            // The file offset is the section's offset plus the symbol's distance from the section
            // address. A section at address 0x4000 and offset 0x3000 puts a symbol at 0x4010 on
            // byte 0x3010. A later symbol with the same name overwrites the entry.
            bytes[name] = elf.substr(home.sh_offset + (sym.st_value - home.sh_addr), sym.st_size);
        }
    }
    return bytes;
}

TEST(ProductWeights, PluginCarriesExactlyTheBytesOfTheDirectory)
{
    const fs::path weights = negatedWeights("negated");
    const fs::path tree = fs::path(kWork) / "build";
    const Outcome configured = configure(tree, weights);
    ASSERT_EQ(configured.status, 0) << configured.output;
    const Outcome built = build(tree, "Tavelo");
    ASSERT_EQ(built.status, 0) << built.output;

    const std::map<std::string, std::string> symbols = symbolBytes(readFile(tree / "styleAE" / "Tavelo.so"));
    const struct {
        const char* file;
        std::string symbol;  // without _Data / _Size
    } embedded[] = {{"wbCartTemp", "g_CART_NET"},
                    {"vggR3", "g_VGG_R3"},
                    {"mtxR3", "g_MTX_R3"},
                    {"mtxTmR3", "g_MTXTM_R3"},
                    {"decR3", "g_DEC_R3"}};
    for (const auto& e : embedded) {
        // Each given file must be non-empty and differ from the same-named file in
        // TAVELO_NETWORK_DIR. A match below can then come only from the given directory.
        const std::string given = readFile(weights / (std::string(e.file) + ".bin"));
        ASSERT_FALSE(given.empty()) << e.file;
        EXPECT_NE(given, readFile(fs::path(TAVELO_NETWORK_DIR) / (std::string(e.file) + ".bin"))) << e.file;
        // Each blob needs a _Data symbol with its bytes and a _Size symbol of exactly four bytes
        // holding its length.
        ASSERT_EQ(symbols.count(e.symbol + "_Data"), 1u) << e.symbol;
        EXPECT_TRUE(symbols.at(e.symbol + "_Data") == given) << e.symbol << " does not hold " << e.file << ".bin";
        uint32_t size = 0;
        ASSERT_EQ(symbols.at(e.symbol + "_Size").size(), sizeof size) << e.symbol;
        // The size is read in host byte order.
        std::memcpy(&size, symbols.at(e.symbol + "_Size").data(), sizeof size);
        EXPECT_EQ(size, given.size()) << e.symbol;
    }
    // The directory form, and with it the Windows build's resources, holds all six.
    for (const char* file : {"wbCartTemp", "wbCartTemp_win", "vggR3", "mtxR3", "mtxTmR3", "decR3"}) {
        const std::string name = std::string(file) + ".bin";
        EXPECT_TRUE(readFile(tree / "networks" / name) == readFile(weights / name)) << name;
    }
}

TEST(ProductWeights, WrongFilesStopTheBuildNamingEachFile)
{
    const fs::path tree = fs::path(kWork) / "build-wrong";

    // With two files removed, configure must fail and name each missing path. It must not name
    // vggR3.bin, which is present.
    const fs::path incomplete = negatedWeights("incomplete");
    fs::remove(incomplete / "mtxR3.bin");
    fs::remove(incomplete / "decR3.bin");
    const Outcome refused = configure(tree, incomplete);
    EXPECT_NE(refused.status, 0);
    for (const char* file : {"mtxR3.bin", "decR3.bin"})
        EXPECT_NE(refused.output.find((incomplete / file).string()), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find((incomplete / "vggR3.bin").string()), std::string::npos) << refused.output;

    const fs::path wrong = negatedWeights("wrong");
    // Parses a network's .param file from the source tree and lists the arrays that its .bin must
    // store.
    const auto arrays = [](const char* stem) {
        return netdef::storedArrays(
            netdef::parse(readFile(fs::path(TAVELO_SOURCE_DIR) / "styleAPI" / "networks" / (std::string(stem) + ".param"))));
    };
    const netdef::Array conv48 = arrays("decR3").at(4);  // Conv_48's weights, after Conv_14's and Conv_32's
    // These assertions confirm the index still points at a half-tagged Conv_48, so the decR3
    // mutation hits the intended array.
    ASSERT_EQ(conv48.layer, "Conv_48");
    ASSERT_TRUE(conv48.halfTagged);
    // Each case damages one file: vggR3 loses two bytes, wbCartTemp_win gains four, and decR3's
    // four bytes at Conv_48's offset are zeroed. message is the text expected after the path.
    const struct {
        const char* file;
        void (*mutate)(std::string& data, const netdef::Array& conv48);
        std::string message;
    } cases[] = {
        {"vggR3.bin", [](std::string& d, const netdef::Array&) { d.resize(d.size() - 2); },
         "has 1111990 bytes; the layout of vggR3.param needs 1111992"},
        {"wbCartTemp_win.bin", [](std::string& d, const netdef::Array&) { d.append(4, '\0'); },
         "has 2937292 bytes; the layout of wbCartTemp.param needs 2937288"},
        // A 32-bit float array where half precision belongs.
        {"decR3.bin", [](std::string& d, const netdef::Array& a) { d.replace(a.offset, 4, 4, '\0'); },
         "byte " + std::to_string(conv48.offset) + ", where the 73728 half-precision weights of Conv_48 begin, "
         "holds 00 00 00 00 instead of their tag 47 6b 30 01"},
    };
    // The files are damaged before configuring. Every file is then present, and the test expects
    // configure to pass and the tavelo_networks build to reject them.
    for (const auto& c : cases) {
        std::string data = readFile(wrong / c.file);
        c.mutate(data, conv48);
        writeFile(wrong / c.file, data);
    }
    const Outcome configured = configure(tree, wrong);
    ASSERT_EQ(configured.status, 0) << configured.output;
    const Outcome built = build(tree, "tavelo_networks");
    EXPECT_NE(built.status, 0);
    // Each message must appear after the file's full path and a colon.
    for (const auto& c : cases)
        EXPECT_NE(built.output.find((wrong / c.file).string() + ": " + c.message), std::string::npos)
            << c.file << "\n" << built.output;
    // The files that fit are named nowhere, and nothing reached the directory form.
    for (const char* fine : {"wbCartTemp.bin", "mtxR3.bin", "mtxTmR3.bin"}) {
        // Searching for the path followed by a colon matches only a message about that file.
        EXPECT_EQ(built.output.find((wrong / fine).string() + ":"), std::string::npos) << fine;
        EXPECT_FALSE(fs::exists(tree / "networks" / fine)) << fine;
    }
}

}  // namespace
