#pragma once
// Decodes the video stream's H.264 (start-code form) into pictures with libavcodec.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace fakereceiver {

class H264Decoder
{
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder &) = delete;
    H264Decoder &operator=(const H264Decoder &) = delete;

    bool isOpen() const { return m_context != nullptr; }
    // Feeds one message's payload (parameter sets or one access unit). Calls onPicture for every
    // picture that comes out. False (with error) when the decoder rejected the data.
    bool decode(const QByteArray &annexB, const std::function<void(int width, int height)> &onPicture, QString *error);
    // The last picture as RGB (only converted on request).
    QImage lastPicture();

private:
    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;
    AVFrame *m_last = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_sws = nullptr;
};

}  // namespace fakereceiver
