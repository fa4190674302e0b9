#pragma once

#include <cstddef>
#include <cstdint>

// The stand-in's own picture where it cannot read the monitor's region from the screen: a
// gradient whose red level and a white bar move with the frame number, and the frame number
// itself in the first pixel so that a reader can tell frames apart.
namespace picture {

constexpr int kBarWidth = 16;

// Pixel (x, y) of frame `frame` as a 32-bit value (memory order blue, green, red, alpha).
inline uint32_t pixelAt(int x, int y, int width, uint32_t frame)
{
    if (x == 0 && y == 0)
        return frame;
    const int bar = width > 0 ? int((frame * 8u) % unsigned(width)) : 0;
    if (x >= bar && x < bar + kBarWidth)
        return 0xFFFFFFFFu;
    return 0xFF000000u | ((frame & 0xFFu) << 16) | (uint32_t(y & 0xFF) << 8) | uint32_t(x & 0xFF);
}

// Fills `height` rows of `width` pixels, rows `pitch` bytes apart.
void render(uint8_t *dst, int width, int height, size_t pitch, uint32_t frame);

}  // namespace picture
