// Writes the plug-in property list: argv[1] the Windows form, argv[2] the macOS form.
#include <cstdio>
#include <exception>
#include <fstream>

#include "PiplWriter.h"

// Serialises the platform's properties in its byte order and writes them to path. It returns false
// only when the file cannot be written; exceptions from serialise reach main.
static bool writeForm(const char* path, tavelo::PiplPlatform platform) {
  const auto properties = tavelo::piplProperties(platform);
  const std::vector<uint8_t> bytes =
      pipl::serialise(properties.data(), properties.size(), pipl::byteOrderOf(platform));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  // The check comes after close so that a failure while flushing also counts.
  if (!file) {
    std::fprintf(stderr, "pipl_gen: cannot write %s\n", path);
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <windows.bin> <macos.bin>\n", argv[0]);
    return 2;
  }
  try {
    // The && skips the macOS form once the Windows form fails; exit 0 means both files were
    // written.
    return writeForm(argv[1], tavelo::PiplPlatform::Windows) &&
                   writeForm(argv[2], tavelo::PiplPlatform::MacOS)
               ? 0
               : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pipl_gen: %s\n", e.what());
    return 1;
  }
}
