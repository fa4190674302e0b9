#include "imageloader.h"

#include "platform/clock.h"
#include "previewwire.h"
#include "foundation/qslog/qslog.h"
#include "reassembler.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr uint32_t kRequestIntervalMs = 200;
constexpr int kReceiveBufferBytes = 307200;
// Longest wait for a datagram in one pass, so that a stop is seen soon.
constexpr uint32_t kMaxWaitMs = 50;

// Malformed datagrams are logged, but a flood of them must not flood the log.
bool worthLogging(quint64 count)
{
    return count <= 10 || count % 1000 == 0;
}

const char *parseErrorText(previewwire::ChunkParse p)
{
    switch (p) {
    case previewwire::ChunkParse::TooShort:
        return "shorter than its header";
    case previewwire::ChunkParse::NegativeLength:
        return "with a negative payload length";
    case previewwire::ChunkParse::Truncated:
        return "shorter than its payload length";
    case previewwire::ChunkParse::Ok:
        break;
    }
    return "";
}

// Whether the picture under way may be shown: clear at start-up, so the first picture after
// start-up is withheld; then kept across previews (one loader runs at a time).
std::atomic<bool> g_reassemblyValid{false};

}  // namespace

void ImageLoader::forgetReassemblyState()
{
    g_reassemblyValid = false;
}

ImageLoader::ImageLoader(const QString &address) : m_address(address)
{
}

ImageLoader::~ImageLoader() = default;

QUdpSocket *ImageLoader::openSocket() const
{
    auto *socket = new QUdpSocket;
    // Connected: the kernel passes on datagrams from the receiver's screenshot port only.
    socket->connectToHost(QHostAddress(m_address), previewwire::kScreenshotPort, QIODevice::ReadWrite);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    return socket;
}

void ImageLoader::run()
{
    const QHostAddress receiver(m_address);
    if (receiver.isNull() || receiver.protocol() != QAbstractSocket::IPv4Protocol) {
        QLOG_DEBUG() << "ImageLoader: not an IPv4 address:" << m_address;
        return;
    }

    // Each loader starts with no pieces, index or previous size of another preview's picture
    // (they could be another receiver's); whether a picture may be shown goes on from the last.
    Reassembler reassembler(g_reassemblyValid.load());
    std::unique_ptr<QUdpSocket> socket(openSocket());
    const QByteArray request = previewwire::screenshotRequest();
    bool requested = false;
    uint32_t lastRequest = 0;
    quint64 malformed = 0;
    quint64 overflows = 0;

    while (keepRunning()) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Qt may give a connected UDP socket up after an error; start over with a new one.
            socket.reset(openSocket());
        }

        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            if (!datagram.isValid())
                break;  // an error report (a refused request), not data
            // The connected socket filters already; a sender that is known must be the receiver.
            if (!datagram.senderAddress().isNull()
                && (QHostAddress(datagram.senderAddress().toIPv4Address()) != receiver
                    || datagram.senderPort() != previewwire::kScreenshotPort))
                continue;
            previewwire::ScreenshotChunk chunk;
            const previewwire::ChunkParse parsed = previewwire::parseScreenshotChunk(datagram.data(), &chunk);
            if (parsed != previewwire::ChunkParse::Ok) {
                if (worthLogging(++malformed))
                    QLOG_DEBUG() << "ImageLoader: dropped a screenshot datagram of" << datagram.data().size() << "bytes"
                                 << parseErrorText(parsed) << "count" << malformed;
                continue;
            }
            const Reassembler::Result r = reassembler.feed(chunk);
            g_reassemblyValid = reassembler.valid();
            if (r.overflow && worthLogging(++overflows))
                QLOG_DEBUG() << "ImageLoader: picture larger than its bound, dropped; count" << overflows;
            if (r.playedEarly)
                QLOG_DEBUG() << "Play imgage...";
            if (!r.picture.isEmpty())
                emit imageLoadSuccess(r.picture);
        }

        const uint32_t now = platform::tickCount();
        if (!requested || uint32_t(now - lastRequest) >= kRequestIntervalMs) {
            socket->write(request);
            socket->flush();
            lastRequest = platform::tickCount();
            requested = true;
            ++m_requests;
        }

        // Wait for the next datagram, at most until the next request is due.
        const uint32_t sinceRequest = uint32_t(platform::tickCount() - lastRequest);
        const uint32_t wait = std::min(kMaxWaitMs, kRequestIntervalMs - std::min(sinceRequest, kRequestIntervalMs));
        if (wait == 0 || socket->hasPendingDatagrams())
            continue;
        const uint64_t before = platform::monotonicMs();
        if (!socket->waitForReadyRead(int(wait)) && !socket->hasPendingDatagrams()) {
            // An error ends the wait at once (a refused request on a receiver without a
            // listener); do not spin on it.
            const uint64_t waited = platform::monotonicMs() - before;
            if (waited < wait)
                platform::sleepMs(unsigned(wait - waited));
        }
    }
}
