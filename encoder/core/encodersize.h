#pragma once

// Output-size rules shared by the encoders.
namespace encodersize {

struct Size
{
    int width = 0;
    int height = 0;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
};

// The source fitted into the box when its area is larger than the box's; otherwise the source
// size unchanged. The ratio is computed in single precision and the result truncated, because
// the receiver has been fed exactly those sizes so far.
Size scaledOutputSize(int srcWidth, int srcHeight, int maxWidth, int maxHeight);

// (value + 1) with the lowest bit cleared: 4:2:0 needs even sizes.
int roundUpEven(int value);

// value rounded up to a multiple of a power-of-two alignment.
int alignUp(int value, int alignment);

}  // namespace encodersize
