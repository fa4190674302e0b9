#include "ffencoder.h"
#include "avcodeclibrary.h"

#include "encoder/core/encodersize.h"
#include "foundation/qslog/qslog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxFps = 20;

}  // namespace

FFEncoder::FFEncoder() : FFEncoder(QByteArrayLiteral("libx264"))
{
}

FFEncoder::FFEncoder(const QByteArray &codecName) : m_codecName(codecName)
{
}

FFEncoder::~FFEncoder()
{
    // The owner closes before deleting; this only catches an encoder dropped half-way.
    close();
}

int FFEncoder::bitRateFor(int srcWidth, int srcHeight)
{
    if (static_cast<long long>(srcWidth) * srcHeight > 1296000)
        return 0x500000;
    return static_cast<int>(static_cast<float>(srcWidth) * 5.5f * static_cast<float>(srcHeight));
}

void FFEncoder::configureContext(AVCodecContext *ctx, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                 int highQuality, int fps)
{
    ctx->width = dstWidth;
    ctx->height = dstHeight;
    ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    ctx->thread_count = av_cpu_count();
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_GLOBAL_HEADER;

    const int rate = fps > kMaxFps ? kMaxFps : fps;
    ctx->bit_rate = bitRateFor(srcWidth, srcHeight);
    ctx->time_base = AVRational{1, rate};
    ctx->framerate = AVRational{rate, 1};
    ctx->gop_size = rate * 43200;
    ctx->keyint_min = rate;
    ctx->qblur = 0.5f;
    ctx->qcompress = highQuality ? 1.0f : 0.5f;
    ctx->rc_max_rate = static_cast<int64_t>(ctx->bit_rate * (highQuality ? 1.0 : 0.7));
    ctx->rc_buffer_size = static_cast<int>(ctx->bit_rate * (highQuality ? 1.0 : 0.5));
    ctx->max_b_frames = 0;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->refs = 1;
}

std::vector<std::pair<const char *, const char *>> FFEncoder::privateOptions()
{
    return {{"preset", "superfast"}, {"tune", "zerolatency"}};
}

int FFEncoder::init(int srcWidth, int srcHeight, int highQuality, int fps, int maxWidth, int maxHeight)
{
    close();

    encodersize::Size dst = encodersize::scaledOutputSize(srcWidth, srcHeight, maxWidth, maxHeight);
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_dstWidth = encodersize::roundUpEven(dst.width);
    m_dstHeight = encodersize::roundUpEven(dst.height);

    av_log_set_level(AV_LOG_QUIET);
    QString loadError;
    m_lib = AvCodecLibrary::get(&loadError);
    if (!m_lib) {
        QLOG_DEBUG() << "H.264 encoder not found:" << loadError;
        return AVERROR_ENCODER_NOT_FOUND;
    }
    m_codec = m_lib->findEncoderByName(m_codecName.constData());
    if (!m_codec) {
        // Without this the pipeline would stream nothing and never say why.
        QLOG_DEBUG() << "H.264 encoder not found:" << m_codecName.constData();
        return AVERROR_ENCODER_NOT_FOUND;
    }
    m_context = m_lib->allocContext(m_codec);
    if (!m_context) {
        close();
        return AVERROR(ENOMEM);
    }
    configureContext(m_context, srcWidth, srcHeight, m_dstWidth, m_dstHeight, highQuality, fps);

    AVDictionary *options = nullptr;
    for (const auto &option : privateOptions())
        av_dict_set(&options, option.first, option.second, 0);
    int ret = m_lib->open(m_context, m_codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof text);
        QLOG_DEBUG() << "H.264 encoder did not open:" << m_codecName.constData() << text << m_dstWidth << "x"
                     << m_dstHeight;
        close();
        return ret;
    }

    m_picture = av_frame_alloc();
    m_packet = m_lib->packetAlloc();
    if (!m_picture || !m_packet) {
        close();
        return AVERROR(ENOMEM);
    }
    // A buffer of our own that libavcodec counts references to: sent as it is, the encoder takes
    // a reference instead of copying the picture into a fresh buffer for every frame.
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = m_dstWidth;
    m_picture->height = m_dstHeight;
    m_picture->pts = 0;
    if (av_frame_get_buffer(m_picture, 0) < 0) {
        close();
        return AVERROR(ENOMEM);
    }

    if (srcWidth <= 0 || srcHeight <= 0) {
        QLOG_DEBUG() << "no scaler for" << srcWidth << "x" << srcHeight;
        close();
        return AVERROR(EINVAL);
    }
    if (m_dstWidth != srcWidth || m_dstHeight != srcHeight)
        m_scaled.assign(size_t(m_dstWidth) * size_t(m_dstHeight) * 4, 0);
    m_ready = true;
    return 0;
}

int FFEncoder::getHeader(uint8_t *dst, int *len)
{
    if (dst && len && m_context && m_context->extradata && m_context->extradata_size > 0) {
        std::memcpy(dst, m_context->extradata, m_context->extradata_size);
        *len = m_context->extradata_size;
    }
    return 0;
}

int FFEncoder::encode(const uint8_t *bgra, uint8_t *out, int *outLen, int /*sendHeader*/)
{
    m_converted = false;
    if (!m_context || !m_ready || !bgra || !out || !outLen)
        return 0;

    // The encoder has let go of the last picture by now (x264 keeps a copy of its own); should
    // one still hold it, it keeps that one and we write into a new buffer.
    if (av_frame_make_writable(m_picture) < 0)
        return 0;

    // libyuv's "ARGB" is a little-endian 32-bit word: bytes blue, green, red, alpha, as grabbed.
    const uint8_t *picture = bgra;
    if (!m_scaled.empty()) {
        libyuv::ARGBScale(bgra, m_srcWidth * 4, m_srcWidth, m_srcHeight, m_scaled.data(), m_dstWidth * 4, m_dstWidth,
                          m_dstHeight, libyuv::kFilterBilinear);
        picture = m_scaled.data();
    }
    libyuv::ARGBToI420(picture, m_dstWidth * 4, m_picture->data[0], m_picture->linesize[0], m_picture->data[1],
                       m_picture->linesize[1], m_picture->data[2], m_picture->linesize[2], m_dstWidth, m_dstHeight);
    m_converted = true;
    return sendPicture(out, outLen);
}

int FFEncoder::encodeRepeat(const uint8_t *bgra, uint8_t *out, int *outLen, int sendHeader)
{
    if (!m_converted)
        return encode(bgra, out, outLen, sendHeader);
    if (!m_context || !m_ready || !out || !outLen)
        return 0;
    // Should x264 still hold the buffer, a writable one gets a copy of the picture.
    if (av_frame_make_writable(m_picture) < 0)
        return 0;
    return sendPicture(out, outLen);
}

int FFEncoder::sendPicture(uint8_t *out, int *outLen)
{
    m_picture->pts += 1;
    if (m_lib->sendFrame(m_context, m_picture) < 0)
        return 0;
    // With zero latency every frame comes straight back as one packet; anything more that the
    // encoder hands out is appended so no picture data is lost.
    int written = 0;
    while (m_lib->receivePacket(m_context, m_packet) == 0) {
        if (m_packet->size > kOutputBufferSize - written) {
            std::printf("Frame too large for buffer (size: %d needed: %d)\n", kOutputBufferSize, m_packet->size);
            std::fflush(stdout);
        } else {
            std::memcpy(out + written, m_packet->data, m_packet->size);
            written += m_packet->size;
            *outLen = written;
        }
        m_lib->packetUnref(m_packet);
    }
    return 0;
}

int FFEncoder::close()
{
    m_ready = false;
    m_converted = false;
    std::vector<uint8_t>().swap(m_scaled);
    if (m_context)
        m_lib->freeContext(&m_context);
    m_context = nullptr;
    if (m_picture)
        av_frame_free(&m_picture);
    m_picture = nullptr;
    if (m_packet)
        m_lib->packetFree(&m_packet);
    m_packet = nullptr;
    m_codec = nullptr;
    return 0;
}
