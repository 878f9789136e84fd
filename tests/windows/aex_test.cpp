// The cross-built plug-in Tavelo.aex as the host meets it: loaded with LoadLibrary,
// its entry point, its property-list and weight resources, and its commands.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PluginLibrary.h"
#include "TestHost.h"
#include "WinCheck.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The languages FindResourceExA is asked for; a resource stored under any other language is not
// found.
const WORD kLangEnglishUS = 1033;
const WORD kLangChineseSimplified = 2052;

// A missing file fails a check and yields an empty vector, which then differs from any non-empty
// resource.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  CHECK(in.good());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plug-in loaded into this process, as a host loads it.
struct Module {
  // Loaded at construction and freed in the destructor; a failed load leaves handle null, which
  // each case checks before use.
  HMODULE handle = LoadLibraryA(TAVELO_AEX_PATH);
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
};

// Callback for EnumResourceLanguagesA: list carries the address of the vector to fill, and
// returning TRUE keeps the enumeration going.
BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

// Every language the resource is stored under, in enumeration order; empty if it does not exist.
std::vector<WORD> languagesOf(HMODULE module, LPCSTR type, int id) {
  std::vector<WORD> languages;
  EnumResourceLanguagesA(module, type, MAKEINTRESOURCEA(id), collectLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

// The bytes are copied out because the resource memory belongs to the module, which the caller
// frees; a missing resource fails a check and gives an empty vector.
Bytes resourceBytes(HMODULE module, LPCSTR type, int id, WORD language) {
  HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
  if (!CHECK(found != nullptr)) return {};
  const unsigned char* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  return Bytes(data, data + SizeofResource(module, found));
}

// Follows e_lfanew from the DOS header to the NT headers of the mapped image; entry is an
// IMAGE_DIRECTORY_ENTRY_* index.
const IMAGE_DATA_DIRECTORY& directory(HMODULE module, int entry) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[entry];
}

// Names the module exports.
std::vector<std::string> exportedNames(HMODULE module) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
  const IMAGE_DATA_DIRECTORY& exports = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  std::vector<std::string> names;
  // A zero address means the module has no export directory.
  if (!exports.VirtualAddress) return names;
  const IMAGE_EXPORT_DIRECTORY* d = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exports.VirtualAddress);
  const DWORD* nameOffsets = reinterpret_cast<const DWORD*>(base + d->AddressOfNames);
  // AddressOfNames holds one offset per name, each to a zero-terminated string relative to the
  // image base.
  for (DWORD i = 0; i < d->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
  return names;
}

// Names of the DLLs the module imports from.
std::vector<std::string> importedLibraries(HMODULE module) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
  const IMAGE_DATA_DIRECTORY& imports = directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::vector<std::string> names;
  if (!imports.VirtualAddress) return names;
  // The import descriptor table ends at the first entry whose Name is zero.
  for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name; ++d)
    names.emplace_back(reinterpret_cast<const char*>(base + d->Name));
  return names;
}

// The caller must keep at + 4 within bytes; the value is read in host byte order.
uint32_t word32(const Bytes& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace

WIN_CASE(LoadsAndExportsEffectMain) {
  Module aex;
  if (!CHECK(aex.handle != nullptr)) return;
  CHECK(GetProcAddress(aex.handle, "EffectMain") != nullptr);
  // The comparison against a one-element vector requires EffectMain to be the only exported name.
  CHECK(exportedNames(aex.handle) == std::vector<std::string>{"EffectMain"});
}

WIN_CASE(ImportsOnlySystemLibraries) {
  Module aex;
  if (!CHECK(aex.handle != nullptr)) return;
  // Linked statically: no compiler runtime DLL, and the Vulkan loader is opened at run time.
  char system[MAX_PATH];
  CHECK(GetSystemDirectoryA(system, MAX_PATH) > 0);
  const std::vector<std::string> names = importedLibraries(aex.handle);
  CHECK(!names.empty());
  for (const std::string& name : names) {
    // A DLL counts as a system library when a file of that name exists in the system directory.
    const bool isSystem = GetFileAttributesA((std::string(system) + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!CHECK(isSystem)) std::fprintf(stderr, "  imports %s\n", name.c_str());
    // Checked separately because a Vulkan loader present in the system directory would otherwise
    // pass the test above.
    CHECK(_stricmp(name.c_str(), "vulkan-1.dll") != 0);
  }
}

WIN_CASE(PropertyListResourceIsTheWindowsForm) {
  Module aex;
  if (!CHECK(aex.handle != nullptr)) return;
  CHECK(languagesOf(aex.handle, "PIPL", 16000) == std::vector<WORD>{kLangEnglishUS});
  const Bytes pipl = resourceBytes(aex.handle, "PIPL", 16000, kLangEnglishUS);
  CHECK_EQ(pipl.size(), 278u);
  CHECK(pipl == readFile(TAVELO_PIPL_PATH));
  // eVER, the seventh property, begins at byte 146; its data 16 bytes later.
  if (pipl.size() == 278) {
    CHECK(std::memcmp(pipl.data() + 150, "REVe", 4) == 0);
    // The same value GlobalSetupReportsTheWindowsVersion expects in my_version.
    CHECK_EQ(word32(pipl, 162), 0x81004u);
  }
}

WIN_CASE(WeightResourcesHoldTheBlobs) {
  struct Row {
    int id;
    const char* file;
    size_t size;
  };
  const Row rows[] = {{111, "wbCartTemp_win.bin", 2937288},
                      {112, "vggR3.bin", 1111992},
                      {113, "mtxR3.bin", 33928},
                      {114, "mtxTmR3.bin", 5757728},
                      {115, "decR3.bin", 1110944}};
  // The blobs of the directory the build took its weights from: TAVELO_WEIGHTS_DIR, or
  // the generated stand-ins.
  const std::string weights = *TAVELO_WEIGHTS_DIR ? TAVELO_WEIGHTS_DIR : TAVELO_NETWORK_DIR;
  Module aex;
  if (!CHECK(aex.handle != nullptr)) return;
  for (const Row& row : rows) {
    // MAKEINTRESOURCE(10) is the RT_RCDATA resource type.
    LPCSTR rcdata = MAKEINTRESOURCEA(10);
    CHECK(languagesOf(aex.handle, rcdata, row.id) == std::vector<WORD>{kLangChineseSimplified});
    const Bytes blob = resourceBytes(aex.handle, rcdata, row.id, kLangChineseSimplified);
    CHECK_EQ(blob.size(), row.size);
    // Size and content are both checked, so a truncated resource fails even where its prefix
    // matches the file.
    CHECK(blob == readFile(weights + "/" + row.file));
  }
  // The Windows cartoon weights are the variant, not the other build's.
  CHECK(resourceBytes(aex.handle, MAKEINTRESOURCEA(10), 111, kLangChineseSimplified) !=
        readFile(weights + "/wbCartTemp.bin"));
}

WIN_CASE(GlobalSetupReportsTheWindowsVersion) {
  testhost::PluginLibrary plugin(TAVELO_AEX_PATH);
  testhost::TestHost host(plugin);
  CHECK_EQ(host.globalSetup(), PF_Err_NONE);
  // Must agree with the version in the PIPL resource checked above.
  CHECK_EQ(host.outData().my_version, 0x81004u);
  CHECK_EQ(host.outData().out_flags, 0x06000040);
  CHECK_EQ(host.outData().out_flags2, 0x08001400);
  CHECK_EQ(host.globalSetdown(), PF_Err_NONE);
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
