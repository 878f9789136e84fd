/*
 * Builds the bytes of a plug-in property list in the byte order chosen for a platform. serialise
 * writes the head, then for each property asks propertyData for its payload and writes vendor
 * code, key code, a zero word, the payload length and the payload. Both build their output in a
 * Bytes buffer, whose multi-byte writes follow the order it was constructed with. Four-character
 * codes also go out as 32-bit values, so "abcd" (0x61626364) is stored as 61 62 63 64 in
 * big-endian order and as 64 63 62 61 in little-endian order.
 */
#include "PiplWriter.h"

#include <cstring>
#include <stdexcept>

namespace pipl {

namespace {

class Bytes {
 public:
  explicit Bytes(ByteOrder order) : order_(order) {}

  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void text(const char* s, size_t n) { out_.insert(out_.end(), s, s + n); }
  void padToWord() {
    while (out_.size() % 4) out_.push_back(0);
  }
  size_t size() const { return out_.size(); }
  std::vector<uint8_t>& data() { return out_; }

 private:
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      // Little-endian puts the low byte first: u16(0x0102) gives 02 01, and big-endian gives 01
      // 02.
      const int shift = order_ == ByteOrder::Little ? 8 * i : 8 * (n - 1 - i);
      out_.push_back(uint8_t(v >> shift));
    }
  }
  ByteOrder order_;
  std::vector<uint8_t> out_;
};

// The data of one property, as stored within its counted length.
std::vector<uint8_t> propertyData(const tavelo::PiplProperty& p, ByteOrder order) {
  Bytes data(order);
  switch (p.kind) {
    case tavelo::PiplValue::Code:
      data.u32(fourCharCode(p.text));
      break;
    case tavelo::PiplValue::PString: {
      const size_t n = std::strlen(p.text);
      // The length must fit in the single count byte written next.
      if (n > 255) throw std::invalid_argument("counted string longer than 255 characters");
      data.u8(uint8_t(n));
      data.text(p.text, n);
      // The buffer holds only this string, so padding covers count plus text: "abc" fills 4 bytes
      // unpadded, "abcd" grows from 5 to 8.
      data.padToWord();
      break;
    }
    case tavelo::PiplValue::CString:
      // The terminating zero is stored too.
      data.text(p.text, std::strlen(p.text) + 1);
      data.padToWord();
      break;
    // Two bytes and no padding here; serialise pads the record, but the stored length stays 2.
    case tavelo::PiplValue::Int16:
      data.u16(uint16_t(p.first));
      break;
    case tavelo::PiplValue::Int16Pair:
      data.u16(uint16_t(p.first));
      data.u16(uint16_t(p.second));
      break;
    case tavelo::PiplValue::Int32:
      data.u32(uint32_t(p.first));
      break;
  }
  return std::move(data.data());
}

}  // namespace

ByteOrder byteOrderOf(tavelo::PiplPlatform platform) {
  return platform == tavelo::PiplPlatform::Windows ? ByteOrder::Little : ByteOrder::Big;
}

uint32_t fourCharCode(const char* code) {
  // Any other length throws, including in the middle of serialise.
  if (std::strlen(code) != 4) throw std::invalid_argument(std::string("not a four-character code: ") + code);
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

std::vector<uint8_t> serialise(const tavelo::PiplProperty* properties, size_t count,
                               ByteOrder order) {
  Bytes out(order);
  out.u16(1);
  out.u32(0);
  out.u32(uint32_t(count));
  for (size_t i = 0; i < count; ++i) {
    // The payload is built first so that its size can be written ahead of it.
    const std::vector<uint8_t> data = propertyData(properties[i], order);
    out.u32(fourCharCode(tavelo::kPiplVendor));
    out.u32(fourCharCode(properties[i].key));
    out.u32(0);
    out.u32(uint32_t(data.size()));
    out.text(reinterpret_cast<const char*>(data.data()), data.size());
    // This padding comes after the counted length and is not part of it: a length of 2 adds 2 zero
    // bytes, a length of 4 adds none.
    for (size_t pad = (4 - data.size() % 4) % 4; pad > 0; --pad) out.u8(0);
  }
  return std::move(out.data());
}

}  // namespace pipl
