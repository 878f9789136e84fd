// The plug-in exports EffectMain and nothing else.
#include <gmock/gmock.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace {

struct DynamicSymbol {
  std::string type;
  std::string name;
};

// Defined symbols of the dynamic symbol table, as nm lists them.
std::vector<DynamicSymbol> definedDynamicSymbols(const std::string& path) {
  const std::string command = "nm -D --defined-only '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run nm");
  std::vector<DynamicSymbol> symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    // "address type name"; absolute symbols may come without an address.
    fields >> address >> type;
    if (!(fields >> name)) {
      name = type;
      type = address;
    }
    symbols.push_back({type, name});
  }
  return symbols;
}

TEST(PluginExports, OnlyEffectMain) {
  std::vector<std::string> listed;
  for (const DynamicSymbol& s : definedDynamicSymbols(TAVELO_PLUGIN_PATH))
    listed.push_back(s.type + " " + s.name);
  // Unmangled, so with C linkage, and code.
  EXPECT_THAT(listed, ::testing::ElementsAre("T EffectMain"));
}

}  // namespace
