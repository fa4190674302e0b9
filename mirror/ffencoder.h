#pragma once

#include "encoder/core/iscreenencoder.h"

#include <QByteArray>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// H.264 in software: x264 through libavcodec, with libswscale turning BGRA into YUV 4:2:0. Tuned
// for latency (no look-ahead, no B-frames, slice threads), one packet out per frame in.
class FFEncoder : public IScreenEncoder
{
public:
    FFEncoder();
    // The encoder looked up by name; only a test asks for another one than "libx264".
    explicit FFEncoder(const QByteArray &codecName);
    ~FFEncoder() override;

    // Average bit rate in bit/s for a source size.
    static int bitRateFor(int srcWidth, int srcHeight);
    // Sets every field of a freshly allocated context that init sets; the frame rate used is at
    // most 20.
    static void configureContext(AVCodecContext *ctx, int srcWidth, int srcHeight, int dstWidth,
                                 int dstHeight, int highQuality, int fps);

    int init(int srcWidth, int srcHeight, int highQuality, int fps, int maxWidth,
             int maxHeight) override;
    int getHeader(uint8_t *dst, int *len) override;
    int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override;
    int getSrcWidth() override { return m_srcWidth; }
    int getSrcHeight() override { return m_srcHeight; }
    int getDstWidth() override { return m_dstWidth; }
    int getDstHeight() override { return m_dstHeight; }
    int close() override;

private:
    FFEncoder(const FFEncoder &) = delete;
    FFEncoder &operator=(const FFEncoder &) = delete;

    QByteArray m_codecName;
    const AVCodec *m_codec = nullptr;
    AVCodecContext *m_context = nullptr;
    AVFrame *m_picture = nullptr;
    uint8_t *m_pictureBuffer = nullptr;
    AVPacket *m_packet = nullptr;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    SwsContext *m_scaler = nullptr;
};
