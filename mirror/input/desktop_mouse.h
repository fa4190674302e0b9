#pragma once

#include "foundation/workerhandshake.h"

#include <QAtomicInt>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QHostAddress;
class QThread;
class QUdpSocket;

// What the sender needs of the local pointer at one moment.
struct PointerSnapshot
{
    bool shown = false;  // a pointer is on screen at all
    QPoint topLeft;      // pointer position minus hot spot, in root coordinates
    QImage image;        // ARGB32 (not premultiplied); null when there is none
    quint64 serial = 0;  // changes whenever the picture changes; 0 means unknown
};
using PointerSource = std::function<bool(PointerSnapshot *)>;

// Sends the pointer's position, visibility and picture to the receiver's UDP port 51050 about
// every 16 ms while a cast runs without the extended screen.
class desktop_mouse : public QObject
{
    Q_OBJECT
public:
    explicit desktop_mouse(const QString &ip, QObject *parent = nullptr);
    ~desktop_mouse() override;

    void startSendMouse();
    void stopSendMouse();

    // Tests: where the pointer comes from (by default the local pointer, watched on the loop's own
    // connection), and where the datagrams go.
    void setPointerSource(PointerSource source) { m_source = std::move(source); }
    void setPort(quint16 p) { m_port = p; }
    int datagramsBuilt() const { return m_built.loadRelaxed(); }

public slots:
    void doWork();
    void pauseSendMouse(bool flag);

private:
    void sendPass(const PointerSource &source, QUdpSocket &socket, const QHostAddress &address, quint64 *lastSerial,
                  QByteArray *lastPng);

    QString m_ip;
    // startSendMouse returns once doWork() has begun; doWork() ends back on the thread that
    // started the sender, so that it can be started again from there.
    WorkerHandshake m_handshake;
    quint16 m_port = 51050;
    QAtomicInt m_paused;
    PointerSource m_source;
    QAtomicInt m_built;
};
