// The package download against the fake update server: ranges, resume, stalls, failures and the
// bound on what a server may send.

#include "update/downloadmanager.h"
#include "update/downloadmanagerhttp.h"
#include "tests/peers/fakeupdateserver/fakeupdateserver.h"

#include "tests/support/logcapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Run gives this moment to setNameTime() and finalPath() spells it out as the digits of the file
// name. Change one and the other must follow, or the tests look for a file that is not there.
const QDateTime kNameTime(QDate(2026, 12, 17), QTime(8, 0, 0));
const QString kPath = QStringLiteral("/pkg/NorvaltClient_1.5.0.213_amd64.deb");

// The seed fixes the bytes: the same size and seed give the same content on each run, so a
// mismatch can be reproduced. A shorter payload is the start of a longer one with the same seed,
// so junk that must differ from the package needs another seed, as leftoverPart() takes 99.
QByteArray payload(int size, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    // Leaving the buffer unset is fine because the loop below writes each byte before the array is
    // read.
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Qt names the folder but does not create it, and init() has removed it, so a test that plants a
// file there calls mkpath() first.
QString downloads()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// The name comes from the set time and a fixed prefix, not from the last part of kPath. While the
// transfer runs the data sits beside it, under this name plus ".part".
QString finalPath()
{
    return downloads() + QStringLiteral("/PelliwaySender_20261217080000.deb");
}

// A file that cannot be opened reads as empty. The packages here are not empty, so a missing file
// fails the comparison with the package instead of passing unnoticed.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the lines that hold the text somewhere, so level and time stamp need not be known. A line
// that holds it twice counts once.
int countLines(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

// One download with its spies.
struct Run
{
    // The spies connect before download() is called, so an event sent from inside that call is
    // caught too. refusedSchemes() depends on it: it counts the error straight after construction,
    // with no event loop in between. A maxBytes of 0 leaves the downloader's own bound in place.
    explicit Run(const QUrl &url, qint64 maxBytes = 0)
        : start(&http, &DownloadManagerHTTP::EventDownloadStart),
          finish(&http, &DownloadManagerHTTP::EventDownloadFinish),
          progress(&http, &DownloadManagerHTTP::EventDownloadProgress),
          error(&http, &DownloadManagerHTTP::EventDownloadError)
    {
        http.setNameTime(kNameTime);
        if (maxBytes > 0)
            http.setMaxPackageBytes(maxBytes);
        http.download(url);
    }
    // The first argument of a progress event is the bytes so far, the second the total. The bytes
    // may stand still but not fall, and the last report must equal the size. A failed check leaves
    // only this function: the test is marked failed, yet its caller runs on.
    void checkProgress(qint64 size)
    {
        QVERIFY(!progress.isEmpty());
        // Starting below zero lets a first report of 0 bytes pass.
        qint64 last = -1;
        // The spy is itself a list. Without qAsConst the loop would work on a non-const Qt
        // container, which may detach and copy it.
        for (const QList<QVariant> &p : qAsConst(progress)) {
            QVERIFY2(p.at(0).toLongLong() >= last, "progress went back");
            last = p.at(0).toLongLong();
        }
        QCOMPARE(last, size);
    }
    // Gives 0 while nothing has been reported, so it can be polled from the start of a download.
    // resumeNotHonoured() waits on it for an exact position, and endlessBodyStopped() holds it
    // against the limit.
    qint64 mostReported() const
    {
        qint64 most = 0;
        for (const QList<QVariant> &p : progress)
            most = qMax(most, p.at(0).toLongLong());
        return most;
    }
    // Declared before the spies because members are built in this order and destroyed in reverse:
    // the spies need a living sender when they connect, and they go before it does.
    DownloadManagerHTTP http;
    QSignalSpy start, finish, progress, error;
};

}  // namespace

// Each test describes a package to the fake server, starts a Run and lets the event loop turn
// until a signal or a log line marks the end. Then it compares four witnesses: the signals, the
// files on disk, the requests the server saw and the log. A download that fails sends no finish
// event, so those tests wait for the "DownloadManagerHTTP::finished" line or another log line
// instead.
class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void happyPath_data();
    void happyPath();
    void leftoverPart_data();
    void leftoverPart();
    void resumeNotHonoured_data();
    void resumeNotHonoured();
    void failures_data();
    void failures();
    void stallReportedOnceThenCompletes();
    void noContentLength();
    void endlessBodyStopped_data();
    void endlessBodyStopped();
    void cancelRemovesPart();
    void refusedSchemes();
    void managerPassesEventsOn();
    void headRefusedGetStillTried();
    void redirectElsewhereRefused_data();
    void redirectElsewhereRefused();
    void renameFailureIsAnError();

private:
    // Replaced for each test and data row, so the requests counted belong to that row alone. The
    // address is asked of packageUrl() each time rather than kept.
    std::unique_ptr<FakeUpdateServer> server;
    LogCapture *log = nullptr;
};

void TestDownload::initTestCase()
{
    log = installLogCapture();
}

// Qt Test runs this before each test and before each data row, so no row sees the files or
// requests of the one before.
void TestDownload::init()
{
    server.reset(new FakeUpdateServer);
    QVERIFY(server->start());
    QDir(downloads()).removeRecursively();
    // Taken last, so that lines from the previous row or from this setup do not enter the counts
    // of the test.
    log->take();
}

// An empty range column means that the GET carries no Range header at all. Where ranges are on
// offer even a fresh download asks for "bytes=0-", the whole file.
void TestDownload::happyPath_data()
{
    QTest::addColumn<QByteArray>("acceptRanges");
    QTest::addColumn<QByteArray>("range");
    QTest::newRow("bytes") << QByteArray("bytes") << QByteArray("bytes=0-");
    // The unit is recognised whatever its case, and the request still spells it in lower case.
    QTest::newRow("Bytes") << QByteArray("Bytes") << QByteArray("bytes=0-");
    QTest::newRow("none") << QByteArray("none") << QByteArray();
    QTest::newRow("absent") << QByteArray() << QByteArray();
}

void TestDownload::happyPath()
{
    QFETCH(QByteArray, acceptRanges);
    QFETCH(QByteArray, range);
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(700 * 1024);
    pkg.acceptRanges = acceptRanges;
    server->setPackage(kPath, pkg);

    Run run(server->packageUrl(kPath));
    // Finish is awaited first. The other counts can then be compared at once, as the download has
    // ended.
    QTRY_COMPARE_WITH_TIMEOUT(run.finish.count(), 1, 60000);
    QCOMPARE(run.start.count(), 1);
    QCOMPARE(run.error.count(), 0);
    QCOMPARE(run.finish.at(0).at(0).toString(), finalPath());
    QCOMPARE(QCryptographicHash::hash(readFile(finalPath()), QCryptographicHash::Md5),
             QCryptographicHash::hash(pkg.bytes, QCryptographicHash::Md5));
    // The part file was renamed, not copied, so nothing may be left under its name.
    QVERIFY(!QFile::exists(finalPath() + ".part"));
    run.checkProgress(pkg.bytes.size());
    QCOMPARE(run.progress.last().at(1).toLongLong(), qint64(pkg.bytes.size()));

    QCOMPARE(server->requestsFor("HEAD", kPath.toUtf8()).size(), 1);
    const QList<FakeUpdateServer::Request> gets = server->requestsFor("GET", kPath.toUtf8());
    QCOMPARE(gets.size(), 1);
    QCOMPARE(gets.at(0).headers.value("range"), range);
    // value() gives an empty array both for a missing header and for an empty one. This line tells
    // them apart.
    QCOMPARE(gets.at(0).headers.contains("range"), !range.isEmpty());
    // The 1 at the end is the outcome of the rename; renameFailureIsAnError() waits for the same
    // text with a 0.
    QVERIFY(countLines(log->take(), QStringLiteral("PelliwaySender_20261217080000.deb rename over 1")) == 1);
}

void TestDownload::leftoverPart_data()
{
    QTest::addColumn<QByteArray>("acceptRanges");
    QTest::addColumn<int>("partSize");
    QTest::addColumn<bool>("junk");
    QTest::addColumn<QByteArray>("range");
    // Every download starts a file of its own: a part file under the same name is never resumed,
    // not even one that holds the start of the very package.
    QTest::newRow("shorter, the package's start") << QByteArray("bytes") << 100000 << false << QByteArray("bytes=0-");
    QTest::newRow("shorter, junk") << QByteArray("bytes") << 100000 << true << QByteArray("bytes=0-");
    // The package has 300000 bytes. A leftover of that length, or of 300010 in the next row,
    // leaves nothing to ask for beyond its end, so taking its length for progress would end with
    // junk under the final name.
    QTest::newRow("as long") << QByteArray("bytes") << 300000 << true << QByteArray("bytes=0-");
    QTest::newRow("longer") << QByteArray("bytes") << 300010 << true << QByteArray("bytes=0-");
    QTest::newRow("no ranges") << QByteArray("none") << 100000 << true << QByteArray();
}

// Plants a part file and an older finished file, then downloads as usual. The result must be the
// package byte for byte, fetched with one GET from the start.
void TestDownload::leftoverPart()
{
    QFETCH(QByteArray, acceptRanges);
    QFETCH(int, partSize);
    QFETCH(bool, junk);
    QFETCH(QByteArray, range);
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(300000);
    pkg.acceptRanges = acceptRanges;
    server->setPackage(kPath, pkg);
    QVERIFY(QDir().mkpath(downloads()));
    {
        // The block closes the file, and so flushes it, before the download starts.
        QFile part(finalPath() + ".part");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(junk ? payload(partSize, 99) : pkg.bytes.left(partSize));
    }
    // An older finished file under the final name is replaced.
    {
        QFile old(finalPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    Run run(server->packageUrl(kPath));
    QTRY_COMPARE_WITH_TIMEOUT(run.finish.count(), 1, 60000);
    QCOMPARE(run.error.count(), 0);
    QVERIFY(readFile(finalPath()) == pkg.bytes);
    run.checkProgress(pkg.bytes.size());
    // The very first report already names the full 300000 bytes as the total, not the 200000 that
    // would remain after a leftover of 100000.
    QCOMPARE(run.progress.first().at(1).toLongLong(), qint64(pkg.bytes.size()));
    const QList<FakeUpdateServer::Request> gets = server->requestsFor("GET", kPath.toUtf8());
    QCOMPARE(gets.size(), 1);
    // With a leftover of 100000 bytes a resume would ask for "bytes=100000-". The expected
    // "bytes=0-" shows that the leftover's length was not used.
    QCOMPARE(gets.at(0).headers.value("range"), range);
}

void TestDownload::resumeNotHonoured_data()
{
    QTest::addColumn<bool>("honourRange");
    QTest::addColumn<QByteArray>("wrongRange");
    // The server ignores the range and sends everything. Appended to the 100000 bytes already
    // there, that would make a file of 400000.
    QTest::newRow("200 with the whole file") << false << QByteArray();
    // The status promises a continuation but the Content-Range starts at 0 instead of 100000, so
    // the status alone is not enough to go by.
    QTest::newRow("206 from the wrong place") << true << QByteArray("bytes 0-299999/300000");
}

void TestDownload::resumeNotHonoured()
{
    // A paused download resumes from the end of its part file. The server says it takes ranges
    // but does not continue there: the file starts again and is never a mix.
    QFETCH(bool, honourRange);
    QFETCH(QByteArray, wrongRange);
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(300000);
    pkg.pauseAt = 100000;
    // The server holds still at 100000 bytes for up to a minute. That gives pause() a known
    // position to strike at.
    pkg.pauseMs = 60000;
    server->setPackage(kPath, pkg);
    Run run(server->packageUrl(kPath));
    // Waits for exactly 100000. By then the whole first stretch has arrived and the server sends
    // no more, so the size of the part file is certain.
    QTRY_VERIFY_WITH_TIMEOUT(run.mostReported() == 100000, 60000);
    run.http.pause();
    // After pause() the bytes are in the file, not in a buffer. The resume takes its start from
    // this length.
    QCOMPARE(QFileInfo(finalPath() + ".part").size(), qint64(100000));

    pkg.pauseAt = -1;
    pkg.honourRange = honourRange;
    pkg.wrongContentRange = wrongRange;
    // Sets the package again under the same path, so that the resumed request meets the new
    // behaviour and runs through without a pause.
    server->setPackage(kPath, pkg);
    run.http.resume();
    QTRY_COMPARE_WITH_TIMEOUT(run.finish.count(), 1, 60000);
    QVERIFY(readFile(finalPath()) == pkg.bytes);
    const QList<FakeUpdateServer::Request> gets = server->requestsFor("GET", kPath.toUtf8());
    // Three requests: the first from 0, the resume from 100000, and the fresh start after the
    // refused continuation. The last asks for no range, so its answer can only be taken as the
    // whole file.
    QCOMPARE(gets.size(), 3);
    QCOMPARE(gets.at(0).headers.value("range"), QByteArray("bytes=0-"));
    QCOMPARE(gets.at(1).headers.value("range"), QByteArray("bytes=100000-"));
    QVERIFY(!gets.at(2).headers.contains("range"));
    QCOMPARE(countLines(log->take(), QStringLiteral("range not honoured")), 1);
}

void TestDownload::failures_data()
{
    QTest::addColumn<int>("status");
    // -1 means no reset. 150000 cuts the connection halfway through the 300000 bytes.
    QTest::addColumn<qint64>("resetAt");
    QTest::newRow("404") << 404 << qint64(-1);
    QTest::newRow("500") << 500 << qint64(-1);
    QTest::newRow("reset mid-body") << 200 << qint64(150000);
}

void TestDownload::failures()
{
    QFETCH(int, status);
    QFETCH(qint64, resetAt);
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(300000);
    pkg.status = status;
    pkg.resetAt = resetAt;
    server->setPackage(kPath, pkg);

    Run run(server->packageUrl(kPath));
    QStringList lines;
    // Each poll first adds the newly captured lines to the list and then counts over all of them,
    // so a line caught by an earlier poll is not lost.
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "DownloadManagerHTTP::finished") == 1), 60000);
    // The number is left open because a HEAD that fails reports an error of its own besides the
    // GET's.
    QVERIFY(run.error.count() >= 1);
    QCOMPARE(run.finish.count(), 0);
    QVERIFY(!QFile::exists(finalPath()));
    QCOMPARE(countLines(lines, "rename over"), 0);
    // A failed GET is not tried again.
    QCOMPARE(server->requestsFor("GET", kPath.toUtf8()).size(), 1);
    // Neither an error page nor a cut-off file stays behind.
    QVERIFY(!QFile::exists(finalPath() + ".part"));
}

// A stall is reported as an error but does not end the transfer: when the server goes on, the
// finish event still comes. Listeners must not take the first error for the end of a download.
void TestDownload::stallReportedOnceThenCompletes()
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(200000);
    pkg.pauseAt = 100000;
    pkg.pauseMs = 9000;  // well past the 5000 ms stall time, also when the first data is late
    server->setPackage(kPath, pkg);

    Run run(server->packageUrl(kPath));
    QTRY_COMPARE_WITH_TIMEOUT(run.finish.count(), 1, 60000);
    QCOMPARE(run.error.count(), 1);
    QCOMPARE(countLines(log->take(), QStringLiteral("DownloadManagerHTTP::timeout timeout")), 1);
    QVERIFY(readFile(finalPath()) == pkg.bytes);
    run.checkProgress(pkg.bytes.size());
}

void TestDownload::noContentLength()
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(250000);
    pkg.contentLength = false;
    pkg.pauseAt = 100000;
    // Long enough to split the body in two, yet far below the stall time, so no error is expected.
    pkg.pauseMs = 500;
    server->setPackage(kPath, pkg);
    QVERIFY(QDir().mkpath(downloads()));
    {
        // Without a length a part file cannot be resumed.
        QFile part(finalPath() + ".part");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(payload(1000, 5));
    }
    Run run(server->packageUrl(kPath));
    QTRY_COMPARE_WITH_TIMEOUT(run.finish.count(), 1, 60000);
    QCOMPARE(run.error.count(), 0);
    QVERIFY(readFile(finalPath()) == pkg.bytes);
    // With no length from the server the total is reported as -1, and whoever shows the progress
    // must cope with that.
    QCOMPARE(run.progress.first().at(1).toLongLong(), qint64(-1));
    QCOMPARE(server->requestsFor("GET", kPath.toUtf8()).at(0).headers.value("range"), QByteArray("bytes=0-"));
}

// headOnly puts the announced length into the HEAD's answer alone. limit is the most that may be
// reported as received; it is 0 where the download is refused before the first byte.
void TestDownload::endlessBodyStopped_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<bool>("headOnly");
    QTest::addColumn<qint64>("maxBytes");  // 0: the program's own bound
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("limit");
    // The first factor is widened to 64 bits, because the product, 10000000000000, does not fit an
    // int.
    const qint64 tenTB = qint64(10) * 1000 * 1000 * 1000 * 1000;
    // 4 MiB, the 4194304 that the expected log lines name.
    const qint64 bound = 4 * 1024 * 1024;
    // A length the GET announces ends the body where it says (Qt reads no further).
    QTest::newRow("the HEAD's length, the GET's none")
        << qint64(300000) << true << qint64(0) << "body longer than 300000 bytes, stopped" << qint64(300000);
    QTest::newRow("nothing announced: the bound")
        << qint64(-1) << false << bound << "body longer than 4194304 bytes, stopped" << bound;
    // Whatever a server announces, no more than the bound is taken; a GET that announces more
    // than it is refused before anything is written.
    QTest::newRow("the GET announces 10 TB")
        << tenTB << false << bound << "announced 10000000000000 bytes, more than 4194304, stopped" << qint64(0);
    QTest::newRow("the HEAD announces 10 TB, the GET nothing")
        << tenTB << true << bound << "body longer than 4194304 bytes, stopped" << bound;
}

// A server whose package never ends: the download stops at the announced length or the bound,
// whichever is less, writes no more than that, keeps no file at all, and has taken a bounded
// amount from the server.
void TestDownload::endlessBodyStopped()
{
    QFETCH(qint64, announced);
    QFETCH(bool, headOnly);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, line);
    QFETCH(qint64, limit);
    server->setEndless(kPath, announced, headOnly);
    Run run(server->packageUrl(kPath), maxBytes);
    QStringList lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "DownloadManagerHTTP " + line) == 1), 60000);
    // The server sees its connection closed, so the client has hung up and not merely stopped
    // reading.
    QTRY_VERIFY_WITH_TIMEOUT(!server->endlessOpen(), 10000);
    // Goes on with the same list, since the closing line may have been captured together with the
    // one awaited above.
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "DownloadManagerHTTP::finished") == 1), 10000);
    // Hanging up ends the request with an error inside Qt as well; it must not be reported on top
    // of the one for the length.
    QCOMPARE(run.error.count(), 1);
    QCOMPARE(run.finish.count(), 0);
    QVERIFY(run.mostReported() <= limit);
    QVERIFY(!QFile::exists(finalPath()));
    QVERIFY(!QFile::exists(finalPath() + ".part"));
    // The server also counts what it has handed to the network but nobody has read, hence the
    // allowance of 16 MiB. With the 4 MiB bound it may have sent less than 20971520 bytes.
    QVERIFY2(server->endlessBytesSent() < limit + 16 * 1024 * 1024,
             qPrintable(QString::number(server->endlessBytesSent())));
}

void TestDownload::cancelRemovesPart()
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(200000);
    pkg.pauseAt = 50000;
    pkg.pauseMs = 4000;
    server->setPackage(kPath, pkg);
    Run run(server->packageUrl(kPath));
    // Once progress has been reported there is a part file to cancel.
    QTRY_VERIFY_WITH_TIMEOUT(!run.progress.isEmpty(), 60000);
    QVERIFY(QFile::exists(finalPath() + ".part"));
    run.http.cancel();
    // Checked with no event loop in between: cancel() itself must have removed the file by the
    // time it returns.
    QVERIFY(!QFile::exists(finalPath() + ".part"));
    QTest::qWait(5000);  // the paused rest would come now
    QCOMPARE(run.finish.count(), 0);
    QVERIFY(!QFile::exists(finalPath()));

    // A downloader that goes while its transfer runs leaves no part file either: nothing would
    // ever take it up again.
    {
        // The package still pauses after 50000 bytes, so the transfer is under way when the block
        // ends and the destructor runs.
        Run gone(server->packageUrl(kPath));
        QTRY_VERIFY_WITH_TIMEOUT(!gone.progress.isEmpty(), 60000);
        QVERIFY(QFile::exists(finalPath() + ".part"));
    }
    QVERIFY(!QFile::exists(finalPath() + ".part"));
}

void TestDownload::refusedSchemes()
{
    QVERIFY(QDir().mkpath(downloads()));
    Run run(QUrl(QStringLiteral("file:///etc/hostname")));
    // The refusal happens inside download(), so the error is there without waiting.
    QCOMPARE(run.error.count(), 1);
    QCOMPARE(run.finish.count(), 0);
    QVERIFY(countLines(log->take(), QStringLiteral("refused address")) == 1);

    // Nothing listens on the port: HEAD and GET fail, no file.
    quint16 freePort;
    {
        // Port 0 lets the system pick a free port. The probe stops listening at the end of the
        // block and leaves a port number with nobody behind it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    Run refused(QUrl(QStringLiteral("http://127.0.0.1:%1/pkg/a.deb").arg(freePort)));
    QStringList lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "DownloadManagerHTTP::finished") == 1), 60000);
    // One error for each of the two requests: the failed HEAD does not keep the GET from being
    // tried.
    QVERIFY(refused.error.count() >= 2);
    QCOMPARE(refused.finish.count(), 0);
}

// Runs the same download through DownloadManager and checks that the events reach its own signals.
// No name time is set here, so the path is taken from the finish event and only its ending is
// known.
void TestDownload::managerPassesEventsOn()
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(50000);
    server->setPackage(kPath, pkg);
    DownloadManager manager;
    QSignalSpy start(&manager, &DownloadManager::EventDownloadStart);
    QSignalSpy finish(&manager, &DownloadManager::EventDownloadFinish);
    QSignalSpy progress(&manager, &DownloadManager::EventDownloadProgress);
    manager.download(QUrl(server->packageUrl(kPath)));
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 60000);
    QCOMPARE(start.count(), 1);
    QVERIFY(!progress.isEmpty());
    QVERIFY(readFile(finish.at(0).at(0).toString()) == pkg.bytes);
    QVERIFY(finish.at(0).at(0).toString().endsWith(QLatin1String(".deb")));
}

void TestDownload::headRefusedGetStillTried()
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(80000);
    // Refuses the HEAD alone. The download must learn what it needs from the GET and still finish,
    // although an error has been reported.
    pkg.headStatus = 405;
    server->setPackage(kPath, pkg);
    Run run(server->packageUrl(kPath));
    QTRY_COMPARE_WITH_TIMEOUT(run.finish.count(), 1, 60000);
    QCOMPARE(run.error.count(), 1);  // the HEAD's
    QVERIFY(readFile(finalPath()) == pkg.bytes);
    // Without the HEAD's word on ranges, no range is asked for.
    QVERIFY(!server->requestsFor("GET", kPath.toUtf8()).at(0).headers.contains("range"));
}

void TestDownload::redirectElsewhereRefused_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("plain") << QString();
    // The address comes from the server: the log takes its first KiB, quoted.
    QTest::newRow("long") << QStringLiteral("?q=") + QString(3000, QLatin1Char('a'));
}

void TestDownload::redirectElsewhereRefused()
{
    QFETCH(QString, query);
    // Another port is another server: the redirect is not followed.
    FakeUpdateServer other;
    // Listens on the same host under a port of its own, which is the one thing that sets it apart
    // from the first server.
    QVERIFY(other.start());
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(80000);
    other.setPackage(kPath, pkg);
    FakeUpdateServer::Package redirect;
    const QString location = other.packageUrl(kPath) + query;
    redirect.redirectTo = location.toUtf8();
    server->setPackage(kPath, redirect);

    Run run(server->packageUrl(kPath));
    QStringList lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "DownloadManagerHTTP::finished") == 1), 60000);
    QVERIFY(run.error.count() >= 1);
    QCOMPARE(run.finish.count(), 0);
    QVERIFY(!QFile::exists(finalPath()));
    QVERIFY(!QFile::exists(finalPath() + ".part"));
    // A refused redirect must not even reach the other server; an empty request list proves more
    // than a missing file.
    QVERIFY(other.requestsFor("GET", kPath.toUtf8()).isEmpty());
    // The opening quote is part of the text searched for. left(1024) gives the whole address when
    // it is shorter, so one filter serves both rows.
    const QStringList refused =
        lines.filter(QStringLiteral("DownloadManagerHTTP redirect refused: \"") + location.left(1024));
    QVERIFY2(!refused.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    for (const QString &l : refused) {
        // 1024 characters of address plus room for the words around them.
        QVERIFY(l.size() < 1200);
        // Compares two truth values, so it works both ways: the long address must carry the note
        // with its full size, and the plain one must not.
        QCOMPARE(l.contains(QStringLiteral("cut, of %1 bytes").arg(location.size())), location.size() > 1024);
    }

    // On the same server a redirect is followed.
    server->setPackage(QStringLiteral("/pkg/real.deb"), pkg);
    FakeUpdateServer::Package local;
    local.redirectTo = server->packageUrl(QStringLiteral("/pkg/real.deb")).toUtf8();
    server->setPackage(kPath, local);
    // The refused attempt ran in this folder. Clearing it makes sure that the file read below
    // comes from the redirect just followed.
    QDir(downloads()).removeRecursively();
    Run same(server->packageUrl(kPath));
    QTRY_COMPARE_WITH_TIMEOUT(same.finish.count(), 1, 60000);
    QVERIFY(readFile(finalPath()) == pkg.bytes);
}

void TestDownload::renameFailureIsAnError()
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = payload(50000);
    server->setPackage(kPath, pkg);
    // A folder that is not empty sits where the file should go: it can be neither removed nor
    // replaced.
    QVERIFY(QDir().mkpath(finalPath() + "/keep"));
    Run run(server->packageUrl(kPath));
    QStringList lines;
    // The body arrives in full and only the last step fails, so the rename line is awaited, here
    // with 0 as its outcome.
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "rename over 0") == 1), 60000);
    QCOMPARE(run.error.count(), 1);
    QCOMPARE(run.finish.count(), 0);
    // The folder in the way is left as it was, and the package that could not be put in place is
    // thrown away.
    QVERIFY(QFileInfo(finalPath()).isDir());
    QVERIFY(!QFile::exists(finalPath() + ".part"));
}

// Runs with a QCoreApplication, so this test needs no display.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
