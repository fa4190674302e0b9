#pragma once

// Carries the preview window's input to the receiver: touches ("MIRRORTOUCHEVENT") and the
// Home/Back keys ("KEYEVENT") over one TCP connection to the receiver's port 8121. The window
// builds and queues messages on the GUI thread; the loop writes them in order on its own thread.
// It connects once: a receiver that is not there, or that hangs up, gets nothing more until the
// preview is started again.

#include "foundation/ethread.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>

class Clock;
class QWidget;

class desktop_eventhelper : public EThread
{
public:
    // address: the receiver, dotted IPv4.
    explicit desktop_eventhelper(const QString &address);
    ~desktop_eventhelper() override;

    // A touch at (px, py) relative to picture's top-left corner, mapped with picture's current
    // size. Moves closer than 16 ms to the last move sent are dropped.
    void sendTouchPress(QWidget *picture, int px, int py);
    void sendTouchRelease(QWidget *picture, int px, int py);
    void sendTouchMove(QWidget *picture, int px, int py);
    // The same with the picture's size given (width x height); an empty size queues nothing.
    void sendTouch(int type, int px, int py, int width, int height);
    void sendKeyEvent(int code);

    // The oldest queued message, or an empty array when there is none.
    QByteArray takeMessage();
    int queuedCount() const;

    // The clock of the move throttle (tests give their own; it must outlive every later move);
    // the throttle starts afresh.
    static void setMoveClock(const Clock &clock);

protected:
    void run() override;

private:
    void enqueue(const QByteArray &message);

    const QString m_address;
    mutable QMutex m_queueMutex;
    QList<QByteArray> m_queue;
    // Set once the loop has ended: nothing would ever take what is queued after that.
    bool m_closed = false;
};
