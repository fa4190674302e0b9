#pragma once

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

// The video pipeline of one cast. On a thread of its own it connects to the receiver's video
// port, then once per frame period grabs what is cast, encodes it to H.264 and writes it to the
// receiver as 128-byte-header messages (type 256 the stream header, 257 one frame). It rebuilds
// grabber and encoder when the captured size, the receiver's wishes or the extended-screen
// layout change, and falls back to the software encoder and to the plain grabber on failure.
//
// The control session makes it, calls startMirror(), update() at any time, stopMirror(), and
// reads errorCode and firstFrameSent while it runs; then it deletes it.
class desktop_namager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kVideoPort = 51030;
    static constexpr int kOutputBufferSize = 0x200000;
    // The video socket's send buffer: small, so frames wait in the pipeline rather than in the
    // kernel and a stalled receiver is noticed within a piece's time-out; large enough to carry a
    // 1080p stream over a link with a few milliseconds of delay. 800 bytes (4608 on Linux, which
    // doubles the request and keeps at least that) held a 1080p cast to about 10 frames a second
    // with 3 ms each way; see bench/videolink and mirror/README.md for the figures.
    static constexpr int kSendBufferBytes = 32768;
    // Error codes left in errorCode.
    static constexpr int kErrorSendFailed = 259;
    static constexpr int kErrorConnectFailed = 260;

    explicit desktop_namager(const QString &address);
    ~desktop_namager() override;

    // The window to cast; 0 is the whole desktop.
    void setHwnd(unsigned long window);
    void setDrawCursor(bool drawCursor);
    // The receiver's size box and frame rate; ignored when a value is 0 or less or all equal the
    // current ones, else held to sizes up to 4096 and at most 60 frames per second. Rebuilds
    // grabber and encoder at the next frame.
    void update(int width, int height, int fps);

    void startMirror();
    void stopMirror();
    // While set, frames are grabbed but neither encoded nor sent.
    void setPause(bool paused) { pause = paused; }

    // Read by the control session.
    int getErrorCode() const { return errorCode.load(); }
    bool isFirstFrameSent() const { return firstFrameSent.load(); }
    QString *statisticsText() { return &statText; }

    // 0 while it has not run or after stopMirror(); 1 while the frame loop runs.
    int isRunning() const { return running.load(); }

    // 0: none, 259 a send failed, 260 the video connection was not made.
    std::atomic<int> errorCode{0};
    // True once a stream header and a frame went out in this session.
    std::atomic<bool> firstFrameSent{false};

    // What the pipeline builds its parts with. Tests put their own in place; the defaults make
    // the real grabbers and encoders.
    enum class GrabberKind { Plain, PlainExtended, VirtualMonitor, Duplication };
    enum class EncoderKind { Hardware, Software };
    struct Parts {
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
    struct Snapshot {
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
    int sendMessage(const uint8_t *data, int length, int type);
    int sendFrame(int length);
    void statistics(int length, int grabMs, int encodeMs);

    QString statText;
    QMutex lock;
    std::unique_ptr<uint8_t[]> outputBuffer;
    std::unique_ptr<uint8_t[]> headerBuffer;
    std::unique_ptr<IScreenGrabber> grabber;
    GrabberKind grabberKind = GrabberKind::Plain;
    // No grab has been asked of the grabber since it was made.
    bool grabberFresh = true;
    std::unique_ptr<IScreenEncoder> encoder;
    QString address;
    QThread *thread = nullptr;
    std::unique_ptr<QTcpSocket> socket;
    int port = kVideoPort;
    int sendHeader = 1;
    std::atomic<int> running{0};
    // Set once doWork() has begun; startMirror() waits for it.
    std::atomic<int> started{0};
    std::atomic<int> stopRequest{0};
    QThread *homeThread = nullptr;
    int framesInPeriod = 0;
    int bytesInPeriod = 0;
    uint32_t periodStart = 0;

    // Written by update() on the session's thread, read as one snapshot by the loop.
    QMutex outputLock;
    int fps = 25;
    int outputWidth = 1920;
    int outputHeight = 1080;
    // What the loop works with, taken at the start and at every rebuild.
    Snapshot current{1920, 1080, 25};

    std::atomic<bool> drawCursor{true};
    std::atomic<bool> reinit{false};
    // Made only where the system has a secure desktop (none on Linux).
    std::unique_ptr<QSharedMemory> secureFlagBlock;
    std::unique_ptr<QSharedMemory> secureFrameBlock;
    // The secure desktop's picture is the pipeline's own: a grabber may keep its frame as the
    // base of the next one, so nothing is written into it.
    std::vector<unsigned char> secureFrame;
    std::atomic<bool> pause{false};
    std::atomic<unsigned long> window{0};
    bool virtualMonitorPrimary = true;
    bool hardwareEncoderFailed = false;
    Parts parts;
};
