#pragma once

#include "inputrules.h"

#include <QAtomicInt>
#include <QMutex>
#include <QThread>

#include <memory>

class QTcpSocket;
class QTimer;
class QUdpSocket;
class desktop_mouse;

namespace platform {
class InputInjector;
class TouchDevice;
}  // namespace platform

// The input back-channel of one casting session: reads the receiver's 8-byte input records from
// TCP port 52020 and injects them into the local desktop, or hands them unchanged to the local
// remote-control service while it runs. Runs its own event loop on its own thread.
class pointercontrl : public QThread
{
    Q_OBJECT
public:
    explicit pointercontrl(const QString &ip, quint16 port = 52020);
    ~pointercontrl() override;

    void setMouse(desktop_mouse *mouse);
    // While paused every record is dropped; pausing also lets go of what the receiver holds.
    void setPaused(bool paused);
    // From any thread: lets go of every key and button the receiver holds down (the pointer
    // sender goes on, as after a button-up) and drops the input still waiting to be injected
    // (the receiver may be gone); the connection stays.
    void releaseHeldInputLater();

    // Keep-alive probes on the input connection: a receiver that vanishes without closing is
    // noticed within about KeepAliveIdleS + KeepAliveIntervalS x KeepAliveProbes seconds.
    static const int kKeepAliveIdleS = 1;
    static const int kKeepAliveIntervalS = 1;
    static const int kKeepAliveProbes = 3;

    // Where forwarded records go (the local service's two ports on 127.0.0.1).
    static const quint16 kForwardPortFirst = 51060;
    static const quint16 kForwardPortSecond = 51050;

    // The lines written for records ("keyboard" and "unicode" on standard output, the Debug lines
    // in the log) go out as they are up to this many a second on each output; past that, one line
    // a second says how many were left out. The line about records dropped from a full queue goes
    // out at most once a second, with the count so far.
    static const int kRecordLinesPerSecond = 50;

protected:
    void run() override;

private slots:
    void dataReceived2();
    void releaseHeldInput();
    void onConnected();
    void onConnectionLost();

private:
    void handle(const inputrules::InputEvent &e);
    void injectWaiting();
    platform::TypeResult inject(const inputrules::PendingInput &input);
    void dropWaiting(const char *why);
    void letGo(const char *why);
    void touchEvent(const inputrules::InputEvent &e);
    void printRecordLine(const char *line);
    bool mayLogRecordLine();
    void noteDropped();
    void tellLeftOut();
    void watchLeftOut();
    platform::TypeResult play(const inputrules::Injections &steps);
    void toggleKeyboard();
    void pausePointer();
    void resumePointer();
    void openOSKeyboard();
    inputrules::ScreenGeometry screenGeometry();

    std::unique_ptr<QTcpSocket> m_socket;
    QString m_ip;
    quint16 m_port;
    inputrules::TouchTracker m_touch;
    inputrules::InputEvent m_event;
    desktop_mouse *m_mouse = nullptr;
    QMutex m_mouseLock;
    std::unique_ptr<QUdpSocket> m_forwardSocket;
    bool m_serviceRunning = false;
    QAtomicInt m_paused;
    uint32_t m_lastOskStart = 0;
    bool m_oskStarted = false;
    inputrules::KeyboardKeyStroke m_keyboardKey;
    int m_extendedWidth = 0;
    int m_extendedHeight = 0;
    quint64 m_eventCount = 0;
    std::unique_ptr<platform::InputInjector> m_injector;
    inputrules::WheelAccumulator m_wheelSteps;
    inputrules::Utf16Joiner m_utf16;
    std::unique_ptr<QTimer> m_spareKeyTimer;
    // Input waiting to be injected (behind a character waiting for a spare key), and the timer
    // that tries it again.
    inputrules::InputQueue m_waiting;
    std::unique_ptr<QTimer> m_retryTimer;
    qint64 m_overflowDropped = 0;
    inputrules::LineBudget m_printedLines{kRecordLinesPerSecond};
    inputrules::LineBudget m_loggedLines{kRecordLinesPerSecond};
    inputrules::LineBudget m_dropLines{0};
    // Tells what was left out once the second is over, also when no further line comes.
    std::unique_ptr<QTimer> m_leftOutTimer;
    bool m_connectionLost = false;
    std::unique_ptr<platform::TouchDevice> m_touchDevice;
    bool m_touchAvailable = false;
};
