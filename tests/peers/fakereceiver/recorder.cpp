/*
 * Stores what the receiver thread reports and hands copies to readers on other threads. An add
 * call typically appends its item under m_mutex, releases the lock, then passes a JSON form to the
 * event sink, so a sink that reads back already finds the item. Audio samples are stored without
 * an event, and notes become events without being stored. Readers can poll with waitUntil until
 * the records they need have arrived, and clear starts a new round of records.
 */
#include "recorder.h"

#include <QMutexLocker>
#include <QThread>

namespace fakereceiver {

namespace {
constexpr int kSampleRate = 44100;
constexpr int kMaxPcmSeconds = 120;  // keep the tail only: a long demo must not grow without end
constexpr int kKeptPayloads = 64;
}  // namespace

Recorder::Recorder()
{
    // Started once and not restarted by clear(), so times taken before and after a clear stay
    // comparable.
    m_clock.start();
}

void Recorder::setEventSink(std::function<void(const QJsonObject &)> sink)
{
    QMutexLocker lock(&m_mutex);
    m_sink = std::move(sink);
}

void Recorder::emitEvent(Port port, const QString &kind, QJsonObject data)
{
    std::function<void(const QJsonObject &)> sink;
    {
        QMutexLocker lock(&m_mutex);
        // The sink is copied out and called without the lock, because m_mutex is not recursive and
        // a sink that called a getter would deadlock. A sink replaced at this moment may therefore
        // still receive this one event.
        sink = m_sink;
    }
    if (!sink)
        return;
    data.insert("port", portName(port));
    data.insert("kind", kind);
    // A time already in the item wins, since it can be earlier than this call; other events are
    // stamped here.
    if (!data.contains("ms"))
        data.insert("ms", elapsedMs());
    sink(data);
}

void Recorder::addRtsp(Port port, const RtspRequest &request)
{
    {
        QMutexLocker lock(&m_mutex);
        (port == Port::KeepAlive ? m_keepAlive : m_control).append(request);
    }
    emitEvent(port, "request", request.toJson());
}

void Recorder::addVideoMessage(const VideoMessage &message)
{
    VideoMessage kept = message;
    {
        QMutexLocker lock(&m_mutex);
        // Only the first 64 messages since the last clear() keep their payload, which bounds
        // memory; message 65 is still listed, but with an empty one. The event below is built from
        // the untouched original.
        if (m_video.size() >= kKeptPayloads)
            kept.payload.clear();
        m_video.append(kept);
    }
    emitEvent(Port::Video, "message", message.toJson());
}

void Recorder::addDecodedFrame(const DecodedFrame &frame)
{
    {
        QMutexLocker lock(&m_mutex);
        m_frames.append(frame);
    }
    emitEvent(Port::Video, "decoded", frame.toJson());
}

void Recorder::addAudioPacket(const AudioPacket &packet)
{
    {
        QMutexLocker lock(&m_mutex);
        m_audio.append(packet);
    }
    emitEvent(Port::Audio, "packet", packet.toJson());
}

void Recorder::addPcm(const qint16 *interleavedStereo, int framesPerChannel)
{
    QMutexLocker lock(&m_mutex);
    // Appended without an exact reserve and cut back a second's worth at a time: an exact
    // reserve, or a cut on every packet, copies the whole tail for each 10 ms packet, and after
    // some seconds of audio this thread falls behind the sender.
    const int count = framesPerChannel * 2;
    for (int i = 0; i < count; ++i)
        m_pcm.append(interleavedStereo[i]);
    // The limit is 120 * 44100 * 2 = 10584000 samples. Cutting starts only above 10672200, one
    // second more, and then goes back to the limit. Both sizes are even, so the buffer still
    // begins with a first-channel sample.
    const int limit = kMaxPcmSeconds * kSampleRate * 2;
    if (m_pcm.size() > limit + kSampleRate * 2)
        m_pcm.remove(0, m_pcm.size() - limit);
}

void Recorder::addPointer(const PointerDatagram &datagram)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pointer.append(datagram);
    }
    emitEvent(Port::Pointer, "datagram", datagram.toJson());
}

void Recorder::addService(const ServiceMessage &message)
{
    {
        QMutexLocker lock(&m_mutex);
        m_service.append(message);
    }
    emitEvent(Port::Service, "message", message.toJson());
}

void Recorder::addDiscovery(const DiscoveryDatagram &datagram)
{
    {
        QMutexLocker lock(&m_mutex);
        m_discovery.append(datagram);
    }
    emitEvent(Port::Discovery, "datagram", datagram.toJson());
}

void Recorder::addError(Port port, const QString &what)
{
    ProtocolError error;
    // Taken before waiting for the lock, so the time is that of the error and not of the append.
    error.atMs = elapsedMs();
    error.port = port;
    error.what = what;
    {
        QMutexLocker lock(&m_mutex);
        m_errors.append(error);
    }
    qWarning("fake receiver: %s: %s", qPrintable(portName(port)), qPrintable(what));
    emitEvent(port, "error", error.toJson());
}

void Recorder::addReceived(Port port, const QByteArray &bytes)
{
    {
        QMutexLocker lock(&m_mutex);
        // Chunks are joined in call order with no mark between them, so bytes from successive
        // connections on a port run together.
        m_received[static_cast<int>(port)].append(bytes);
    }
    emitEvent(port, "received", {{"hex", QString::fromLatin1(bytes.toHex())}});
}

void Recorder::addConnection(Port port, bool opened)
{
    {
        QMutexLocker lock(&m_mutex);
        const int i = static_cast<int>(port);
        // The total only grows until clear(), while the open count follows both directions and
        // stops at zero on an unmatched close.
        if (opened) {
            ++m_connections[i];
            ++m_open[i];
        } else if (m_open[i] > 0) {
            --m_open[i];
        }
    }
    emitEvent(port, opened ? "connected" : "disconnected", {});
}

// Goes to the sink alone: with none set the note is dropped, and no getter returns it.
void Recorder::addNote(Port port, const QString &kind, const QJsonObject &data)
{
    emitEvent(port, kind, data);
}

QList<RtspRequest> Recorder::rtsp(Port port) const
{
    QMutexLocker lock(&m_mutex);
    // Mirrors the choice in addRtsp: every port other than KeepAlive reads the control list.
    return port == Port::KeepAlive ? m_keepAlive : m_control;
}

QList<VideoMessage> Recorder::videoMessages() const
{
    QMutexLocker lock(&m_mutex);
    return m_video;
}

QList<DecodedFrame> Recorder::decodedFrames() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

QList<AudioPacket> Recorder::audioPackets() const
{
    QMutexLocker lock(&m_mutex);
    return m_audio;
}

QList<PointerDatagram> Recorder::pointerDatagrams() const
{
    QMutexLocker lock(&m_mutex);
    return m_pointer;
}

QList<ServiceMessage> Recorder::serviceMessages() const
{
    QMutexLocker lock(&m_mutex);
    return m_service;
}

QList<DiscoveryDatagram> Recorder::discoveryDatagrams() const
{
    QMutexLocker lock(&m_mutex);
    return m_discovery;
}

QList<ProtocolError> Recorder::protocolErrors() const
{
    QMutexLocker lock(&m_mutex);
    return m_errors;
}

QByteArray Recorder::received(Port port) const
{
    QMutexLocker lock(&m_mutex);
    return m_received[static_cast<int>(port)];
}

int Recorder::connectionCount(Port port) const
{
    QMutexLocker lock(&m_mutex);
    return m_connections[static_cast<int>(port)];
}

int Recorder::openConnections(Port port) const
{
    QMutexLocker lock(&m_mutex);
    return m_open[static_cast<int>(port)];
}

int Recorder::frameCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames.size();
}

QVector<qint16> Recorder::pcm(int lastMs) const
{
    QMutexLocker lock(&m_mutex);
    if (lastMs <= 0)
        return m_pcm;
    // Dividing before doubling keeps the count even, so the cut falls between stereo pairs: 15 ms
    // gives 661 frames and 1322 samples. The 64-bit product avoids overflow for large lastMs
    // values.
    const int count = int(qint64(lastMs) * kSampleRate / 1000) * 2;
    if (count >= m_pcm.size())
        return m_pcm;
    return m_pcm.mid(m_pcm.size() - count);
}

void Recorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_control.clear();
    m_keepAlive.clear();
    m_video.clear();
    m_frames.clear();
    m_audio.clear();
    m_pcm.clear();
    m_pointer.clear();
    m_service.clear();
    m_discovery.clear();
    m_errors.clear();
    // m_open is left alone because those connections still exist: with one open, clear() gives a
    // count of 0 and an open count of 1, and the later close brings that to 0.
    for (int i = 0; i < kPortCount; ++i) {
        m_received[i].clear();
        m_connections[i] = 0;
    }
}

bool Recorder::waitUntil(const std::function<bool()> &condition, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Called without the lock, so the condition may use the getters. It is tested before the
        // time limit, so even a timeout of 0 checks once.
        if (condition())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(10);
    }
}

}  // namespace fakereceiver
