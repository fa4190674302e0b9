/*
 * Turns AAC-ELD payloads into interleaved 16-bit stereo through fdk-aac. The constructor opens and
 * configures the decoder and keeps the handle only if both steps worked, which decode() checks on
 * each call. The decoder carries state from frame to frame, so the payloads of one stream belong
 * in one instance, in order.
 */
#include "elddecoder.h"

#include "wireformat.h"

#include <fdk-aac/aacdecoder_lib.h>

namespace fakereceiver {

EldDecoder::EldDecoder()
{
    HANDLE_AACDECODER handle = aacDecoder_Open(TT_MP4_RAW, 1);
    if (!handle)
        return;
    UCHAR config[4];
    for (int i = 0; i < 4; ++i)
        config[i] = wire::kEldConfig[i];
    UCHAR *configs[1] = {config};
    UINT sizes[1] = {4};
    if (aacDecoder_ConfigRaw(handle, configs, sizes) != AAC_DEC_OK) {
        aacDecoder_Close(handle);
        return;
    }
    m_handle = handle;
}

EldDecoder::~EldDecoder()
{
    if (m_handle)
        aacDecoder_Close(static_cast<HANDLE_AACDECODER>(m_handle));
}

int EldDecoder::decode(const QByteArray &payload, QVector<qint16> *pcm, QString *error)
{
    if (!m_handle) {
        *error = QStringLiteral("no AAC-ELD decoder");
        return -1;
    }
    auto handle = static_cast<HANDLE_AACDECODER>(m_handle);
    // The library takes non-const input pointers, so it gets a private copy.
    QByteArray data = payload;
    UCHAR *buffers[1] = {reinterpret_cast<UCHAR *>(data.data())};
    UINT sizes[1] = {UINT(data.size())};
    UINT valid = sizes[0];
    int produced = 0;
    INT_PCM out[2048 * 8];
    while (valid > 0) {
        const UINT before = valid;
        // valid comes back as the number of bytes not taken: with 300 offered and 100 left, the
        // pointer moves on by 200.
        AAC_DECODER_ERROR err = aacDecoder_Fill(handle, buffers, sizes, &valid);
        if (err != AAC_DEC_OK) {
            *error = QStringLiteral("aacDecoder_Fill: 0x%1").arg(int(err), 0, 16);
            return -1;
        }
        const bool consumedNothing = valid == before;
        buffers[0] += before - valid;
        sizes[0] = valid;
        for (;;) {
            err = aacDecoder_DecodeFrame(handle, out, int(sizeof out / sizeof out[0]), 0);
            // This is the normal end of the buffered data, not a failure.
            if (err == AAC_DEC_NOT_ENOUGH_BITS)
                break;
            if (err != AAC_DEC_OK) {
                *error = QStringLiteral("aacDecoder_DecodeFrame: 0x%1").arg(int(err), 0, 16);
                // Frames decoded before the failure still count, so a positive result can come
                // with *error set.
                return produced > 0 ? produced : -1;
            }
            const CStreamInfo *info = aacDecoder_GetStreamInfo(handle);
            if (!info || info->numChannels <= 0 || info->frameSize <= 0)
                break;
            // Mono is doubled into both channels. A frame of 480 samples appends 960 values but
            // adds 480 to produced.
            for (int i = 0; i < info->frameSize; ++i) {
                const qint16 left = out[i * info->numChannels];
                const qint16 right = info->numChannels > 1 ? out[i * info->numChannels + 1] : left;
                pcm->append(left);
                pcm->append(right);
            }
            produced += info->frameSize;
        }
        if (consumedNothing)
            break;  // the decoder's input buffer is full and nothing more came out: give up the rest
    }
    return produced;
}

}  // namespace fakereceiver
