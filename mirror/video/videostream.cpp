#include "videostream.h"

#include "foundation/byteorder.h"

#include <algorithm>
#include <cstring>

namespace videostream {

uint64_t timestamp(uint32_t tickMs)
{
    const uint64_t seconds = tickMs / 1000;
    const uint32_t restMs = tickMs % 1000;
    // Microseconds of the rest as a binary fraction of a second.
    const double fraction = double(restMs) * 1000.0 * 4294967296.0 / 1000000.0;
    return (seconds << 32) | uint64_t(uint32_t(fraction));
}

void writeHeader(uint8_t *out, uint32_t length, uint16_t type, uint32_t tickMs)
{
    std::memset(out, 0, kHeaderSize);
    byteorder::putLe32(out, length);
    byteorder::putLe16(out + 4, type);
    byteorder::putLe64(out + 8, timestamp(tickMs));
}

int findStartCode(const uint8_t *data, int length)
{
    // The frame begins at the first four-byte code, as the encoder writes it before the key
    // frame; a three-byte code in front of it (an SEI) is left out, as the receiver expects.
    int threeByte = -1;
    for (int i = 0; i + 2 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0)
            continue;
        if (data[i + 2] == 0 && i + 3 < length && data[i + 3] == 1)
            return i;
        if (data[i + 2] == 1 && threeByte < 0)
            threeByte = i;
    }
    return threeByte;
}

namespace {
// A sleep shorter than this is not worth its wake-up.
constexpr uint32_t kPaceSlackMs = 5;
}  // namespace

int periodMs(int fps)
{
    return 1000 / std::max(1, fps);
}

int pacingSleepMs(int fps, uint32_t elapsedMs)
{
    const uint32_t period = uint32_t(periodMs(fps));
    if (elapsedMs < period && period - elapsedMs > kPaceSlackMs)
        return int(period - elapsedMs);
    return 0;
}

bool updateTaken(int width, int height, int fps)
{
    return width > 0 && height > 0 && fps > 0;
}

bool secureFrameUsable(int64_t count, int width, int height, int64_t blockSize, int64_t bufferSize)
{
    if (width <= 0 || height <= 0)
        return false;
    const int64_t expected = int64_t(width) * int64_t(height) * 4;
    return count == expected && blockSize >= 4 && count <= blockSize - 4 && count <= bufferSize;
}

}  // namespace videostream
