#pragma once
// ffmpeg's libx264 options for a reference encode with FFEncoder's own x264 settings, read from the
// context FFEncoder configures and the options it opens x264 with, so that a change to the encoder
// reaches every reference at once. Our x264 is told at most 20 fps: at a higher frame rate it spends
// rate / 20 per frame, and the reference is given the same bits per frame.
#include "mirror/video/ffencoder.h"

#include <QString>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>

namespace bench {

struct X264Reference
{
    QStringList args;  // from "-c:v libx264" on, for an ffmpeg command line
    QString text;      // the same, said for a table's heading
    int threads = 0;
    qint64 bitRate = 0;  // what the reference is given, bit/s
};

inline X264Reference x264Reference(int width, int height, int fps)
{
    X264Reference s;
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    FFEncoder::configureContext(ctx, width, height, width, height, 0, fps);
    const double perSecond = double(fps) * double(ctx->time_base.num) / double(ctx->time_base.den);
    const auto scaled = [&](int64_t v) { return qint64(std::llround(double(v) * perSecond)); };
    s.threads = ctx->thread_count;
    s.bitRate = scaled(ctx->bit_rate);
    s.args = QStringList{"-c:v", "libx264"};
    QStringList options;
    for (const auto &option : FFEncoder::privateOptions()) {
        s.args << QStringLiteral("-%1").arg(QLatin1String(option.first)) << QLatin1String(option.second);
        options << QLatin1String(option.second);
    }
    s.args += QStringList{"-threads",     QString::number(ctx->thread_count),
                          "-thread_type", (ctx->thread_type & FF_THREAD_SLICE) ? "slice" : "frame",
                          "-b:v",         QString::number(s.bitRate),
                          "-maxrate",     QString::number(scaled(ctx->rc_max_rate)),
                          "-bufsize",     QString::number(scaled(ctx->rc_buffer_size)),
                          "-g",           QString::number(ctx->gop_size),
                          "-keyint_min",  QString::number(ctx->keyint_min),
                          "-bf",          QString::number(ctx->max_b_frames),
                          "-refs",        QString::number(ctx->refs),
                          "-qcomp",       QString::number(double(ctx->qcompress)),
                          "-qblur",       QString::number(double(ctx->qblur))};
    if (ctx->flags & AV_CODEC_FLAG_LOW_DELAY)
        s.args << "-flags"
               << "+low_delay";
    if (ctx->flags2 & AV_CODEC_FLAG2_FAST)
        s.args << "-flags2"
               << "+fast";
    s.text = QStringLiteral("libx264 %1, %2 slice threads, %3 bit/s (max %4, buffer %5: the same bits per "
                            "frame as ours, whose x264 is told %6 fps), gop %7, keyint_min %8, bf %9, "
                            "refs %10, qcomp %11, qblur %12 (FFEncoder's own settings)")
                 .arg(options.join(QLatin1Char(' ')))
                 .arg(ctx->thread_count)
                 .arg(s.bitRate)
                 .arg(scaled(ctx->rc_max_rate))
                 .arg(scaled(ctx->rc_buffer_size))
                 .arg(ctx->time_base.den / std::max(1, ctx->time_base.num))
                 .arg(ctx->gop_size)
                 .arg(ctx->keyint_min)
                 .arg(ctx->max_b_frames)
                 .arg(ctx->refs)
                 .arg(double(ctx->qcompress))
                 .arg(double(ctx->qblur));
    avcodec_free_context(&ctx);
    return s;
}

}  // namespace bench
