#pragma once

// Unsigned 16-, 32- and 64-bit values in big- and little-endian byte order, written to and read
// from byte buffers, whatever the machine's own order. The caller makes sure the buffer holds the
// value's bytes; nothing here checks a length.

#include <cstddef>
#include <cstdint>

namespace byteorder {

namespace detail {

template <typename T>
constexpr void putLe(uint8_t *out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = uint8_t(value >> (8 * i));
}

template <typename T>
constexpr void putBe(uint8_t *out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out[sizeof(T) - 1 - i] = uint8_t(value >> (8 * i));
}

template <typename T>
constexpr T getLe(const uint8_t *in)
{
    T value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = T(T(value << 8) | in[i]);
    return value;
}

template <typename T>
constexpr T getBe(const uint8_t *in)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value = T(T(value << 8) | in[i]);
    return value;
}

}  // namespace detail

constexpr void putLe16(uint8_t *out, uint16_t value)
{
    detail::putLe(out, value);
}
constexpr void putLe32(uint8_t *out, uint32_t value)
{
    detail::putLe(out, value);
}
constexpr void putLe64(uint8_t *out, uint64_t value)
{
    detail::putLe(out, value);
}
constexpr void putBe16(uint8_t *out, uint16_t value)
{
    detail::putBe(out, value);
}
constexpr void putBe32(uint8_t *out, uint32_t value)
{
    detail::putBe(out, value);
}
constexpr void putBe64(uint8_t *out, uint64_t value)
{
    detail::putBe(out, value);
}

constexpr uint16_t getLe16(const uint8_t *in)
{
    return detail::getLe<uint16_t>(in);
}
constexpr uint32_t getLe32(const uint8_t *in)
{
    return detail::getLe<uint32_t>(in);
}
constexpr uint64_t getLe64(const uint8_t *in)
{
    return detail::getLe<uint64_t>(in);
}
constexpr uint16_t getBe16(const uint8_t *in)
{
    return detail::getBe<uint16_t>(in);
}
constexpr uint32_t getBe32(const uint8_t *in)
{
    return detail::getBe<uint32_t>(in);
}
constexpr uint64_t getBe64(const uint8_t *in)
{
    return detail::getBe<uint64_t>(in);
}

}  // namespace byteorder
