// Definition of an own shader text: as written (LF line ends), or with CRLF line
// ends in the Windows build. Either way the name is a zero-terminated char array
// whose size less one is the text's length.
#pragma once

#include <cstddef>

namespace shadertext {

template <std::size_t N>
constexpr std::size_t crlfSize(const char (&text)[N]) {
  std::size_t size = N;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (text[i] == '\n') ++size;
  return size;
}

template <std::size_t M>
struct Text {
  char data[M];
};

template <std::size_t M, std::size_t N>
constexpr Text<M> toCrlf(const char (&text)[N]) {
  Text<M> out{};
  std::size_t o = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (text[i] == '\n') out.data[o++] = '\r';
    out.data[o++] = text[i];
  }
  return out;
}

}  // namespace shadertext

#ifdef _WIN32
#define TAVELO_SHADER_TEXT(name, text)                                                                   \
  inline constexpr auto name##_crlf = shadertext::toCrlf<shadertext::crlfSize(text)>(text);             \
  inline constexpr const char(&name)[sizeof(name##_crlf.data)] = name##_crlf.data;
#else
#define TAVELO_SHADER_TEXT(name, text) inline constexpr char name[] = text;
#endif
