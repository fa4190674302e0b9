/*
 * Turns touches and keys into messages on the caller's thread and appends them to a mutex-guarded
 * queue, which the worker loop empties into a TCP socket one message at a time. Messages queued
 * before the connection is up wait for it. When the loop ends, for whatever reason, the queue is
 * emptied and closed, and it stays closed until run() starts again.
 */
#include "desktop_eventhelper.h"

#include "movethrottle.h"
#include "foundation/clock.h"
#include "platform/clock.h"
#include "previewwire.h"
#include "foundation/qslog/qslog.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QWidget>

#include <memory>

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kWriteTimeoutMs = 100;
constexpr unsigned kIdleSleepMs = 5;

// The time of the last move sent is one for the whole process, as the preview window is; only
// the GUI thread touches it.
MoveThrottle &moveThrottle()
{
    static MoveThrottle throttle;
    return throttle;
}

// Returns a reference to the pointer itself, so that setMoveClock() can replace the clock through
// it.
const Clock *&moveClock()
{
    static const Clock *clock = &Clock::system();
    return clock;
}

}  // namespace

desktop_eventhelper::desktop_eventhelper(const QString &address) : m_address(address)
{
    QLOG_DEBUG() << "desktop_eventhelper::desktop_eventhelper";
}

desktop_eventhelper::~desktop_eventhelper() = default;

void desktop_eventhelper::setMoveClock(const Clock &clock)
{
    // A time remembered from the old clock means nothing on the new one's scale, so the throttle
    // is replaced along with it.
    moveThrottle() = MoveThrottle();
    moveClock() = &clock;
}

void desktop_eventhelper::sendTouch(int type, int px, int py, int width, int height)
{
    int x = 0;
    int y = 0;
    if (!previewwire::mapToTouchSpace(px, py, width, height, &x, &y))
        return;  // no picture area to map onto
    const QByteArray message = previewwire::touchMessage(type, x, y);
    // Moves can come some 60 times a second at 16 ms spacing and would flood the log.
    if (type != previewwire::kTouchMove)
        QLOG_DEBUG() << message;
    enqueue(message);
}

void desktop_eventhelper::sendTouchPress(QWidget *picture, int px, int py)
{
    sendTouch(previewwire::kTouchPress, px, py, picture->width(), picture->height());
}

void desktop_eventhelper::sendTouchRelease(QWidget *picture, int px, int py)
{
    sendTouch(previewwire::kTouchRelease, px, py, picture->width(), picture->height());
}

void desktop_eventhelper::sendTouchMove(QWidget *picture, int px, int py)
{
    // Only moves pass the throttle. A press or release goes straight to sendTouch(), so a touch
    // never loses its start or end to it.
    if (!moveThrottle().allow(moveClock()->tickCount()))
        return;
    sendTouch(previewwire::kTouchMove, px, py, picture->width(), picture->height());
}

void desktop_eventhelper::sendKeyEvent(int code)
{
    const QByteArray message = previewwire::keyMessage(code);
    QLOG_DEBUG() << message;
    enqueue(message);
}

void desktop_eventhelper::enqueue(const QByteArray &message)
{
    QMutexLocker lock(&m_queueMutex);
    // Tested under the lock that run() holds while it clears and closes the queue, so no message
    // can slip in behind the clearing.
    if (m_closed)
        return;
    m_queue.append(message);
}

QByteArray desktop_eventhelper::takeMessage()
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.isEmpty() ? QByteArray() : m_queue.takeFirst();
}

int desktop_eventhelper::queuedCount() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.size();
}

void desktop_eventhelper::run()
{
    {
        QMutexLocker lock(&m_queueMutex);
        // An earlier run left the queue closed; without this a restarted thread would get no
        // input.
        m_closed = false;
    }
    std::unique_ptr<QTcpSocket> socket(new QTcpSocket);
    socket->connectToHost(QHostAddress(m_address), previewwire::kEventPort, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        QLOG_DEBUG() << "eventHelper Connect 8121 failed!";
    } else {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        while (keepRunning()) {
            // The receiver does not answer on this connection; whatever comes is not kept.
            if (socket->bytesAvailable() > 0)
                socket->readAll();
            // Taken before the connection is checked, so that after a hang-up the queue keeps
            // draining instead of growing while the preview stays open.
            const QByteArray message = takeMessage();
            if (message.isEmpty()) {
                // Nothing wakes the loop when a message is queued, so this sleep bounds the added
                // delay to about 5 ms.
                platform::sleepMs(kIdleSleepMs);
                continue;
            }
            // Written into a connection the receiver closed, it is lost like any failed write.
            if (socket->state() != QAbstractSocket::ConnectedState)
                continue;
            socket->write(message);
            socket->flush();
            // flush() hands over what the system accepts at once; this waits up to 100 ms for a
            // remainder, as the thread runs no event loop to send it.
            socket->waitForBytesWritten(kWriteTimeoutMs);
        }
    }
    {
        // Also reached when the connection attempt failed, so input queued during the attempt is
        // discarded here.
        QMutexLocker lock(&m_queueMutex);
        m_queue.clear();
        m_closed = true;
    }
    QLOG_DEBUG() << "desktop_event thread exit.";
    socket->abort();
}
