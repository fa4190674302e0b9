#pragma once

#include <cstdint>

// The video pipeline's view of an H.264 encoder. Every implementation turns tightly packed BGRA
// frames of the source size into an Annex B byte stream whose SPS and PPS come separately from
// getHeader.
class IScreenEncoder
{
public:
    // What the pipeline hands encode as the output buffer; no encoder writes more.
    static constexpr int kOutputBufferSize = 0x200000;

    virtual ~IScreenEncoder() = default;

    // 0 on success. The box (maxWidth x maxHeight) is turned to the source's orientation, and
    // the picture is scaled down only when its area exceeds the box's.
    virtual int init(int srcWidth, int srcHeight, int highQuality, int fps, int maxWidth, int maxHeight) = 0;
    // Copies the SPS and PPS (with start codes) to dst and their length to *len.
    virtual int getHeader(uint8_t *dst, int *len) = 0;
    // *outLen is written only when a packet comes out; the caller zeroes it before each call.
    // The last argument is the pipeline's send-header flag, which no encoder needs.
    virtual int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) = 0;
    // The same as encode() for a picture whose pixels are those of the last one encoded: an
    // encoder that keeps its converted input encodes that again instead of converting anew.
    virtual int encodeRepeat(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader)
    {
        return encode(bgra, out, outLen, sendHeader);
    }
    virtual int getSrcWidth() = 0;
    virtual int getSrcHeight() = 0;
    virtual int getDstWidth() = 0;
    virtual int getDstHeight() = 0;
    virtual int close() = 0;
};
