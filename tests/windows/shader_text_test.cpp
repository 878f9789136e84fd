// The own shader texts in the Windows build: CRLF line ends, 1488, 1695 and 2330 bytes
// (1421, 1630 and 2245 as written with LF), and carried so by the deliverable Tavelo.aex.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "WinCheck.h"
#include "shaders/stylePostproc.comp.h"
#include "shaders/stylePreproc.comp.h"
#include "shaders/yuvProc.comp.h"

namespace {

const struct {
  const char* text;
  std::size_t size;
  std::size_t length;
  std::size_t lfLength;
} kTexts[] = {{stylePreproc_comp_data, sizeof(stylePreproc_comp_data), 1488, 1421},
              {stylePostproc_comp_data, sizeof(stylePostproc_comp_data), 1695, 1630},
              {yuvProc_comp_data, sizeof(yuvProc_comp_data), 2330, 2245}};

}  // namespace

WIN_CASE(OwnShaderTextsHaveCrlfLineEnds) {
  for (const auto& row : kTexts) {
    const std::size_t length = std::strlen(row.text);
    CHECK_EQ(length, row.length);
    CHECK_EQ(row.size, length + 1);
    const std::string text(row.text, length);
    CHECK_EQ(text.compare(0, 14, "#version 450\r\n"), 0);
    std::size_t lineEnds = 0, bareLf = 0, loneCr = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') ++lineEnds;
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bareLf;
      if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++loneCr;
    }
    CHECK_EQ(length - lineEnds, row.lfLength);
    CHECK_EQ(bareLf, 0u);
    CHECK_EQ(loneCr, 0u);
  }
}

// Each text, with its terminating zero, lies in the plug-in module as built.
WIN_CASE(PluginCarriesTheCrlfTexts) {
  std::ifstream in(TAVELO_AEX_PATH, std::ios::binary);
  if (!CHECK(in.good())) return;
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& row : kTexts) {
    const std::string text(row.text, row.size);
    CHECK(std::search(module.begin(), module.end(), text.begin(), text.end()) != module.end());
  }
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
