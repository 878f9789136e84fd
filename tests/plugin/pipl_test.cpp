// The generated property lists: byte layout of the Windows form, the macOS form, and agreement
// with what global set-up reports.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "PluginFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  // The whole file is read as raw bytes. A file that cannot be opened yields no bytes, and the
  // size checks later fail.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One record: vendor and key codes, an id, length-prefixed data, and zero padding up to a 4-byte
// boundary.
struct Property {
  std::string vendor;  // as the four characters read, first character first
  std::string key;
  uint32_t id;
  Bytes data;       // `length` bytes
  Bytes padding;    // after the data
  size_t size;      // the whole record
};

// Cursor over a byte vector that reads values in the chosen byte order. It keeps a reference, so
// the bytes must outlive the reader.
class Reader {
 public:
  Reader(const Bytes& bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
  // Reads n bytes, with n at most 4, and throws past the end. For example, bytes 01 02 give 0x0102
  // big-endian and 0x0201 little-endian.
  uint32_t u(int n) {
    if (pos_ + n > bytes_.size()) throw std::out_of_range("property list ends early");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t b = bytes_[pos_ + i];
      v |= big_ ? b << (8 * (n - 1 - i)) : b << (8 * i);
    }
    pos_ += n;
    return v;
  }
  // Emits the most significant byte first. The little-endian form stores codes reversed: its bytes
  // "MIB8" read as a value whose top byte is '8', so the code comes back as "8BIM", like the
  // big-endian form.
  std::string code() {
    const uint32_t v = u(4);
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  Bytes take(size_t n) {
    if (pos_ + n > bytes_.size()) throw std::out_of_range("property list ends early");
    Bytes out(bytes_.begin() + pos_, bytes_.begin() + pos_ + n);
    pos_ += n;
    return out;
  }
  size_t pos() const { return pos_; }

 private:
  const Bytes& bytes_;
  bool big_;
  size_t pos_ = 0;
};

struct PiPL {
  uint32_t reserved, version, count;
  std::vector<Property> properties;
};

// The header is a 2-byte reserved field, a 4-byte version and a 4-byte count, followed by count
// records.
PiPL parse(const Bytes& bytes, bool bigEndian) {
  Reader r(bytes, bigEndian);
  PiPL p;
  p.reserved = r.u(2);
  p.version = r.u(4);
  p.count = r.u(4);
  for (uint32_t i = 0; i < p.count; ++i) {
    const size_t start = r.pos();
    Property prop;
    prop.vendor = r.code();
    prop.key = r.code();
    prop.id = r.u(4);
    const uint32_t length = r.u(4);
    prop.data = r.take(length);
    // Padding brings the data to a multiple of four. For example, length 2 gives 2 padding bytes,
    // 7 gives 1, and 8 gives 0.
    prop.padding = r.take((4 - length % 4) % 4);
    prop.size = r.pos() - start;
    p.properties.push_back(prop);
  }
  EXPECT_EQ(r.pos(), bytes.size()) << "bytes after the last property";
  return p;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reverses the byte order of each n-byte value.
Bytes swapEach(const Bytes& in, size_t n) {
  Bytes out(in);
  // Any trailing bytes shorter than n are left as they are.
  for (size_t i = 0; i + n <= out.size(); i += n) std::reverse(out.begin() + i, out.begin() + i + n);
  return out;
}

// size is the whole record: the 16-byte header of vendor, key, id and length, plus data and
// padding. For example, "kind" is 16 + 4 = 20.
struct Expected {
  const char* key;
  Bytes data;  // as stored in the Windows form
  size_t size;
};

std::vector<Expected> windowsTable() {
  return {
      {"kind", text("TKFe"), 20},
      {"name", cat(cat({6}, text("Tavelo")), {0}), 24},
      {"catg", cat({7}, text("Quorend")), 24},
      {"8664", cat(text("EffectMain"), {0, 0}), 28},
      {"ePVR", {2, 0, 0, 0}, 20},
      {"eSVR", {13, 0, 27, 0}, 20},
      {"eVER", {0x04, 0x10, 0x08, 0x00}, 20},
      {"eINF", {0, 0}, 20},
      {"eGLO", {0x40, 0x00, 0x00, 0x06}, 20},
      {"eGL2", {0x00, 0x14, 0x00, 0x08}, 20},
      {"eMNA", cat(cat({14}, text("Quorend Tavelo")), {0}), 32},
      {"aeFL", {8, 0, 0, 0}, 20},
  };
}

// Reads the first 4 data bytes of the first property with this key; a missing key adds a failure
// and yields 0.
uint32_t int32Of(const PiPL& p, const std::string& key, bool bigEndian) {
  for (const Property& prop : p.properties)
    if (prop.key == key) {
      Reader r(prop.data, bigEndian);
      return r.u(4);
    }
  ADD_FAILURE() << "no property " << key;
  return 0;
}

TEST(PropertyList, WindowsFormMatchesTheLayout) {
  const Bytes bytes = readFile(TAVELO_PIPL_WINDOWS);
  // The 10-byte header plus the twelve record sizes in the table sum to 278.
  ASSERT_EQ(bytes.size(), 278u);
  // Four-character codes are stored reversed.
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 18), text("MIB8dnik"));
  const PiPL p = parse(bytes, false);
  EXPECT_EQ(p.reserved, 1u);
  EXPECT_EQ(p.version, 0u);
  ASSERT_EQ(p.count, 12u);
  const std::vector<Expected> table = windowsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].key);
    const Property& prop = p.properties[i];
    EXPECT_EQ(prop.vendor, "8BIM");
    EXPECT_EQ(prop.key, table[i].key);
    EXPECT_EQ(prop.id, 0u);
    EXPECT_EQ(prop.data, table[i].data);
    EXPECT_EQ(prop.padding, Bytes(prop.padding.size(), 0));
    EXPECT_EQ(prop.size, table[i].size);
  }
  // eINF declares 2 bytes and is padded with two zero bytes.
  EXPECT_EQ(p.properties[7].data.size(), 2u);
  EXPECT_EQ(p.properties[7].padding, Bytes({0, 0}));
}

TEST(PropertyList, MacOSFormDiffersInCodePropertyAndBuild) {
  const PiPL win = parse(readFile(TAVELO_PIPL_WINDOWS), false);
  const PiPL mac = parse(readFile(TAVELO_PIPL_MACOS), true);
  ASSERT_EQ(mac.count, 12u);
  ASSERT_EQ(win.count, 12u);
  for (size_t i = 0; i < 12; ++i) {
    const Property& m = mac.properties[i];
    const Property& w = win.properties[i];
    SCOPED_TRACE(w.key);
    EXPECT_EQ(m.vendor, "8BIM");
    EXPECT_EQ(m.size, w.size);
    if (w.key == "8664") {
      EXPECT_EQ(m.key, "mi64");
      EXPECT_EQ(m.data, w.data);
    } else if (w.key == "eVER") {
      // Only the key is checked here, since the two forms carry different eVER values; each value
      // is pinned below in its own byte order.
      EXPECT_EQ(m.key, "eVER");
    } else if (w.key == "ePVR" || w.key == "eSVR" || w.key == "eINF") {
      EXPECT_EQ(m.key, w.key);
      EXPECT_EQ(m.data, swapEach(w.data, 2));  // int16 values, big-endian
    } else if (w.key == "kind" || w.key == "eGLO" || w.key == "eGL2" || w.key == "aeFL") {
      EXPECT_EQ(m.key, w.key);
      EXPECT_EQ(m.data, swapEach(w.data, 4));  // int32 values and codes, big-endian
    } else {
      EXPECT_EQ(m.key, w.key);
      EXPECT_EQ(m.data, w.data);
    }
  }
  EXPECT_EQ(int32Of(mac, "eVER", true), 0x81002u);
  EXPECT_EQ(int32Of(win, "eVER", false), 0x81004u);
}

TEST_F(PluginTest, PropertyListAgreesWithGlobalSetup) {
  // This build takes the macOS forms.
  const PiPL mac = parse(readFile(TAVELO_PIPL_MACOS), true);
  const PiPL win = parse(readFile(TAVELO_PIPL_WINDOWS), false);
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(int32Of(mac, "eVER", true), host.outData().my_version);
  // Both forms must report the same global flags that setup writes to out_flags and out_flags2,
  // each form read in its own byte order.
  for (const PiPL* p : {&mac, &win}) {
    const bool big = p == &mac;
    EXPECT_EQ(int32Of(*p, "eGLO", big), uint32_t(host.outData().out_flags));
    EXPECT_EQ(int32Of(*p, "eGL2", big), uint32_t(host.outData().out_flags2));
  }
}

}  // namespace
