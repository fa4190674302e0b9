#pragma once

#include "iscreenencoder.h"

#include <cstdint>
#include <memory>

class QSVEncoderImpl;

// 1 when a hardware encoding session can be opened on this machine, else 0. Probed once per run
// (the first call opens and closes a session); later calls answer from the cache.
int isHardwareEncoderAvailable();

// Drops the cached probe answer, so the next isHardwareEncoderAvailable asks again.
void forgetHardwareEncoderProbe();

// H.264 on the GPU through the Media SDK. BGRA frames go straight into the encoder when no
// scaling is needed; otherwise the video processor converts and scales them first.
class QSVEncoder : public IScreenEncoder
{
public:
    QSVEncoder();
    ~QSVEncoder() override;

    // Bit rate in bit/s for the encoder: higher above 30 fps or beyond 1920 x 1080 output.
    static int targetBitRate(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int fps);

    int init(int srcWidth, int srcHeight, int highQuality, int fps, int maxWidth, int maxHeight) override;
    int getHeader(uint8_t *dst, int *len) override;
    int encode(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader) override;
    int getSrcWidth() override { return m_srcWidth; }
    int getSrcHeight() override { return m_srcHeight; }
    int getDstWidth() override { return m_dstWidth; }
    int getDstHeight() override { return m_dstHeight; }
    int close() override;

private:
    QSVEncoder(const QSVEncoder &) = delete;
    QSVEncoder &operator=(const QSVEncoder &) = delete;

    static constexpr int kHeaderCapacity = 1024;

    std::unique_ptr<QSVEncoderImpl> m_impl;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    std::unique_ptr<uint8_t[]> m_header;
    int m_directInput = 0;
    int m_headerLen = 0;
};
