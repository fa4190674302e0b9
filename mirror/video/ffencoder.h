#pragma once

#include "encoder/core/iscreenencoder.h"

#include <QByteArray>

#include <utility>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AvCodecLibrary;

// H.264 in software: x264 through libavcodec, with libyuv turning BGRA into YUV 4:2:0 (BT.601,
// limited range). Tuned for latency (no look-ahead, no B-frames, slice threads), one packet out
// per frame in.
//
// A picture at its own size is converted straight from the caller's frame, exactly to the
// rounding, so 1-pixel lines and small text keep their edges. A picture that has to be scaled is
// first scaled bilinearly (exact at the sampling points) into a frame of the output size.
class FFEncoder : public IScreenEncoder
{
public:
    FFEncoder();
    // The encoder looked up by name; only a test asks for another one than "libx264".
    explicit FFEncoder(const QByteArray &codecName);
    ~FFEncoder() override;

    // Average bit rate in bit/s for a source size.
    static int bitRateFor(int srcWidth, int srcHeight);
    // Sets every field of a freshly allocated context that init sets: one slice thread per
    // processor (so as many slices per frame); the frame rate used is at most 20.
    static void configureContext(AVCodecContext *ctx, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                 int highQuality, int fps);
    // x264's own options that init sets besides the context's fields: name and value.
    static std::vector<std::pair<const char *, const char *>> privateOptions();

    int init(int srcWidth, int srcHeight, int highQuality, int fps, int maxWidth, int maxHeight) override;
    int getHeader(uint8_t *dst, int *len) override;
    int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override;
    // Sends the picture converted last to x264 again (x264 copies its input, so the picture buffer
    // still holds it); the conversion (and any scaling) of unchanged pixels is left out.
    int encodeRepeat(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override;
    int getSrcWidth() override { return m_srcWidth; }
    int getSrcHeight() override { return m_srcHeight; }
    int getDstWidth() override { return m_dstWidth; }
    int getDstHeight() override { return m_dstHeight; }
    int close() override;

private:
    FFEncoder(const FFEncoder &) = delete;
    FFEncoder &operator=(const FFEncoder &) = delete;

    QByteArray m_codecName;
    // libavcodec, loaded by the first encoder opened.
    const AvCodecLibrary *m_lib = nullptr;
    const AVCodec *m_codec = nullptr;
    AVCodecContext *m_context = nullptr;
    AVFrame *m_picture = nullptr;
    AVPacket *m_packet = nullptr;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    // BGRA at the output size, used only when the picture is scaled.
    std::vector<uint8_t> m_scaled;
    bool m_ready = false;
    // The picture buffer holds the last frame converted (encode() succeeded since init()).
    bool m_converted = false;

    // Hands the picture buffer to x264 and collects what comes out.
    int sendPicture(uint8_t *out, int *outLen);
};
