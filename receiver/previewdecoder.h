#pragma once

// The preview's picture decoding, off the GUI thread. Pictures come in faster than a large one
// decodes; only the newest waiting one is decoded (the others are skipped), and only the newest
// decoded one waits for the GUI thread, so nothing piles up however fast the receiver sends.

#include "foundation/workerhandshake.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>

#include <condition_variable>
#include <mutex>

namespace previewdecode {

// A receiver's screen is never larger than 8K.
constexpr qint64 kMaxPicturePixels = qint64(7680) * 4320;

enum class Outcome { Shown, NotJpeg, TooLarge, Broken };

// Decodes one screenshot. The screenshot wire carries JPEG: anything else (whatever Qt could read)
// is refused without decoding, and so is a JPEG that announces more pixels than an 8K screen.
// `announced` gets the size the picture's header gives, when it can be read.
Outcome decodeScreenshot(const QByteArray &bytes, QImage *out, QSize *announced = nullptr);

}  // namespace previewdecode

class PreviewDecoder : public QObject
{
    Q_OBJECT

public:
    // The decoding thread (named kThreadName) starts here; the object belongs to the calling
    // (GUI) thread.
    explicit PreviewDecoder(QObject *parent = nullptr);
    // Ends the decoding thread and waits for it, also while it decodes; a picture not yet
    // delivered is dropped.
    ~PreviewDecoder() override;

    static constexpr const char *kThreadName = "previewdecoder";

    // From any thread: the newest picture to show; one still waiting is replaced (skipped).
    void submit(const QByteArray &picture);

    // Counts, for the owner's diagnostics and the tests.
    int submitted() const;
    int skipped() const;
    int decoded() const;

signals:
    // On the object's thread, once per delivery: the newest picture decoded since the last one.
    void pictureReady(const QImage &picture);

private:
    void run();
    void deliver();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    QByteArray m_pending;
    bool m_hasPending = false;
    QImage m_ready;
    bool m_deliveryPosted = false;
    int m_submitted = 0;
    int m_skipped = 0;
    int m_decoded = 0;
    int m_refused = 0;
    // Last: the thread ends before anything it reads goes.
    WorkerHandshake m_handshake;
};
