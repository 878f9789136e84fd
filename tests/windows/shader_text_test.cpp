// The own shader texts in the Windows build: the texts of the other build (1421,
// 1630 and 2245 bytes with LF line ends) with CRLF line ends.
#include <cstring>
#include <string>

#include "WinCheck.h"
#include "shaders/stylePostproc.comp.h"
#include "shaders/stylePreproc.comp.h"
#include "shaders/yuvProc.comp.h"

WIN_CASE(OwnShaderTextsHaveCrlfLineEnds) {
  const struct {
    const char* text;
    std::size_t size;
    std::size_t lfLength;
  } rows[] = {{stylePreproc_comp_data, sizeof(stylePreproc_comp_data), 1421},
              {stylePostproc_comp_data, sizeof(stylePostproc_comp_data), 1630},
              {yuvProc_comp_data, sizeof(yuvProc_comp_data), 2245}};
  for (const auto& row : rows) {
    const std::size_t length = std::strlen(row.text);
    CHECK_EQ(row.size, length + 1);
    const std::string text(row.text, length);
    CHECK_EQ(text.compare(0, 14, "#version 450\r\n"), 0);
    std::size_t lineEnds = 0, bareLf = 0, loneCr = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') ++lineEnds;
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bareLf;
      if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++loneCr;
    }
    CHECK_EQ(length, row.lfLength + lineEnds);
    CHECK_EQ(bareLf, 0u);
    CHECK_EQ(loneCr, 0u);
  }
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
