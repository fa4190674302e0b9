#pragma once

#include "foundation/workerhandshake.h"

#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class AudioRecorder;
class AudioSender;
class desktop_audio_encoder;

// The audio stream of one cast: captures what the PC plays, has it encoded to AAC-ELD and sends
// each access unit as one UDP datagram (12-byte RTP-style header, AudioSender) to the receiver's
// data port. The audio thread (doWork) makes the sender, the recorder and the encoder thread, in
// that order, and deletes them in the reverse order once capture ends.
class desktop_audio : public QObject
{
    Q_OBJECT

public:
    desktop_audio(const QString &address, int port);
    ~desktop_audio() override;

    // Starts the audio thread; returns once capture is being set up, or after 1000 ms.
    void startRecorder();
    // Ends capture and returns once the audio thread's work is over; safe at any moment, also
    // before startRecorder() or while the thread is still setting up.
    void stopRecorder();

    // Sends one datagram (the header, then the payload) through the audio thread's sender; does
    // nothing while there is none. Only the encoder thread calls it.
    void send(const uint8_t *payload, int n);

    void pause();
    void resume();

public slots:
    void doWork();

private:
    friend int audioDataCallback(void *userData, const uint8_t *samples, int bytes, int sampleRate, int channels);

    std::unique_ptr<desktop_audio_encoder> m_encoder;
    std::unique_ptr<AudioRecorder> m_recorder;
    QHostAddress m_address;
    // Made first and deleted last by doWork(), on the audio thread; the encoder thread sends.
    std::unique_ptr<AudioSender> m_sender;
    int m_port;
    // The sequence number of this object's next datagram: it counts on across a stop and start.
    uint16_t m_nextSequence = 0;

    // Guards the recorder and encoder pointers against stopRecorder()/pause() from other threads
    // while the audio thread makes or deletes them.
    QMutex m_partsLock;
    // startRecorder() returns once capture is being set up (or after 1000 ms); doWork() ends back
    // on the owner's thread, so the owner can delete this object (or start it again) from there.
    WorkerHandshake m_handshake;
};

// The recorder's consumer: hands the captured bytes to the encoder.
int audioDataCallback(void *userData, const uint8_t *samples, int bytes, int sampleRate, int channels);
