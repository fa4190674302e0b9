#pragma once

#include "capturepacket.h"
#include "mirror/desktop_thread.h"

#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <cstdint>
#include <functional>

// The audio stream's encoder thread: takes the captured sound in chunks of one capture packet
// (the size, rate and channels of the capture's latest packet, read from its record on every
// pass), encodes it to AAC-ELD and hands every access unit on by itself, to go out as a datagram
// of its own. While less than one packet is buffered it sleeps 20 ms (a stop ends the sleep).
class desktop_audio_encoder : public desktop_thread
{
    Q_OBJECT

public:
    // Takes one access unit; called on the encoder thread.
    using UnitSink = std::function<void(const uint8_t *unit, int length)>;

    // latest and sink must outlive the encoder's loop.
    desktop_audio_encoder(const LatestCapturePacket &latest, UnitSink sink);
    ~desktop_audio_encoder() override;

    // Called by the capture thread with each packet.
    void appendPcm(const uint8_t *samples, int bytes);
    void setPaused(bool pause);
    // Bytes waiting to be encoded.
    int buffered();

protected:
    void run() override;

private:
    QMutex m_bufferLock;
    QByteArray m_pcm;
    const LatestCapturePacket &m_latest;
    UnitSink m_sink;
    std::atomic<char> m_paused{0};
};
