#include <gtest/gtest.h>

#include <string>

#include "shaders/stylePostproc.comp.h"
#include "shaders/stylePreproc.comp.h"
#include "shaders/yuvProc.comp.h"

namespace {

TEST(ShaderText, LengthsAndForm) {
  const struct {
    const char* text;
    size_t length;
  } cases[] = {{stylePreproc_comp_data, 1421},
               {stylePostproc_comp_data, 1630},
               {yuvProc_comp_data, 2245}};
  for (const auto& c : cases) {
    const std::string text(c.text);
    EXPECT_EQ(text.size(), c.length);
    EXPECT_EQ(text.rfind("#version 450\n", 0), 0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("layout (constant_id = 0) const int bgr = 0;"), std::string::npos);
    EXPECT_NE(text.find("layout (push_constant) uniform parameter"), std::string::npos);
    EXPECT_NE(text.find("} p;"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
  }
}

}  // namespace
