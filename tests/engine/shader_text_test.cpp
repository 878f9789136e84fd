/*
 * Checks the embedded shader sources as plain text. Each must have a fixed length, start with the
 * version line, contain only LF endings, declare the bgr specialisation constant and a
 * push-constant block named p, and end with a newline. The CRLF form made at compile time is
 * rebuilt by hand and must match character for character.
 */
#include <gtest/gtest.h>

#include <string>

#include "shaders/stylePostproc.comp.h"
#include "shaders/stylePreproc.comp.h"
#include "shaders/yuvProc.comp.h"

namespace {

// Both forms of each text: as written (LF) and as the Windows build carries it (CRLF,
// made by the same constexpr conversion).
TEST(ShaderText, LengthsAndForm) {
  // Evaluated at compile time; crlfSize supplies the size of the output array as a template
  // argument.
  constexpr auto preprocCrlf = shadertext::toCrlf<shadertext::crlfSize(stylePreproc_comp_data)>(stylePreproc_comp_data);
  constexpr auto postprocCrlf = shadertext::toCrlf<shadertext::crlfSize(stylePostproc_comp_data)>(stylePostproc_comp_data);
  constexpr auto yuvCrlf = shadertext::toCrlf<shadertext::crlfSize(yuvProc_comp_data)>(yuvProc_comp_data);
  const struct {
    const char* text;
    const char* crlf;
    size_t crlfSize;
    size_t length;
    size_t crlfLength;
  } cases[] = {{stylePreproc_comp_data, preprocCrlf.data, sizeof(preprocCrlf.data), 1421, 1488},
               {stylePostproc_comp_data, postprocCrlf.data, sizeof(postprocCrlf.data), 1630, 1695},
               {yuvProc_comp_data, yuvCrlf.data, sizeof(yuvCrlf.data), 2245, 2330}};
  for (const auto& c : cases) {
    const std::string text(c.text);
    EXPECT_EQ(text.size(), c.length);
    EXPECT_EQ(text.rfind("#version 450\n", 0), 0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("layout (constant_id = 0) const int bgr = 0;"), std::string::npos);
    EXPECT_NE(text.find("layout (push_constant) uniform parameter"), std::string::npos);
    EXPECT_NE(text.find("} p;"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    std::string expected;
    // Each LF becomes CRLF and every other character is kept.
    for (char ch : text) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(std::string(c.crlf), expected);
    EXPECT_EQ(expected.size(), c.crlfLength);
    // The array also holds the terminating null, so its size is one more than the CRLF length; for
    // preprocessing, 1488 - 1421 = 67 line breaks.
    EXPECT_EQ(c.crlfSize, c.crlfLength + 1);
  }
}

}  // namespace
