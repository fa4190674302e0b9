#pragma once

#include "foundation/hardinfomanager.h"
#include "foundation/workerhandshake.h"
#include "mirror/mirrorstatus.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTcpSocket;
class QThread;
class desktop_audio;
class desktop_mouse;
class desktop_namager;
class pointercontrl;
class PresentationProbe;

namespace platform {
class PowerInhibitor;
}

// One casting session with one receiver: the control connection to the receiver's TCP port
// 51040, the two SETUP exchanges, the pipelines they open (video, sound, pointer, input), the
// keep-alive OPTIONS, SET_PARAMETER when the aspect-ratio option changes, and TEARDOWN.
// startRTSP and stopRTSP are called on the GUI thread; everything else runs on the session's own
// thread. The session's state reaches the cast controller as MirrorStatus codes.
class desktop_rtsp : public QObject
{
    Q_OBJECT
public:
    // address: the receiver's dotted IPv4 text; window: what to cast (the root window or 0 for
    // the desktop, or one application window).
    desktop_rtsp(const QString &address, unsigned long window, QObject *parent = nullptr);
    ~desktop_rtsp() override;

    // Starts the session thread; returns once the session body runs (not once it is connected).
    void startRTSP();
    // Asks the session to end and returns once it has ended, pipelines stopped included.
    void stopRTSP();

    // Pause or resume every pipeline of a running session.
    void pause();
    void resume();
    // From the session thread: the input back-channel lets go of what the receiver holds down
    // and drops what still waits to be injected.
    void releaseHeldInput();

    // Tests: where the "PPTSlideShow" value comes from (default: the presentation probe).
    void setPresentationProbe(std::function<int()> probe);

signals:
    void notifyStatus(int status);
    // About once a second while the session runs: the video pipeline's statistics text.
    void notifyFPS(const QString &log);

public slots:
    void doWork();
    void finished(int status);

private:
    void buildSession();
    void stopMirror();
    void sendRequestTeardown(QTcpSocket *socket);
    void sendRequestVideoSetup();
    void sendRequestAudioSetup();
    int sendRequestOptions();
    void sendRequestSetParameter(int aspectRatio);
    QByteArray readSetupAnswer();
    void writeRequest(const QByteArray &head, const QByteArray &body);
    QByteArray videoSetupBody();
    int presentationValue();

    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<desktop_namager> m_namager;
    std::unique_ptr<desktop_audio> m_audio;
    std::unique_ptr<desktop_mouse> m_mouse;
    std::unique_ptr<pointercontrl> m_pointer;
    QString m_address;
    unsigned long m_window = 0;
    QMutex m_sessionLock;
    quint16 m_controlPort = 51040;
    int m_dataPort = 0;
    int m_mousePort = 0;
    int m_cseq = 0;
    // startRTSP returns once the session body has begun, also for a session that ends at once;
    // this object stays on the thread it was made on.
    WorkerHandshake m_handshake;
    int m_optionsFailures = 0;
    int m_aspectRatio = 0;
    int m_castWidth = 1920;
    int m_castHeight = 1080;
    int m_castFramerate = 20;
    int m_feature = 0;
    HardInfoManager m_hardInfo;
    std::unique_ptr<platform::PowerInhibitor> m_inhibitor;
    std::function<int()> m_presentationProbe;
    std::unique_ptr<PresentationProbe> m_probe;
};
