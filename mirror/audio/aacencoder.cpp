/*
 * Turns captured float sound into raw AAC-ELD units in three stages: swresample converts it to
 * 44100 Hz 16-bit stereo, a FIFO evens out the block sizes, and fdk-aac takes one 480-sample frame
 * at a time. All three stages keep their state between calls, so sound that does not fill a frame
 * waits for the next call. Creation settles the codec's parameters, while the resampler is made
 * only when the first samples tell their format. Nothing here locks: calls on one state must not
 * overlap.
 */
#include "aacencoder.h"

#include "foundation/qslog/qslog.h"

#include <fdk-aac/aacenc_lib.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <cstdio>
#include <cstring>
#include <vector>

struct AacEncoderState
{
    AVAudioFifo *fifo = nullptr;  // resampled 16-bit stereo waiting to fill a frame
    HANDLE_AACENCODER codec = nullptr;
    SwrContext *resampler = nullptr;
    int resamplerRate = 0;  // input rate and channel count the resampler was made for
    int resamplerChannels = 0;
    // Resized on each call to the resampler's upper bound, so only its front part may hold sound.
    std::vector<uint8_t> resampled;
    std::vector<int16_t> frame;  // one frame of interleaved stereo
    std::vector<uint8_t> packet;
    QByteArray config;
};

namespace {

// The result lets the calls be chained with &&, so set-up stops at the first parameter refused.
bool setParam(HANDLE_AACENCODER codec, AACENC_PARAM param, UINT value)
{
    const AACENC_ERROR err = aacEncoder_SetParam(codec, param, value);
    if (err != AACENC_OK) {
        QLOG_ERROR() << "aac encoder parameter" << int(param) << "=" << value << "refused:" << int(err);
        return false;
    }
    return true;
}

// A resampler for the given input; the output is always 44100 Hz 16-bit stereo.
SwrContext *makeResampler(int rate, int channels)
{
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, channels);
    SwrContext *swr = nullptr;
    // On failure swresample has already freed the context, so only the layout is left to release.
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kAacSampleRate, &inLayout, AV_SAMPLE_FMT_FLT, rate, 0,
                            nullptr)
        < 0) {
        av_channel_layout_uninit(&inLayout);
        return nullptr;
    }
    av_channel_layout_uninit(&inLayout);
    // These must come before swr_init(), which builds the filter from them. With cutoff 0.8, 48000
    // Hz input keeps sound up to about 0.8 * 22050 = 17640 Hz.
    av_opt_set_int(swr, "filter_size", 16, 0);
    av_opt_set_int(swr, "phase_shift", 10, 0);
    av_opt_set_int(swr, "linear_interp", 0, 0);
    av_opt_set_double(swr, "cutoff", 0.8, 0);
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

}  // namespace

AacEncoderState *aacEncoderCreate()
{
    auto *s = new AacEncoderState;
    if (aacEncOpen(&s->codec, 0, 2) != AACENC_OK) {
        QLOG_ERROR() << "aac encoder open failed";
        aacEncoderFree(s);
        return nullptr;
    }
    // Everything fdk would otherwise choose for itself is set: with SBR (its default at some
    // rates) the units carry 960 samples, which receivers refuse.
    const bool ok =
        setParam(s->codec, AACENC_AOT, AOT_ER_AAC_ELD) && setParam(s->codec, AACENC_SAMPLERATE, kAacSampleRate)
        && setParam(s->codec, AACENC_CHANNELMODE, MODE_2) && setParam(s->codec, AACENC_CHANNELORDER, 1)
        && setParam(s->codec, AACENC_GRANULE_LENGTH, kAacFrameSamples) && setParam(s->codec, AACENC_SBR_MODE, 0)
        && setParam(s->codec, AACENC_BITRATEMODE, 0) && setParam(s->codec, AACENC_BITRATE, 192000)
        && setParam(s->codec, AACENC_AFTERBURNER, 1) && setParam(s->codec, AACENC_TRANSMUX, TT_MP4_RAW);
    // The call without buffers encodes nothing: it makes fdk apply the parameters, which
    // aacEncInfo() needs to report real values.
    if (!ok || aacEncEncode(s->codec, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) {
        QLOG_ERROR() << "aac encoder set-up failed";
        aacEncoderFree(s);
        return nullptr;
    }
    AACENC_InfoStruct info;
    std::memset(&info, 0, sizeof info);
    // The granule length was only a request. The loop in aacEncoderEncode() cuts frames of exactly
    // this size, so any other length is refused here.
    if (aacEncInfo(s->codec, &info) != AACENC_OK || info.frameLength != UINT(kAacFrameSamples)) {
        QLOG_ERROR() << "aac encoder gives frames of" << info.frameLength << "samples";
        aacEncoderFree(s);
        return nullptr;
    }
    s->config = QByteArray(reinterpret_cast<const char *>(info.confBuf), int(info.confSize));
    s->packet.resize(info.maxOutBufBytes > 0 ? info.maxOutBufBytes : 8192);
    s->frame.resize(kAacFrameSamples * 2);
    // Room for two frames to begin with; av_audio_fifo_write() enlarges it when more arrives.
    s->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, 2, kAacFrameSamples * 2);
    if (!s->fifo) {
        std::printf("failed fill audio frame\n");
        aacEncoderFree(s);
        return nullptr;
    }
    // Left-overs of a debugging aid of earlier versions.
    QFile::remove(QStringLiteral("orgin.pcm"));
    QFile::remove(QStringLiteral("resample.pcm"));
    QFile::remove(QStringLiteral("resample.aac"));
    return s;
}

// Units do not match calls one to one: 480 samples at 48000 Hz become about 441, too few for a
// frame, so a first such call returns 0 and the next one yields a frame with some 400 samples left
// over.
int aacEncoderEncode(AacEncoderState *s, const uint8_t *samples, int bytes, uint8_t *out, int *outLen, int rate,
                     int channels, int outCapacity, QVector<int> *units)
{
    if (!s || !samples || bytes <= 0 || rate <= 0 || channels <= 0 || !out || !outLen)
        return 0;
    if (!s->resampler || rate != s->resamplerRate || channels != s->resamplerChannels) {
        // A device change brings a new rate or channel count: a stale resampler would play the
        // sound at the wrong pitch.
        swr_free(&s->resampler);
        // Sound still held inside the old resampler is lost here, but the FIFO is kept, since its
        // content is already in the output format.
        s->resampler = makeResampler(rate, channels);
        if (!s->resampler) {
            QLOG_ERROR() << "audio resampler for" << rate << "Hz" << channels << "channels failed";
            s->resamplerRate = s->resamplerChannels = 0;
            return -1;
        }
        s->resamplerRate = rate;
        s->resamplerChannels = channels;
    }

    // Samples per channel, at 4 bytes a float: 3840 bytes of stereo give 480. An incomplete sample
    // at the end is ignored.
    const int inSamples = bytes / (channels * 4);
    if (inSamples <= 0)
        return 0;
    // An upper bound that also counts what the resampler holds from earlier calls; each output
    // sample takes 4 bytes (two channels of 16 bits).
    const int room = swr_get_out_samples(s->resampler, inSamples);
    if (room <= 0)
        return 0;
    s->resampled.resize(size_t(room) * 4);
    uint8_t *dst = s->resampled.data();
    const uint8_t *src = samples;
    const int got = swr_convert(s->resampler, &dst, room, &src, inSamples);
    // Zero is no failure: the resampler has taken the input and still holds it.
    if (got <= 0)
        return got < 0 ? -1 : 0;
    void *fifoIn = dst;
    if (av_audio_fifo_write(s->fifo, &fifoIn, got) < got)
        return -1;

    int produced = 0;
    while (av_audio_fifo_size(s->fifo) >= kAacFrameSamples) {
        void *frameOut = s->frame.data();
        if (av_audio_fifo_read(s->fifo, &frameOut, kAacFrameSamples) < kAacFrameSamples)
            return -1;

        void *inPtr = s->frame.data();
        INT inId = IN_AUDIO_DATA, inSize = INT(s->frame.size() * sizeof(int16_t)), inElSize = sizeof(int16_t);
        void *outPtr = s->packet.data();
        INT outId = OUT_BITSTREAM_DATA, outSize = INT(s->packet.size()), outElSize = 1;
        AACENC_BufDesc inBuf{1, &inPtr, &inId, &inSize, &inElSize};
        AACENC_BufDesc outBuf{1, &outPtr, &outId, &outSize, &outElSize};
        // fdk counts samples over both channels, so this is 960, not 480.
        AACENC_InArgs inArgs{INT(s->frame.size()), 0};
        AACENC_OutArgs outArgs;
        std::memset(&outArgs, 0, sizeof outArgs);
        const AACENC_ERROR err = aacEncEncode(s->codec, &inBuf, &outBuf, &inArgs, &outArgs);
        // Units appended earlier in this call stay in `out` and counted in *outLen, although the
        // result is -1.
        if (err != AACENC_OK) {
            QLOG_ERROR() << "aac encode failed:" << int(err);
            return -1;
        }
        const int n = outArgs.numOutBytes;
        // The encoder may take a frame in without giving a unit yet.
        if (n <= 0)
            continue;
        // The frame has already left the FIFO, so its sound is skipped, not retried; a smaller
        // unit after it may still fit.
        if (*outLen + n > outCapacity) {
            QLOG_WARN() << "aac unit of" << n << "bytes does not fit, dropped";
            continue;
        }
        std::memcpy(out + *outLen, s->packet.data(), size_t(n));
        *outLen += n;
        if (units)
            units->append(n);
        ++produced;
    }
    return produced;
}

// Also cleans up after a failed aacEncoderCreate(), so it must cope with members that are still
// null.
void aacEncoderFree(AacEncoderState *s)
{
    if (!s)
        return;
    if (s->codec)
        aacEncClose(&s->codec);
    swr_free(&s->resampler);
    if (s->fifo)
        av_audio_fifo_free(s->fifo);
    delete s;
}

QByteArray aacEncoderConfig(AacEncoderState *s)
{
    return s ? s->config : QByteArray();
}
