#pragma once

#include "foundation/workerhandshake.h"

#include <QMutex>
#include <QObject>
#include <QSharedMemory>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IScreenEncoder;
class IScreenGrabber;
class QTcpSocket;
class QThread;
class VideoSender;

// The video pipeline of one cast. On a thread of its own it connects to the receiver's video
// port, then once per frame period grabs what is cast, encodes it to H.264 and writes it to the
// receiver as 128-byte-header messages (type 256 the stream header, 257 one frame). It rebuilds
// grabber and encoder when the captured size, the receiver's wishes or the extended-screen
// layout change, and falls back to the software encoder and to the plain grabber on failure.
//
// The control session makes it, calls startMirror(), update() at any time, stopMirror(), and
// reads getErrorCode() and isFirstFrameSent() while it runs; then it deletes it.
// Its threads, the wire and the measured figures behind its settings: mirror/video/README.md.
class desktop_namager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kVideoPort = 51030;
    static constexpr int kOutputBufferSize = 0x200000;
    // The video socket's send buffer: small, so what waits for a slow receiver is the frame in
    // hand rather than older ones in the kernel (the figures: mirror/video/README.md).
    static constexpr int kSendBufferBytes = 32768;
    // Error codes getErrorCode() reports: 259 when a message finds the connection gone (a receiver
    // that only stops reading does not end the cast), 260 when it was never made.
    static constexpr int kErrorSendFailed = 259;
    static constexpr int kErrorConnectFailed = 260;

    explicit desktop_namager(const QString &address);
    ~desktop_namager() override;

    // The window to cast; 0 is the whole desktop.
    void setHwnd(unsigned long window);
    void setDrawCursor(bool drawCursor);
    // The receiver's size box and frame rate; ignored when a value is 0 or less or all equal the
    // current ones, else taken as they are (the encoder only ever scales the picture down into
    // the box; a rate past 1000 means frames without a pause). Rebuilds grabber and encoder at
    // the next frame.
    void update(int width, int height, int fps);

    void startMirror();
    void stopMirror();
    // While set, frames are grabbed but neither encoded nor sent.
    void setPause(bool paused) { m_pause = paused; }

    // Read by the control session. 0: none, else kErrorSendFailed or kErrorConnectFailed.
    int getErrorCode() const { return m_errorCode.load(); }
    // True once a stream header and a frame went out in this session.
    bool isFirstFrameSent() const { return m_firstFrameSent.load(); }
    QString *statisticsText() { return &m_statText; }

    // 0 while it has not run or after stopMirror(); 1 while the frame loop runs.
    int isRunning() const { return m_running.load(); }

    // What the pipeline builds its parts with. Tests put their own in place; the defaults make
    // the real grabbers and encoders.
    enum class GrabberKind { Plain, PlainExtended, VirtualMonitor, Duplication };
    enum class EncoderKind { Hardware, Software };
    struct Parts
    {
        std::function<IScreenGrabber *(GrabberKind, unsigned long window)> makeGrabber;
        std::function<IScreenEncoder *(EncoderKind)> makeEncoder;
        // Whether the hardware encoder may be tried at all.
        std::function<bool()> hardwareAvailable;
        // Whether fast capture exists on this display.
        std::function<bool()> duplicationAvailable;
        // The size of what is cast (0 x 0 when there is nothing to grab).
        std::function<QSize(unsigned long window)> captureSize;
    };
    // Only before startMirror(). Empty members keep their default.
    void setParts(const Parts &parts);

    // The process-wide "fast capture is unusable" flag: set when the fast grabber cannot deliver,
    // read by the grabber choice, kept for the run.
    static bool duplicationUnusable();
    static void resetDuplicationUnusable();

signals:
    void notifyStatus(int status);

public slots:
    void doWork();

private:
    struct Snapshot
    {
        int width;
        int height;
        int fps;
    };

    Snapshot outputSnapshot();
    void initEncoder(int captureWidth, int captureHeight);
    void releaseEncoder();
    void initGrabber();
    void releaseGrabber();
    void captureSize(int *width, int *height);
    unsigned char *secureDesktopFrame(int width, int height, bool *secure);

    // The frame loop, once connected: one frame per period until a stop request or a failed
    // send. Each pass takes these steps in this order.
    void streamFrames();
    // Sleeps for the rest of the frame period (in whole ms) when more than 5 ms of it remain.
    void waitForFramePeriod();
    // Reads the extended-screen layout and the captured size; false (after a short pause) while
    // there is nothing to grab.
    bool readLayout();
    // Rebuilds encoder and grabber when asked to or when the captured size changed.
    void rebuildWhenAsked();
    // The secure desktop's picture while it is shown, else the grabber's; null when there is none
    // this pass (a grabber that cannot deliver is then rebuilt, or given up for the run).
    unsigned char *grabFrame(bool *secure);
    // False, and the frame dropped, when it is not of the captured size.
    bool frameFitsCapture();
    // The first frame after a rebuild of the fast grabber comes from a plain grabber, which the
    // caller keeps until that frame is encoded; *frame is replaced when it delivered one.
    std::unique_ptr<IScreenGrabber> grabPlainFirstFrame(unsigned char **frame);
    // Encodes into the output buffer: the length, 0 while paused, -1 when the encoder failed
    // (the next pass rebuilds with the software encoder).
    int encodeFrame(unsigned char *frame, bool repeated, bool fromGrabber);
    // Sends the encoded frame as keyframe::plan says (the stream header first after a rebuild);
    // false when a message found the connection gone.
    bool sendEncoded(int length);
    void statistics(int length, int grabMs, int encodeMs);

    QString m_statText;
    std::unique_ptr<uint8_t[]> m_outputBuffer;
    std::unique_ptr<uint8_t[]> m_headerBuffer;
    std::unique_ptr<IScreenGrabber> m_grabber;
    GrabberKind m_grabberKind = GrabberKind::Plain;
    // No grab has been asked of the grabber since it was made.
    bool m_grabberFresh = true;
    std::unique_ptr<IScreenEncoder> m_encoder;
    QString m_address;
    std::unique_ptr<QTcpSocket> m_socket;
    // Writes the messages on m_socket; made and deleted with it.
    std::unique_ptr<VideoSender> m_sender;
    int m_port = kVideoPort;
    int m_sendHeader = 1;
    // startMirror() returns once doWork() has begun; doWork() ends back on the starting thread.
    WorkerHandshake m_handshake;
    const std::atomic<int> &m_running = m_handshake.runningState();
    const std::atomic<int> &m_stopRequest = m_handshake.stopRequestState();
    int m_framesInPeriod = 0;
    int m_bytesInPeriod = 0;
    uint32_t m_periodStart = 0;

    // Written by update() on the session's thread, read as one snapshot by the loop.
    QMutex m_outputLock;
    int m_fps = 25;
    int m_outputWidth = 1920;
    int m_outputHeight = 1080;
    // What the loop works with, taken at the start and at every rebuild.
    Snapshot m_current{1920, 1080, 25};
    // The frame loop's own state, set afresh when it starts.
    struct FrameLoop
    {
        int width = 0;  // the captured size
        int height = 0;
        uint32_t lastFrameStart = 0;  // tick (ms) when the last pass began; 0: never
        int grabMs = 0;
        int encodeMs = 0;
        // The encoder's last picture is the grabber's current frame: a frame the grabber hands
        // out again untouched is encoded without converting its pixels anew.
        bool encoderHoldsFrame = false;
    };
    FrameLoop m_loop;

    std::atomic<int> m_errorCode{0};
    std::atomic<bool> m_firstFrameSent{false};
    std::atomic<bool> m_drawCursor{true};
    std::atomic<bool> m_reinit{false};
    // Made only where the system has a secure desktop (none on Linux).
    std::unique_ptr<QSharedMemory> m_secureFlagBlock;
    std::unique_ptr<QSharedMemory> m_secureFrameBlock;
    // The secure desktop's picture is the pipeline's own: a grabber may keep its frame as the
    // base of the next one, so nothing is written into it.
    std::vector<unsigned char> m_secureFrame;
    std::atomic<bool> m_pause{false};
    std::atomic<unsigned long> m_window{0};
    bool m_virtualMonitorPrimary = true;
    bool m_hardwareEncoderFailed = false;
    Parts m_parts;
};
