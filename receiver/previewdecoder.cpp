#include "previewdecoder.h"

#include "foundation/qslog/qslog.h"

#include <QBuffer>
#include <QImageReader>

namespace previewdecode {

Outcome decodeScreenshot(const QByteArray &bytes, QImage *out, QSize *announced)
{
    // JPEG's start-of-image marker followed by the next marker's first byte.
    if (bytes.size() < 3 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8 || uchar(bytes[2]) != 0xFF)
        return Outcome::NotJpeg;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    // A few bytes can announce a picture of gigabytes; a receiver's screen is far smaller.
    const QSize size = reader.size();
    if (announced)
        *announced = size;
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return Outcome::TooLarge;
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return Outcome::Broken;
    if (out)
        *out = decoded;
    return Outcome::Shown;
}

}  // namespace previewdecode

namespace {
// A receiver sending what does not decode does so with every picture: the first ten refusals
// and then every hundredth are logged.
bool worthLogging(int count)
{
    return count <= 10 || count % 100 == 0;
}

const char *outcomeText(previewdecode::Outcome outcome)
{
    switch (outcome) {
    case previewdecode::Outcome::NotJpeg:
        return "no JPEG";
    case previewdecode::Outcome::TooLarge:
        return "larger than 8K";
    case previewdecode::Outcome::Broken:
        return "does not decode";
    case previewdecode::Outcome::Shown:
        break;
    }
    return "";
}
}  // namespace

PreviewDecoder::PreviewDecoder(QObject *parent) : QObject(parent)
{
    WorkerHandshake::Launch launch;
    launch.body = [this] { run(); };
    launch.threadName = QLatin1String(kThreadName);
    m_handshake.startWorker(launch);
}

PreviewDecoder::~PreviewDecoder()
{
    // The request is raised before the wake, and the wake is given under the lock the loop waits
    // with: the loop either sees the request before it waits or is woken from that wait.
    m_handshake.stopWorker([this] {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wake.notify_all();
    });
}

void PreviewDecoder::submit(const QByteArray &picture)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_submitted;
        if (m_hasPending)
            ++m_skipped;
        m_pending = picture;
        m_hasPending = true;
    }
    m_wake.notify_one();
}

int PreviewDecoder::submitted() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_submitted;
}

int PreviewDecoder::skipped() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_skipped;
}

int PreviewDecoder::decoded() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_decoded;
}

void PreviewDecoder::run()
{
    m_handshake.workerBegins();
    while (m_handshake.keepRunning()) {
        QByteArray picture;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return !m_handshake.keepRunning() || m_hasPending; });
            if (!m_handshake.keepRunning())
                break;
            picture.swap(m_pending);
            m_hasPending = false;
        }
        QImage image;
        QSize announced;
        const previewdecode::Outcome outcome = previewdecode::decodeScreenshot(picture, &image, &announced);
        if (outcome != previewdecode::Outcome::Shown) {
            int refused = 0;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                refused = ++m_refused;
            }
            if (worthLogging(refused))
                QLOG_DEBUG() << qPrintable(
                    QStringLiteral("desktop_preview: picture of %1 bytes (%2 x %3) %4, ignored; count %5")
                        .arg(picture.size())
                        .arg(announced.width())
                        .arg(announced.height())
                        .arg(QLatin1String(outcomeText(outcome)))
                        .arg(refused));
            continue;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_decoded;
        m_ready = image;
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            QMetaObject::invokeMethod(this, &PreviewDecoder::deliver, Qt::QueuedConnection);
        }
    }
    m_handshake.workerEnds();
}

void PreviewDecoder::deliver()
{
    QImage picture;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        picture.swap(m_ready);
        m_deliveryPosted = false;
    }
    if (!picture.isNull())
        emit pictureReady(picture);
}
