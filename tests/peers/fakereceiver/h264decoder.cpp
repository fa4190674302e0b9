/*
 * Turns start-code H.264 into pictures with libavcodec, one message at a time. decode() copies the
 * bytes into a packet, sends it and then drains the pictures that are ready, keeping the newest in
 * m_last. lastPicture() converts that frame to RGB when asked, so pictures nobody looks at cost no
 * conversion. Both use the same frames and scaler without a lock, so calls must not overlap.
 */
#include "h264decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace fakereceiver {

H264Decoder::H264Decoder()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return;
    m_context = avcodec_alloc_context3(codec);
    // One picture out per access unit in: a frame counts as received the moment it arrives.
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A single thread, because frame threading would hold pictures back by some frames.
    m_context->thread_count = 1;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        return;
    }
    m_frame = av_frame_alloc();
    m_last = av_frame_alloc();
    m_packet = av_packet_alloc();
}

H264Decoder::~H264Decoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    av_frame_free(&m_last);
    avcodec_free_context(&m_context);
    sws_freeContext(m_sws);
}

bool H264Decoder::decode(const QByteArray &annexB, const std::function<void(int, int)> &onPicture, QString *error)
{
    if (!m_context) {
        *error = QStringLiteral("no H.264 decoder");
        return false;
    }
    if (annexB.isEmpty())
        return true;
    // av_new_packet adds the zeroed padding that libavcodec's readers need past the end, which the
    // QByteArray does not promise.
    if (av_new_packet(m_packet, annexB.size()) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    std::memcpy(m_packet->data, annexB.constData(), size_t(annexB.size()));
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    bool ok = true;
    // EAGAIN means that pictures must be taken out first, so it is not reported as bad data.
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(sent, text, sizeof text);
        *error = QStringLiteral("decoder rejected %1 bytes: %2").arg(annexB.size()).arg(QString::fromLatin1(text));
        ok = false;
    }
    for (;;) {
        const int got = avcodec_receive_frame(m_context, m_frame);
        if (got < 0)
            break;
        // av_frame_move_ref overwrites its target without freeing it, so the old picture is
        // released first. m_last is set before onPicture runs, so a callback may call
        // lastPicture() and gets the picture being announced.
        av_frame_unref(m_last);
        av_frame_move_ref(m_last, m_frame);
        onPicture(m_last->width, m_last->height);
    }
    return ok;
}

QImage H264Decoder::lastPicture()
{
    if (!m_last || m_last->width <= 0 || m_last->height <= 0)
        return QImage();
    m_sws = sws_getCachedContext(m_sws, m_last->width, m_last->height, AVPixelFormat(m_last->format), m_last->width,
                                 m_last->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return QImage();
    QImage image(m_last->width, m_last->height, QImage::Format_RGB888);
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage pads its rows to four bytes: 1366 pixels take 4098 bytes but the stride is 4100, so
    // the scaler needs bytesPerLine().
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws, m_last->data, m_last->linesize, 0, m_last->height, dst, dstStride);
    return image;
}

}  // namespace fakereceiver
