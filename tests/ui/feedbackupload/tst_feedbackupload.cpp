/*
 * Drives the feedback dialog through a log upload and checks what reaches the server and what the
 * user is told. A small HTTP stub in the same thread records each request and sends a prepared
 * answer, so dialog, stub and timers all advance only while a test runs the event loop. For each
 * test, init resets the stub, points the settings file at it and opens a new dialog, which cleanup
 * deletes. A test then fills the form, clicks send and waits until either a confirmation message
 * has been collected or the failure dialog is visible.
 */
#include "ui/dialogconfirm.h"
#include "ui/dialogfreedback.h"
#include "ui/dialogsendlogfail.h"
#include "tests/peers/fakeupdateserver/fakeupdateserver.h"
#include "foundation/networkinfo.h"
#include "foundation/settings.h"
#include "foundation/startup.h"

#include "platform/screen.h"
#include "tests/support/logcapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

const int kWait = 20000;
const char kAddress[] = "127.0.0.84";
const char kPath[] = "/CalveroRestfulServices/YXuploadLogFile.json";

struct Part
{
    QString name;
    QString fileName;
    QByteArray body;
};

struct Request
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
};

// Splits a multipart/form-data body into its parts, in order.
QList<Part> parseMultipart(const Request &r)
{
    QList<Part> parts;
    const QByteArray type = r.headers.value("content-type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return parts;
    // Skips the nine characters of "boundary=" and takes the rest of the header, so the boundary
    // has to be its last parameter. Quotes around it are not part of the delimiter and are removed
    // next.
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    int pos = r.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // A delimiter followed by two dashes closes the whole body.
        if (r.body.mid(pos, 2) == "--")
            break;
        pos += 2;  // CR LF
        const int headEnd = r.body.indexOf("\r\n\r\n", pos);
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps a part's own final newline in its body.
        const int next = r.body.indexOf("\r\n" + delimiter, headEnd);
        if (headEnd < 0 || next < 0)
            break;
        Part part;
        const QByteArray head = r.body.mid(pos, headEnd - pos);
        const int nameAt = head.indexOf("name=\"");
        // The value starts six characters after name=" and runs to the next quote: for name="cpu"
        // that gives a length of 3. The name has to precede the file name in the header, because
        // filename=" contains the same text.
        part.name = QString::fromUtf8(head.mid(nameAt + 6, head.indexOf('"', nameAt + 6) - nameAt - 6));
        const int fileAt = head.indexOf("filename=\"");
        if (fileAt >= 0)
            part.fileName = QString::fromUtf8(head.mid(fileAt + 10, head.indexOf('"', fileAt + 10) - fileAt - 10));
        part.body = r.body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Skips only the line break, leaving pos on the delimiter, which the top of the loop then
        // steps over.
        pos = next + 2;
    }
    return parts;
}

// A loopback HTTP server that answers every request with a set status and body.
class HttpStub : public QObject
{
public:
    explicit HttpStub(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Port 0 lets the system choose a free port; port() is meaningful only after this has
    // succeeded.
    bool listen() { return server.listen(QHostAddress(QString::fromLatin1(kAddress)), 0); }
    quint16 port() const { return server.serverPort(); }
    // Releases the requests kept back while held was set. Clearing held first means that later
    // requests are answered at once. The answer uses status and answerBody as they are now, not as
    // they were when the request arrived.
    void answerHeld()
    {
        held = false;
        for (QTcpSocket *s : waiting)
            answer(s);
        waiting.clear();
    }

    int status = 200;
    QByteArray answerBody = "true";
    bool held = false;
    QList<Request> requests;

private:
    // Data may arrive in any number of pieces, so each call adds to the socket's buffer and parses
    // from the start again until the request is complete. Only then is it recorded, so requests
    // never holds a partial one.
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = buffers[s];
        buffer += s->readAll();
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                r.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // A missing length reads as 0, which makes the request complete as soon as its headers
        // are.
        const int length = r.headers.value("content-length").toInt();
        // With headers of 200 bytes and a length of 1000, nothing happens until 1204 bytes are
        // there; the 4 are the blank line's CR LF pairs.
        if (buffer.size() < headEnd + 4 + length)
            return;
        r.body = buffer.mid(headEnd + 4, length);
        // The variable buffer refers into this map, so the body has to be copied out before the
        // entry is removed.
        buffers.remove(s);
        requests.append(r);
        if (held)
            waiting.append(s);
        else
            answer(s);
    }
    void answer(QTcpSocket *s)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
        out += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(answerBody.size())
               + "\r\nConnection: close\r\n\r\n" + answerBody;
        s->write(out);
        s->flush();
        // Closes only after the pending bytes are written; the disconnected signal then deletes
        // the socket.
        s->disconnectFromHost();
    }

    QTcpServer server;
    QMap<QTcpSocket *, QByteArray> buffers;
    QList<QTcpSocket *> waiting;
};

}  // namespace

class TestFeedbackUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizing_data();
    void sizing();
    void uploadFileName();
    void emptyFieldSendsNothing();
    void uploadsPartsInOrder();
    void answers_data();
    void answers();
    void endlessAnswerAborted();
    void secondSubmitWhileRunningIsIgnored();
    void retryBringsTheFormBack();
    void escapeIgnoredCloseHides();

private:
    void fill(const QString &problem, const QString &enterprise, const QString &contact);
    void submit();
    void setServer(const QString &address);

    HttpStub *m_http = nullptr;
    // Shared with the logger, which holds it as a destination too.
    QSharedPointer<LogCapture> m_logCapture;
    DialogFreedBack *m_dialog = nullptr;
    QTimer m_confirmCloser;
    // Texts of the confirmation dialogs that the timer has closed, in order; init empties it, and
    // tests wait on it to learn that an upload succeeded.
    QStringList m_confirmed;
    QByteArray m_log;
};

void TestFeedbackUpload::initTestCase()
{
    m_http = new HttpStub(this);
    QVERIFY(m_http->listen());
    m_logCapture.reset(new LogCapture);
    QsLogging::Logger::instance().addDestination(m_logCapture);
    QDir().mkpath(appDataFolder());
    // The umlauts take two bytes each in UTF-8, so the later byte comparison would notice a log
    // that was re-encoded on its way. One repeat is 38 bytes, giving 11400 in all.
    m_log = QByteArray("2026-12-17 line one\nzweite Zeile äö\n").repeated(300);
    QFile log(appDataFolder() + QStringLiteral("/NorvaltClient.txt"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(m_log);
    log.close();
    // The confirmation dialog runs modally: answer it whenever it shows.
    m_confirmCloser.setInterval(50);
    // A modal dialog runs its own event loop inside the dialog code, so the test cannot click it
    // directly. This timer still fires in that loop, notes the message and presses the button,
    // which lets the waiting code go on.
    connect(&m_confirmCloser, &QTimer::timeout, this, [this] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *confirm = qobject_cast<DialogConfirm *>(w);
            if (confirm && confirm->isVisible()) {
                m_confirmed.append(confirm->message());
                confirm->findChild<QPushButton *>(QStringLiteral("btn_confirm"))->click();
            }
        }
    });
    m_confirmCloser.start();
}

void TestFeedbackUpload::init()
{
    m_http->status = 200;
    m_http->answerBody = "true";
    m_http->held = false;
    m_http->requests.clear();
    m_confirmed.clear();
    // The port is known only because initTestCase has already made the stub listen.
    setServer(QStringLiteral("http://%1:%2").arg(QLatin1String(kAddress)).arg(m_http->port()));
    m_dialog = new DialogFreedBack;
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
}

void TestFeedbackUpload::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
    // Done here and not in the sizing test, so that the fake layout is removed even when a
    // comparison there fails and returns early.
    platform::clearFakeMonitorLayout();
}

void TestFeedbackUpload::setServer(const QString &address)
{
    // The object is local on purpose: its destructor writes the value to the file, where other
    // settings objects can read it.
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/url/feedback_url"), address);
}

void TestFeedbackUpload::fill(const QString &problem, const QString &enterprise, const QString &contact)
{
    m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_problem"))->setPlainText(problem);
    m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_enterprise"))->setPlainText(enterprise);
    m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_contact"))->setPlainText(contact);
}

// The click runs its handlers before returning, so tests may check visibility and uploading()
// straight afterwards.
void TestFeedbackUpload::submit()
{
    m_dialog->findChild<QPushButton *>(QStringLiteral("btn_send_log"))->click();
}

void TestFeedbackUpload::sizing_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("title");
    QTest::addColumn<int>("text");
    QTest::newRow("1920") << 1920 << QSize(480, 700) << 18 << 16;
    QTest::newRow("1366: the minimum") << 1366 << QSize(480, 700) << 18 << 16;
    // Sizes grow with the width relative to 1920: 2560 / 1920 is 4/3, so 480 becomes 640, 700
    // becomes 933, 18 becomes 24 and 16 becomes 21. At 1366 the same rule would shrink the dialog,
    // so the 1920 values act as the minimum.
    QTest::newRow("2560") << 2560 << QSize(640, 933) << 24 << 21;
    QTest::newRow("3840") << 3840 << QSize(960, 1400) << 36 << 32;
}

void TestFeedbackUpload::sizing()
{
    QFETCH(int, screenWidth);
    QFETCH(QSize, size);
    QFETCH(int, title);
    QFETCH(int, text);
    const DialogFreedBack::Sizing s = DialogFreedBack::sizingFor(screenWidth);
    QCOMPARE(s.size, size);
    QCOMPARE(s.titlePixels, title);
    QCOMPARE(s.textPixels, text);
    platform::setFakeMonitorLayout({{QStringLiteral("MAIN"), QRect(0, 0, screenWidth, 1080), true}});
    // A second dialog is needed because init built m_dialog before the fake layout was set.
    DialogFreedBack d;
    QCOMPARE(d.size(), size);
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_title"))->font().pixelSize(), title);
    QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("btn_send_log"))->font().pixelSize(), text);
}

void TestFeedbackUpload::uploadFileName()
{
    const QDate day(2026, 3, 7);
    QCOMPARE(DialogFreedBack::uploadFileName(QStringLiteral("A1B2C3D4E5F6"), day),
             QStringLiteral("A1B2C3D4E5F6_20260307.txt"));
    // Colons are dropped and the letter case is kept; month and day are padded to two digits.
    QCOMPARE(DialogFreedBack::uploadFileName(QStringLiteral("a1:b2:c3:d4:e5:f6"), day),
             QStringLiteral("a1b2c3d4e5f6_20260307.txt"));
    // An unknown address becomes twelve zeros, so the name keeps its form.
    QCOMPARE(DialogFreedBack::uploadFileName(QString(), day), QStringLiteral("000000000000_20260307.txt"));
    // Quotes, dots and slashes are removed, since they could end the quoted name in the part's
    // header or form a path.
    QCOMPARE(DialogFreedBack::uploadFileName(QStringLiteral("\"../x"), day), QStringLiteral("x_20260307.txt"));
}

void TestFeedbackUpload::emptyFieldSendsNothing()
{
    fill(QStringLiteral("it flickers"), QString(), QStringLiteral("me@example.test"));
    submit();
    QVERIFY(QTest::qWaitFor([&] { return !m_confirmed.isEmpty(); }, kWait));
    QCOMPARE(m_confirmed, QStringList{QStringLiteral("content must not empty")});
    // Leaves time for a wrongly sent request to arrive; a count of zero right after the message
    // would prove little.
    QTest::qWait(300);
    QCOMPARE(m_http->requests.size(), 0);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(!m_dialog->uploading());
}

void TestFeedbackUpload::uploadsPartsInOrder()
{
    fill(QStringLiteral("Bild bleibt stehen ✓"), QStringLiteral("Acme & Co"), QStringLiteral("+49 30 1234"));
    submit();
    // The form hides on the click itself, before the server has answered.
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return !m_confirmed.isEmpty(); }, kWait));
    QCOMPARE(m_confirmed, QStringList{QStringLiteral("upload success")});
    QCOMPARE(m_http->requests.size(), 1);
    const Request r = m_http->requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray(kPath));
    QVERIFY(r.headers.value("content-type").startsWith("multipart/form-data"));

    const QList<Part> parts = parseMultipart(r);
    QStringList names;
    for (const Part &p : parts)
        names << p.name;
    // The order is part of what is checked, and the numeric indexes below depend on it: 4 is mac,
    // 8 firmware_version, 11 to 13 the three texts from the form.
    QCOMPARE(names, (QStringList{"file", "cpu", "memory", "pc_info", "mac", "ip", "user", "os_info", "firmware_version",
                                 "norvaltshare_version", "norvaltshare_mac", "user_description", "user_enterprise",
                                 "user_telephone"}));
    QCOMPARE(parts.at(0).fileName, DialogFreedBack::uploadFileName(getMac(), QDate::currentDate()));
    QVERIFY(parts.at(0).fileName.endsWith(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + ".txt"));
    QCOMPARE(parts.at(0).body, m_log);
    QCOMPARE(parts.at(4).body, getMac().toUtf8());
    QCOMPARE(parts.at(8).body, QByteArray("null"));
    QCOMPARE(parts.at(9).body, QByteArray("1.5.0.212"));
    // The trailing blank is part of the expected value.
    QCOMPARE(parts.at(10).body, QByteArray("null "));
    QCOMPARE(QString::fromUtf8(parts.at(11).body), QStringLiteral("Bild bleibt stehen ✓"));
    QCOMPARE(parts.at(12).body, QByteArray("Acme & Co"));
    QCOMPARE(parts.at(13).body, QByteArray("+49 30 1234"));

    // Success clears the three texts.
    QCOMPARE(m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_problem"))->toPlainText(), QString());
    QCOMPARE(m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_contact"))->toPlainText(), QString());
    QVERIFY(!m_dialog->failureDialog()->isVisible());
    QVERIFY(!m_dialog->uploading());
}

void TestFeedbackUpload::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("success");
    QTest::newRow("true") << 200 << QByteArray("true") << false << true;
    // The answer is compared exactly: even a single line end after "true" turns it into a failure.
    // The status counts as well, as the HTTP 500 row shows.
    QTest::newRow("true with a line end") << 200 << QByteArray("true\n") << false << false;
    QTest::newRow("false") << 200 << QByteArray("false") << false << false;
    QTest::newRow("HTTP 500 saying true") << 500 << QByteArray("true") << false << false;
    QTest::newRow("refused port") << 200 << QByteArray("true") << true << false;
}

void TestFeedbackUpload::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, refused);
    QFETCH(bool, success);
    m_http->status = status;
    m_http->answerBody = body;
    if (refused) {
        // A port nobody listens on: take one and let it go.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QString::fromLatin1(kAddress)), 0));
        const quint16 port = probe.serverPort();
        probe.close();
        // The dialog already exists at this point, so this row works only as long as the address
        // is read when the form is sent.
        setServer(QStringLiteral("http://%1:%2").arg(QLatin1String(kAddress)).arg(port));
    }
    fill(QStringLiteral("p"), QStringLiteral("e"), QStringLiteral("c"));
    submit();
    DialogSendLogFail *fail = m_dialog->failureDialog();
    // Waits for either outcome, so that a wrong one fails at the comparisons below instead of
    // running into the time limit.
    QVERIFY(QTest::qWaitFor([&] { return !m_confirmed.isEmpty() || fail->isVisible(); }, kWait));
    QCOMPARE(m_confirmed.size(), success ? 1 : 0);
    QCOMPARE(fail->isVisible(), !success);
    QVERIFY(!m_dialog->uploading());
    QCOMPARE(m_http->requests.size(), refused ? 0 : 1);
    fail->hide();
}

// A feedback server whose answer never ends: the upload stops at 64 KiB and says it failed.
void TestFeedbackUpload::endlessAnswerAborted()
{
    // Throws away earlier lines, so the message found at the end must come from this upload.
    m_logCapture->take();
    FakeUpdateServer endless;
    QVERIFY(endless.start());
    endless.setEndless(QString::fromLatin1(kPath));
    setServer(endless.baseUrl());
    fill(QStringLiteral("p"), QStringLiteral("e"), QStringLiteral("c"));
    submit();
    DialogSendLogFail *fail = m_dialog->failureDialog();
    QVERIFY(QTest::qWaitFor([&] { return !m_confirmed.isEmpty() || fail->isVisible(); }, kWait));
    QVERIFY(fail->isVisible());
    QVERIFY(m_confirmed.isEmpty());
    QVERIFY(!m_dialog->uploading());
    // The server's side must see the connection end, which shows that the transfer itself was
    // stopped and not just reported as failed.
    QVERIFY(QTest::qWaitFor([&] { return !endless.endlessOpen(); }, kWait));
    // Far above the 64 KiB limit, because a sender can fill socket buffers with bytes that the
    // client never reads.
    QVERIFY2(endless.endlessBytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(endless.endlessBytesSent())));
    const QString lines = m_logCapture->take().join(QLatin1Char('\n'));
    // 65536 is 64 * 1024, and -1 means that no length was announced, so the limit has to work on
    // the bytes received.
    QVERIFY2(lines.contains(QStringLiteral("feedback upload: answer longer than 65536 bytes (announced -1), aborted")),
             qPrintable(lines.right(2000)));
    fail->hide();
}

void TestFeedbackUpload::secondSubmitWhileRunningIsIgnored()
{
    // Keeps the first upload open for as long as the test needs, so the extra clicks surely fall
    // within it.
    m_http->held = true;
    fill(QStringLiteral("p"), QStringLiteral("e"), QStringLiteral("c"));
    submit();
    QVERIFY(m_dialog->uploading());
    QVERIFY(QTest::qWaitFor([&] { return m_http->requests.size() == 1; }, kWait));
    submit();
    submit();
    QTest::qWait(500);
    QCOMPARE(m_http->requests.size(), 1);
    m_http->answerHeld();
    QVERIFY(QTest::qWaitFor([&] { return !m_confirmed.isEmpty(); }, kWait));
    QVERIFY(!m_dialog->uploading());
    // The ignored clicks must not have been queued and sent once the first upload ended.
    QCOMPARE(m_http->requests.size(), 1);
}

void TestFeedbackUpload::retryBringsTheFormBack()
{
    // Any answer other than "true" leads to the failure dialog, even with status 200.
    m_http->answerBody = "no";
    fill(QStringLiteral("kept"), QStringLiteral("e"), QStringLiteral("c"));
    submit();
    DialogSendLogFail *fail = m_dialog->failureDialog();
    QVERIFY(QTest::qWaitFor([&] { return fail->isVisible(); }, kWait));
    QVERIFY(!m_dialog->isVisible());
    fail->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
    QVERIFY(m_dialog->isVisible());
    QVERIFY(!fail->isVisible());
    // A failed upload keeps the texts, whereas a successful one clears them.
    QCOMPARE(m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_problem"))->toPlainText(),
             QStringLiteral("kept"));
    // And it can be sent again.
    m_http->answerBody = "true";
    submit();
    QVERIFY(QTest::qWaitFor([&] { return !m_confirmed.isEmpty(); }, kWait));
    // One request from the failed attempt and one from the second.
    QCOMPARE(m_http->requests.size(), 2);
}

void TestFeedbackUpload::escapeIgnoredCloseHides()
{
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    // Escape is sent to a text field as well, since a key that a child does not handle is passed
    // on to its parent, and a QDialog closes on Escape by default.
    QTest::keyClick(m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_problem")), Qt::Key_Escape);
    QVERIFY(m_dialog->isVisible());
    m_dialog->findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_http->requests.size(), 0);
}

// Creates a full QApplication, which the widgets need.
QTEST_MAIN(TestFeedbackUpload)
#include "tst_feedbackupload.moc"
