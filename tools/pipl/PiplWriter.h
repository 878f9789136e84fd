// Serialises a plug-in property list: a head (reserved word 1, list version 0, property count)
// and one record a property (vendor, key, id 0, data length, data, zero padding to whole words).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TaveloPiPL.h"

namespace pipl {

enum class ByteOrder { Little, Big };

// Windows resources are little-endian, macOS resources big-endian.
ByteOrder byteOrderOf(tavelo::PiplPlatform platform);

// Four characters as a 32-bit value, the first character in the highest byte.
uint32_t fourCharCode(const char* code);

std::vector<uint8_t> serialise(const tavelo::PiplProperty* properties, size_t count,
                               ByteOrder order);

}  // namespace pipl
