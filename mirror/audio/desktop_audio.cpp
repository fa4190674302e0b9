#include "desktop_audio.h"

#include "audiorecorder.h"
#include "audiosender.h"
#include "desktop_audio_encoder.h"
#include "platform/clock.h"
#include "foundation/qslog/qslog.h"

#include <QThread>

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
    // The sender first: made on this thread, which deletes it last, after the encoder thread
    // that sends through it has ended.
    m_sender = std::make_unique<AudioSender>(m_address, quint16(m_port), m_nextSequence);
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    m_handshake.workerBegins(false);

    {
        QMutexLocker parts(&m_partsLock);
        m_recorder = std::make_unique<AudioRecorder>();
        if (!m_handshake.keepRunning())
            m_recorder->stop();
        m_encoder = std::make_unique<desktop_audio_encoder>(
            m_recorder->latestPacket(), [this](const uint8_t *unit, int length) { send(unit, length); });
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
    m_nextSequence = m_sender->nextSequence();
    m_sender.reset();
    formatTrace(trace, "desktop_audio doWork over\n");
    m_handshake.workerEnds();
}

void desktop_audio::send(const uint8_t *payload, int n)
{
    if (m_sender)
        m_sender->send(payload, n);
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

int audioDataCallback(void *userData, const uint8_t *samples, int bytes, int, int)
{
    auto *self = static_cast<desktop_audio *>(userData);
    if (self && self->m_encoder)
        self->m_encoder->appendPcm(samples, bytes);
    return 0;
}
