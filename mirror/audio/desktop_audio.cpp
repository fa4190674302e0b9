#include "desktop_audio.h"

#include "audiorecorder.h"
#include "desktop_audio_encoder.h"
#include "platform/clock.h"
#include "foundation/qslog/qslog.h"

#include <QThread>
#include <QUdpSocket>

#include <cstring>

desktop_audio::desktop_audio(const QString &addressText, int dataPort) : m_address(addressText), m_port(dataPort)
{
}

desktop_audio::~desktop_audio()
{
    stopRecorder();
}

void desktop_audio::startRecorder()
{
    char trace[4096];
    formatTrace(trace, "desktop_audio startRecorder begin");
    WorkerHandshake::Launch launch;
    launch.body = [this] { doWork(); };
    launch.worker = this;
    // The priority request has no effect for a normal user on this platform; nothing relies on it.
    launch.priority = QThread::HighestPriority;
    launch.upTimeoutMs = 1000;
    if (!m_handshake.startWorker(launch))
        return;
    formatTrace(trace, "desktop_audio startRecorder over");
}

void desktop_audio::stopRecorder()
{
    char trace[4096];
    formatTrace(trace, "stopRecorder begin");
    // The flag first, then the recorder: doWork() looks at the flag after making the recorder,
    // so one of the two always sees the other.
    m_handshake.stopWorker([this] {
        QMutexLocker parts(&m_partsLock);
        if (m_recorder)
            m_recorder->stop();
    });
    formatTrace(trace, "stopRecorder over\n");
}

void desktop_audio::doWork()
{
    char trace[4096];
    formatTrace(trace, "desktop_audio dowork start\n");
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    m_handshake.workerBegins(false);

    {
        QMutexLocker parts(&m_partsLock);
        m_recorder = std::make_unique<AudioRecorder>();
        if (!m_handshake.keepRunning())
            m_recorder->stop();
        m_encoder = std::make_unique<desktop_audio_encoder>(this);
    }
    m_encoder->start();

    platform::sleepMs(50);
    m_handshake.workerUp();

    m_recorder->setCallback(this, audioDataCallback);
    m_recorder->record();

    m_encoder->stop();
    {
        QMutexLocker parts(&m_partsLock);
        m_encoder.reset();
        m_recorder.reset();
    }
    formatTrace(trace, "desktop_audio doWork over\n");
    m_handshake.workerEnds();
}

void desktop_audio::writeHeader(uint8_t *d, uint16_t seq, uint32_t tick)
{
    d[0] = 0x80;
    d[1] = 0x60;
    d[2] = uint8_t(seq >> 8);
    d[3] = uint8_t(seq);
    d[4] = uint8_t(tick >> 24);
    d[5] = uint8_t(tick >> 16);
    d[6] = uint8_t(tick >> 8);
    d[7] = uint8_t(tick);
    d[8] = 0x01;
    d[9] = 0x00;
    d[10] = 0x00;
    d[11] = 0x00;
}

bool desktop_audio::openSocket()
{
    if (m_socket)
        return true;
    m_socket = std::make_unique<QUdpSocket>();
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1024);
    return true;
}

void desktop_audio::closeSocket()
{
    m_socket.reset();
}

void desktop_audio::send(const uint8_t *payload, int n)
{
    if (!m_socket || !payload || n <= 0)
        return;
    if (n > kDatagramBytes - kHeaderBytes) {
        QLOG_DEBUG() << "audio unit of" << n << "bytes is larger than a datagram, dropped";
        return;
    }
    uint8_t datagram[kDatagramBytes];
    std::memset(datagram, 0, sizeof datagram);
    writeHeader(datagram, m_sequence, platform::tickCount());
    m_sequence = uint16_t(m_sequence + 1);
    std::memcpy(datagram + kHeaderBytes, payload, size_t(n));
    // A failed send is not retried: the next unit follows 10 ms later anyway.
    m_socket->writeDatagram(reinterpret_cast<const char *>(datagram), n + kHeaderBytes, m_address, quint16(m_port));
}

void desktop_audio::pause()
{
    QMutexLocker parts(&m_partsLock);
    if (m_encoder)
        m_encoder->setPaused(true);
}

void desktop_audio::resume()
{
    QMutexLocker parts(&m_partsLock);
    if (m_encoder)
        m_encoder->setPaused(false);
}

int desktop_audio::recorderLastBytes() const
{
    return m_recorder ? m_recorder->lastBytes() : 0;
}

int desktop_audio::recorderLastSampleRate() const
{
    return m_recorder ? m_recorder->lastSampleRate() : 0;
}

int desktop_audio::recorderLastChannels() const
{
    return m_recorder ? m_recorder->lastChannels() : 0;
}

int audioDataCallback(void *userData, const uint8_t *samples, int bytes, int, int)
{
    auto *self = static_cast<desktop_audio *>(userData);
    if (self && self->m_encoder)
        self->m_encoder->appendPcm(samples, bytes);
    return 0;
}
