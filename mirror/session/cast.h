#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class desktop_rtsp;
class desktop_heartbeat;
class MirrorStateManager;

// What the cast controller tells its owner (the main window), through mirroringStatusSignal.
enum CastState {
    CAST_STATE_MIRRORING = 0,     // the session is up and the first frame has gone out
    CAST_STATE_CUT_OFF = 1,       // the receiver's user ended the cast; no restart
    CAST_STATE_ERROR = 2,         // any failure; always comes first, before 1 or 3, or alone
    CAST_STATE_RECONNECT = 3,     // the owner is to start the cast again
    CAST_STATE_REMOTE_START = 4,  // the receiver asks the PC to start casting
    CAST_STATE_REMOTE_STOP = 5,   // the receiver asks the PC to stop casting
};

// The receiver's commands, as the keep-alive passes them on.
enum ReceiverCommand {
    RECEIVER_CMD_START = 34,
    RECEIVER_CMD_STOP = 35,
};

// The front end of casting, on the GUI thread. It owns the control session, the keep-alive on
// 51060 and the stop channel on 52030, turns the session's status codes into CastState codes by
// its retry policy and the receiver's commands into CastState codes as well.
//
//     caster->initValue(ip);      // keep-alive up, status 0
//     caster->setHwnd(window);    // what to cast (the root window for the whole screen)
//     caster->startMirror();      // session, stop channel, keep-alive status 1
//     caster->stopMirror();       // session and keep-alive gone
class cast : public QObject
{
    Q_OBJECT

public:
    cast();
    ~cast() override;

    // Stores the receiver's address and (re)starts the keep-alive for it: one keep-alive
    // connection at a time, also when called again after a stop.
    void initValue(const QString &ip);
    // The capture window: an X window id (the root window for the whole and the extended screen).
    void setHwnd(unsigned long window);
    void startMirror();
    void stopMirror();

    QString address() const { return m_ip; }
    unsigned long hwnd() const { return m_hwnd; }
    int restartCount() const { return m_restartCount; }

signals:
    void mirroringStatusSignal(int state);

private slots:
    void mirroringStatus(int status);
    void cmdFromReceiver(int cmd);

private:
    void stopSession();
    void stopHeartbeat();
    void awaitStopChannelVerdict();

    QString m_ip;
    unsigned long m_hwnd = 0;
    std::unique_ptr<MirrorStateManager> m_stateManager;
    std::unique_ptr<desktop_rtsp> m_rtsp;
    std::unique_ptr<desktop_heartbeat> m_heartbeat;
    int m_restartCount = 0;
    const int m_restartLimit = 5;
    // Counts the sessions made and ended, so reports from an ended one can be told apart.
    quint64 m_sessionSerial = 0;
    // The same for the keep-alives, whose receiver commands arrive queued as well.
    quint64 m_heartbeatSerial = 0;

    friend class TestCast;
};
