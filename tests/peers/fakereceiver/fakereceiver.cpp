/*
 * Runs a ReceiverCore on a thread of its own and gives tests a plain blocking interface to it.
 * Work on live connections is carried over to that thread and waited for, while settings, scripts
 * and keep-alive bodies are handed to the core directly from the calling thread. What the receiver
 * observes is read from the shared Recorder, on which the getters and the waitFor methods are
 * built. Core and recorder exist for the whole life of the object, so records stay readable before
 * start() and after stop().
 */
#include "fakereceiver.h"

#include "receivercore.h"
#include "recorder.h"
#include "toneanalysis.h"

#include <QJsonDocument>
#include <QThread>
#include <QtEndian>

namespace fakereceiver {

class FakeReceiver::Thread : public QThread
{
public:
    // Qt passes the object name on to the system thread at start, where the platform supports it,
    // so it can be recognised in a debugger.
    Thread() { setObjectName(QStringLiteral("fake receiver")); }
};

namespace {
// Runs fn on the receiver's thread and waits for it.
template <typename Fn>
void onThread(QObject *core, QThread *thread, Fn fn)
{
    // With no thread running nobody else uses the core, so the call is made in place.
    if (!thread || !thread->isRunning()) {
        fn();
        return;
    }
    // The caller sleeps until fn has finished, which is why the lambdas may capture locals by
    // reference. Calling this from the receiver's own thread would deadlock.
    QMetaObject::invokeMethod(core, fn, Qt::BlockingQueuedConnection);
}
}  // namespace

FakeReceiver::FakeReceiver(const QHostAddress &address)
    : FakeReceiver([&address] {
          FakeReceiverConfig c;
          c.address = address;
          return c;
      }())
{
}

// The core receives a raw pointer to the recorder, so m_recorder has to be declared before m_core:
// that makes it exist first and be destroyed last.
FakeReceiver::FakeReceiver(const FakeReceiverConfig &config)
    : m_initial(config), m_recorder(std::make_unique<Recorder>()),
      m_core(std::make_unique<ReceiverCore>(config, m_recorder.get()))
{
}

FakeReceiver::~FakeReceiver()
{
    stop();
}

bool FakeReceiver::start()
{
    // A second start() while running changes nothing and reports success.
    if (m_thread)
        return true;
    m_thread = std::make_unique<Thread>();
    m_core->moveToThread(m_thread.get());
    m_thread->start();
    bool ok = false;
    QString error;
    // startAll() runs on the new thread so that what it creates belongs to that thread's event
    // loop. If it fails, stop() takes the thread down again and start() can be retried.
    onThread(m_core.get(), m_thread.get(), [&] { ok = m_core->startAll(&error); });
    if (!ok) {
        m_error = error;
        stop();
    }
    return ok;
}

void FakeReceiver::stop()
{
    if (!m_thread)
        return;
    // Only the thread an object lives in may move it away. The core is therefore detached from
    // over there, which lets the calling thread adopt it below.
    onThread(m_core.get(), m_thread.get(), [&] {
        m_core->stopAll();
        m_core->moveToThread(nullptr);
    });
    m_thread->quit();
    // Destroying a QThread that is still running aborts the program, so the thread must have ended
    // before the reset.
    m_thread->wait();
    m_thread.reset();
    // A later start() moves the core to its new thread; pull it back to this one until then.
    m_core->moveToThread(QThread::currentThread());
}

QString FakeReceiver::errorString() const
{
    return m_error;
}
qint64 FakeReceiver::elapsedMs() const
{
    return m_recorder->elapsedMs();
}

void FakeReceiver::setScript(Port port, const PortScript &script)
{
    // The script is stored even when nothing is running; a live receiver is then told to apply it
    // before this call returns.
    m_core->storeScript(port, script);
    if (m_thread)
        onThread(m_core.get(), m_thread.get(), [&] { m_core->applyScripts(); });
}

PortScript FakeReceiver::script(Port port) const
{
    return m_core->script(port);
}
FakeReceiverConfig FakeReceiver::config() const
{
    return m_core->config();
}

void FakeReceiver::updateConfig(const std::function<void(FakeReceiverConfig &)> &change)
{
    m_core->updateConfig(change);
}

void FakeReceiver::setServerInfo(const QJsonObject &info)
{
    updateConfig([&info](FakeReceiverConfig &c) { c.serverInfo = info; });
}

void FakeReceiver::setOptionsJson(const QJsonObject &json)
{
    updateConfig([&json](FakeReceiverConfig &c) { c.optionsJson = json; });
}

quint16 FakeReceiver::audioPort() const
{
    return m_core->boundAudioPort();
}

void FakeReceiver::queueKeepAliveCommand(const QJsonValue &command)
{
    // A command value of 3 becomes the body {"command":3}.
    m_core->queueKeepAliveBody(QJsonDocument(QJsonObject{{"command", command}}).toJson(QJsonDocument::Compact));
}

void FakeReceiver::queueKeepAliveBody(const QByteArray &body)
{
    m_core->queueKeepAliveBody(body);
}

int FakeReceiver::sendRaw(Port port, const QByteArray &bytes)
{
    // Stays 0 when the receiver is not started.
    int count = 0;
    if (m_thread)
        onThread(m_core.get(), m_thread.get(), [&] { count = m_core->sendRaw(port, bytes); });
    return count;
}

void FakeReceiver::takeWaitingDatagrams()
{
    if (m_thread)
        onThread(m_core.get(), m_thread.get(), [&] { m_core->takeWaitingDatagrams(); });
}

QImage FakeReceiver::lastPicture()
{
    QImage picture;
    // There is no check for a thread here, unlike in the neighbouring methods: onThread() then
    // asks the core directly, so the picture can also be fetched after stop().
    onThread(m_core.get(), m_thread.get(), [&] { picture = m_core->lastPicture(); });
    return picture;
}

void FakeReceiver::closeConnections(Port port)
{
    if (m_thread)
        onThread(m_core.get(), m_thread.get(), [&] { m_core->closeConnections(port); });
}

namespace {
// Events are 8 bytes with the type in byte 0 and the action in byte 1. The rest starts as zero, so
// builders fill in only the fields they use.
QByteArray event(quint8 type, quint8 action)
{
    QByteArray e(8, '\0');
    e[0] = char(type);
    e[1] = char(action);
    return e;
}
// Values are cut to 16 bits, so a wheel step of -1 is written as FF FF. The caller must keep at +
// 2 within the array.
void putBE16(QByteArray &e, int at, int v)
{
    qToBigEndian<quint16>(quint16(v), reinterpret_cast<uchar *>(e.data()) + at);
}
void putLE16(QByteArray &e, int at, int v)
{
    qToLittleEndian<quint16>(quint16(v), reinterpret_cast<uchar *>(e.data()) + at);
}
}  // namespace

// touchEvent(1, 300, 5) gives 02 01 01 2C 00 05 00 00.
QByteArray FakeReceiver::touchEvent(int action, int x, int y)
{
    QByteArray e = event(2, quint8(action));
    putBE16(e, 2, x);
    putBE16(e, 4, y);
    return e;
}

QByteArray FakeReceiver::mouseEvent(int action, int x, int y, int wheel)
{
    QByteArray e = event(5, quint8(action));
    putBE16(e, 2, x);
    putBE16(e, 4, y);
    putBE16(e, 6, wheel);
    return e;
}

// Same layout as mouseEvent() but with type 6 and the low byte first: an x of 300 is written as 2C
// 01.
QByteArray FakeReceiver::mouseEventLE(int action, int x, int y, int wheel)
{
    QByteArray e = event(6, quint8(action));
    putLE16(e, 2, x);
    putLE16(e, 4, y);
    putLE16(e, 6, wheel);
    return e;
}

// The keysym fills bytes 4 to 7 and bytes 2 and 3 stay zero, so 0xFF0D ends the event with 00 00
// FF 0D.
QByteArray FakeReceiver::keyEvent(quint32 keysym, bool down)
{
    QByteArray e = event(4, down ? 1 : 0);
    qToBigEndian<quint32>(keysym, reinterpret_cast<uchar *>(e.data()) + 4);
    return e;
}

// The 16-bit unit is widened to the same 32-bit field that keyEvent() uses. A character above
// U+FFFF does not fit in one event and takes two, one for each UTF-16 surrogate.
QByteArray FakeReceiver::unicodeEvent(quint16 unit)
{
    QByteArray e = event(3, 0);
    qToBigEndian<quint32>(unit, reinterpret_cast<uchar *>(e.data()) + 4);
    return e;
}

// This and the list getters after it return by value, so the caller's list does not change while
// the receiver goes on recording.
QList<RtspRequest> FakeReceiver::controlRequests() const
{
    return m_recorder->rtsp(Port::Control);
}
QList<RtspRequest> FakeReceiver::keepAliveRequests() const
{
    return m_recorder->rtsp(Port::KeepAlive);
}
QList<VideoMessage> FakeReceiver::videoMessages() const
{
    return m_recorder->videoMessages();
}
QList<DecodedFrame> FakeReceiver::decodedFrames() const
{
    return m_recorder->decodedFrames();
}
QList<AudioPacket> FakeReceiver::audioPackets() const
{
    return m_recorder->audioPackets();
}
QList<PointerDatagram> FakeReceiver::pointerDatagrams() const
{
    return m_recorder->pointerDatagrams();
}
QList<ServiceMessage> FakeReceiver::serviceMessages() const
{
    return m_recorder->serviceMessages();
}
QList<DiscoveryDatagram> FakeReceiver::discoveryDatagrams() const
{
    return m_recorder->discoveryDatagrams();
}
QList<ProtocolError> FakeReceiver::protocolErrors() const
{
    return m_recorder->protocolErrors();
}
QByteArray FakeReceiver::receivedBytes(Port port) const
{
    return m_recorder->received(port);
}
int FakeReceiver::connectionCount(Port port) const
{
    return m_recorder->connectionCount(port);
}
int FakeReceiver::openConnections(Port port) const
{
    return m_recorder->openConnections(port);
}
QVector<qint16> FakeReceiver::pcm(int lastMs) const
{
    return m_recorder->pcm(lastMs);
}
void FakeReceiver::clearRecords()
{
    m_recorder->clear();
}
Recorder &FakeReceiver::recorder()
{
    return *m_recorder;
}

double FakeReceiver::dominantFrequency(int channel, int windowMs) const
{
    return tone::estimateFrequency(m_recorder->pcm(windowMs), channel);
}

bool FakeReceiver::toneAt(double hz, double tolerance, int channel) const
{
    // Only the latest 200 ms are judged, so after a change of tone the old sound soon drops out of
    // the result.
    return tone::isToneAt(m_recorder->pcm(200), channel, hz, tolerance);
}

bool FakeReceiver::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    return m_recorder->waitUntil(condition, timeoutMs);
}

bool FakeReceiver::waitForFirstFrame(int timeoutMs)
{
    return waitForFrames(1, timeoutMs);
}

bool FakeReceiver::waitForFrames(int count, int timeoutMs)
{
    // The total recorded so far is compared, not the number since the call: with three frames
    // already there, waiting for two is satisfied at once. The other counting waits work the same
    // way.
    return waitUntil([this, count] { return m_recorder->frameCount() >= count; }, timeoutMs);
}

bool FakeReceiver::waitForTone(double hz, int timeoutMs, double tolerance)
{
    return waitUntil([this, hz, tolerance] { return toneAt(hz, tolerance); }, timeoutMs);
}

bool FakeReceiver::waitForRequest(Port port, const QByteArray &method, int timeoutMs, int count)
{
    return waitUntil(
        [=] {
            int n = 0;
            for (const RtspRequest &r : m_recorder->rtsp(port))
                n += r.method == method ? 1 : 0;
            return n >= count;
        },
        timeoutMs);
}

bool FakeReceiver::waitForConnection(Port port, int timeoutMs, int count)
{
    return waitUntil([=] { return m_recorder->connectionCount(port) >= count; }, timeoutMs);
}

bool FakeReceiver::waitForOpenConnection(Port port, int timeoutMs)
{
    // Looks at connections open at this moment, whereas waitForConnection() compares the recorded
    // connection count.
    return waitUntil([=] { return m_recorder->openConnections(port) > 0; }, timeoutMs);
}

bool FakeReceiver::waitForServiceMessage(const QString &keyword, int timeoutMs, int count)
{
    return waitUntil(
        [=] {
            int n = 0;
            for (const ServiceMessage &m : m_recorder->serviceMessages())
                n += m.keyword == keyword ? 1 : 0;
            return n >= count;
        },
        timeoutMs);
}

bool FakeReceiver::waitForPointer(int timeoutMs, int count)
{
    return waitUntil([=] { return m_recorder->pointerDatagrams().size() >= count; }, timeoutMs);
}

bool FakeReceiver::waitForAudioPackets(int count, int timeoutMs)
{
    return waitUntil([=] { return m_recorder->audioPackets().size() >= count; }, timeoutMs);
}

bool FakeReceiver::waitForDiscovery(quint32 command, int timeoutMs, int count)
{
    return waitUntil(
        [=] {
            int n = 0;
            // The condition groups as (valid && command matches) ? 1 : 0, so a malformed datagram
            // is not counted, whatever its command field holds.
            for (const DiscoveryDatagram &d : m_recorder->discoveryDatagrams())
                n += d.valid && d.command == command ? 1 : 0;
            return n >= count;
        },
        timeoutMs);
}

}  // namespace fakereceiver
