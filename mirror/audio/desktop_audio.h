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
class QThread;
class QUdpSocket;
class desktop_audio_encoder;

// The audio stream of one cast: captures what the PC plays, has it encoded to AAC-ELD and sends
// each access unit as one UDP datagram (12-byte RTP-style header) to the receiver's data port.
class desktop_audio : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeaderBytes = 12;
    static constexpr int kDatagramBytes = 2048;

    desktop_audio(const QString &address, int port);
    ~desktop_audio() override;

    // Starts the audio thread; returns once capture is being set up, or after 1000 ms.
    void startRecorder();
    // Ends capture and returns once the audio thread's work is over; safe at any moment, also
    // before startRecorder() or while the thread is still setting up.
    void stopRecorder();

    // Sends one datagram (the header, then the payload). Only the encoder thread calls it, between
    // openSocket() and closeSocket().
    void send(const uint8_t *payload, int n);
    bool openSocket();
    void closeSocket();

    void pause();
    void resume();

    // The capture's most recent packet, as the encoder needs it (0 before the first).
    int recorderLastBytes() const;
    int recorderLastSampleRate() const;
    int recorderLastChannels() const;

    // Writes the 12-byte header of a datagram.
    static void writeHeader(uint8_t *datagram, uint16_t sequence, uint32_t tick);

public slots:
    void doWork();

private:
    friend int audioDataCallback(void *userData, const uint8_t *samples, int bytes, int sampleRate, int channels);

    std::unique_ptr<desktop_audio_encoder> m_encoder;
    std::unique_ptr<AudioRecorder> m_recorder;
    QHostAddress m_address;
    std::unique_ptr<QUdpSocket> m_socket;
    int m_port;
    uint16_t m_sequence = 0;

    // Guards the recorder and encoder pointers against stopRecorder()/pause() from other threads
    // while the audio thread makes or deletes them.
    QMutex m_partsLock;
    // startRecorder() returns once capture is being set up (or after 1000 ms); doWork() ends back
    // on the owner's thread, so the owner can delete this object (or start it again) from there.
    WorkerHandshake m_handshake;
};

// The recorder's consumer: hands the captured bytes to the encoder.
int audioDataCallback(void *userData, const uint8_t *samples, int bytes, int sampleRate, int channels);
