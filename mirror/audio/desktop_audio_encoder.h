#pragma once

#include "mirror/desktop_thread.h"

#include <QByteArray>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>

class desktop_audio;

// The audio stream's encoder thread: takes the captured sound in chunks of one capture packet,
// encodes it to AAC-ELD and sends every access unit as a datagram of its own. It owns the
// stream's socket for as long as its loop runs. While too little is buffered it sleeps until the
// capture thread's next packet or a stop.
class desktop_audio_encoder : public desktop_thread
{
    Q_OBJECT

public:
    explicit desktop_audio_encoder(desktop_audio *owner);
    ~desktop_audio_encoder() override;

    // Called by the capture thread with each packet.
    void appendPcm(const uint8_t *samples, int bytes);
    void setPaused(bool pause);
    // Bytes waiting to be encoded.
    int buffered();

protected:
    void run() override;
    void wakeForStop() override;

private:
    QMutex m_bufferLock;
    QWaitCondition m_pcmArrived;  // signalled under bufferLock by appendPcm()
    QByteArray m_pcm;
    desktop_audio *m_owner;
    std::atomic<char> m_paused{0};
};
