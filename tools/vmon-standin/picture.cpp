/*
 * Fills a pixel buffer row by row, stepping by the pitch so bytes beyond the width stay untouched.
 */
#include "picture.h"

#include <cstring>

namespace picture {

void render(uint8_t *dst, int width, int height, size_t pitch, uint32_t frame)
{
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(dst + size_t(y) * pitch);
        for (int x = 0; x < width; ++x)
            row[x] = pixelAt(x, y, width, frame);
    }
}

}  // namespace picture
