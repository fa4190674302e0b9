#include "desktop_audio_encoder.h"

#include "aacencoder.h"
#include "audiorules.h"
#include "foundation/qslog/qslog.h"

#include <QVector>

#include <utility>
#include <vector>

namespace {
// The sleep while less than one capture packet is buffered; a stop ends it early.
const int kIdleSleepMs = 20;
}  // namespace

desktop_audio_encoder::desktop_audio_encoder(const LatestCapturePacket &latest, UnitSink sink)
    : m_latest(latest), m_sink(std::move(sink))
{
    setObjectName(QStringLiteral("audio encoder"));
}

desktop_audio_encoder::~desktop_audio_encoder() = default;

void desktop_audio_encoder::appendPcm(const uint8_t *samples, int bytes)
{
    if (!samples || bytes <= 0)
        return;
    QMutexLocker locker(&m_bufferLock);
    m_pcm.append(reinterpret_cast<const char *>(samples), bytes);
}

void desktop_audio_encoder::setPaused(bool pause)
{
    m_paused = pause ? 1 : 0;
}

int desktop_audio_encoder::buffered()
{
    QMutexLocker locker(&m_bufferLock);
    return m_pcm.size();
}

void desktop_audio_encoder::run()
{
    AacEncoderState *state = aacEncoderCreate();
    std::vector<uint8_t> out(64 * 1024);
    QVector<int> units;
    QByteArray chunk;

    while (keepRunning()) {
        const CapturePacket latest = m_latest.read();
        const int n = latest.bytes;
        const int rate = latest.sampleRate;
        const int channels = latest.channels;
        bool enough = false;
        {
            QMutexLocker locker(&m_bufferLock);
            enough = audiorules::encoderChunkBytes(m_pcm.size(), n) != 0;
        }
        if (!enough) {
            // Less than one packet: sleep 20 ms; a stop ends the sleep at once.
            sleepUnlessStopped(kIdleSleepMs);
            continue;
        }
        while (keepRunning()) {
            {
                QMutexLocker locker(&m_bufferLock);
                if (audiorules::encoderChunkBytes(m_pcm.size(), n) == 0)
                    break;
                chunk = m_pcm.left(n);
                m_pcm.remove(0, n);
            }
            if (m_paused || !state)
                continue;
            int outLen = 0;
            units.clear();
            aacEncoderEncode(state, reinterpret_cast<const uint8_t *>(chunk.constData()), chunk.size(), out.data(),
                             &outLen, rate, channels, int(out.size()), &units);
            // One access unit per datagram: raw units carry no length, so a receiver could not
            // split two of them.
            int offset = 0;
            for (int size : units) {
                m_sink(out.data() + offset, size);
                offset += size;
            }
        }
    }

    aacEncoderFree(state);
}
