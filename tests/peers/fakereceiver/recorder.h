/*
 * Declares the shared store between the receiver thread, which calls the add methods, and readers
 * such as a test thread, which get copies from the getters. One mutex covers the lists, the
 * counters and the sink, so a returned copy does not change as recording goes on. Separate getter
 * calls are separate snapshots and may differ by items added in between.
 */
#pragma once
// Everything the fake receiver saw, safe to read from any thread while the receiver thread writes.

#include "records.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutex>
#include <QVector>

#include <functional>

namespace fakereceiver {

class Recorder
{
public:
    Recorder();

    // Needs no lock, as the clock is only written in the constructor.
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Called for every recorded item as one JSON object ({"ms":..,"port":..,"kind":..,...}),
    // on the receiver thread; the output folder writes them as the event log.
    void setEventSink(std::function<void(const QJsonObject &)> sink);

    void addRtsp(Port port, const RtspRequest &request);
    void addVideoMessage(const VideoMessage &message);
    void addDecodedFrame(const DecodedFrame &frame);
    void addAudioPacket(const AudioPacket &packet);
    // The pointer must cover framesPerChannel * 2 samples; 441 frames are 882 values.
    void addPcm(const qint16 *interleavedStereo, int framesPerChannel);
    void addPointer(const PointerDatagram &datagram);
    void addService(const ServiceMessage &message);
    void addDiscovery(const DiscoveryDatagram &datagram);
    void addError(Port port, const QString &what);
    void addReceived(Port port, const QByteArray &bytes);
    void addConnection(Port port, bool opened);
    void addNote(Port port, const QString &kind, const QJsonObject &data = {});

    QList<RtspRequest> rtsp(Port port) const;
    QList<VideoMessage> videoMessages() const;
    QList<DecodedFrame> decodedFrames() const;
    QList<AudioPacket> audioPackets() const;
    QList<PointerDatagram> pointerDatagrams() const;
    QList<ServiceMessage> serviceMessages() const;
    QList<DiscoveryDatagram> discoveryDatagrams() const;
    QList<ProtocolError> protocolErrors() const;
    QByteArray received(Port port) const;
    int connectionCount(Port port) const;
    int openConnections(Port port) const;
    int frameCount() const;
    // Zero or a negative lastMs returns everything kept, as does a span longer than the buffer.
    QVector<qint16> pcm(int lastMs) const;
    void clear();

    // Blocks the calling thread, polling about every 10 ms; false means the time ran out.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs) const;

private:
    void emitEvent(Port port, const QString &kind, QJsonObject data);

    // Mutable so that const getters can lock it.
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    std::function<void(const QJsonObject &)> m_sink;
    QList<RtspRequest> m_control;
    QList<RtspRequest> m_keepAlive;
    QList<VideoMessage> m_video;
    QList<DecodedFrame> m_frames;
    QList<AudioPacket> m_audio;
    QVector<qint16> m_pcm;
    QList<PointerDatagram> m_pointer;
    QList<ServiceMessage> m_service;
    QList<DiscoveryDatagram> m_discovery;
    QList<ProtocolError> m_errors;
    // This array and the two below are indexed by the Port value, which must stay below
    // kPortCount.
    QByteArray m_received[kPortCount];
    int m_connections[kPortCount] = {};
    int m_open[kPortCount] = {};
};

}  // namespace fakereceiver
