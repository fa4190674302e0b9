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
}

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
    void setPaused(bool paused);
    // From any thread: lets go of every key and button the receiver holds down (the receiver may
    // be gone); the connection stays.
    void releaseHeldInputLater();

    // Keep-alive probes on the input connection: a receiver that vanishes without closing is
    // noticed within about KeepAliveIdleS + KeepAliveIntervalS x KeepAliveProbes seconds.
    static const int KeepAliveIdleS = 1;
    static const int KeepAliveIntervalS = 1;
    static const int KeepAliveProbes = 3;

    // Where forwarded records go (the local service's two ports on 127.0.0.1).
    static const quint16 ForwardPortFirst = 51060;
    static const quint16 ForwardPortSecond = 51050;

protected:
    void run() override;

private slots:
    void dataReceived2();
    void releaseHeldInput();
    void onConnected();
    void onConnectionLost();

private:
    void handle(const inputrules::InputEvent &e);
    void touchEvent(const inputrules::InputEvent &e);
    void unicodeEvent(const inputrules::InputEvent &e);
    void typeWaiting();
    void keyEvent(const inputrules::InputEvent &e);
    void mouseEvent(const inputrules::InputEvent &e);
    void mouseEvent2(const inputrules::InputEvent &e);
    void injectMouse(const inputrules::MouseAction &action, QPoint target);
    void pausePointer(uint32_t flags);
    void openOSKeyboard();
    inputrules::ScreenGeometry screenGeometry();

    std::unique_ptr<QTcpSocket> socket;
    QString ip;
    quint16 port;
    inputrules::TouchTracker touch;
    inputrules::InputEvent event;
    desktop_mouse *mouse = nullptr;
    QMutex mouseLock;
    std::unique_ptr<QUdpSocket> forwardSocket;
    bool serviceRunning = false;
    QAtomicInt paused;
    uint32_t lastOskStart = 0;
    bool oskStarted = false;
    int extendedWidth = 0;
    int extendedHeight = 0;
    int eventCount = 0;
    QPoint primaryOrigin;
    std::unique_ptr<platform::InputInjector> injector;
    inputrules::WheelAccumulator wheelSteps;
    inputrules::Utf16Joiner utf16;
    std::unique_ptr<QTimer> spareKeyTimer;
    // Characters waiting for a spare key, and the timer that tries them again.
    inputrules::CharacterQueue typing;
    std::unique_ptr<QTimer> typingRetryTimer;
    int typingDropped = 0;
    bool connectionLost = false;
    std::unique_ptr<platform::TouchDevice> touchDevice;
    bool touchAvailable = false;
};
