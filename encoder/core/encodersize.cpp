/*
 * Stateless size arithmetic that fits a source picture into a box and rounds dimensions up.
 */
#include "encodersize.h"

namespace encodersize {

Size scaledOutputSize(int srcWidth, int srcHeight, int maxWidth, int maxHeight)
{
    Size out{srcWidth, srcHeight};
    // Areas are multiplied in 64 bits so large sizes cannot overflow int.
    if (static_cast<long long>(srcWidth) * srcHeight <= static_cast<long long>(maxWidth) * maxHeight)
        return out;
    if (maxWidth <= 0 || maxHeight <= 0)
        return out;

    const bool landscape = srcWidth > srcHeight;
    const int boxWidth = landscape ? maxWidth : maxHeight;
    const int boxHeight = landscape ? maxHeight : maxWidth;

    const float rw = static_cast<float>(srcWidth) / static_cast<float>(boxWidth);
    const float rh = static_cast<float>(srcHeight) / static_cast<float>(boxHeight);
    // The larger ratio makes both sides fit: 2160x3840 in a 1920x1080 box turns the box to
    // 1080x1920, r is 2, giving 1080x1920.
    const float r = rw > rh ? rw : rh;
    out.width = static_cast<int>(static_cast<float>(srcWidth) / r);
    out.height = static_cast<int>(static_cast<float>(srcHeight) / r);
    return out;
}

int roundUpEven(int value)
{
    return (value + 1) & ~1;
}

int alignUp(int value, int alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace encodersize
