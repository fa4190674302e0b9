// The update check against the fake update server: the request on the wire, the evaluation of
// the answer, time-out and failures, the skip version and the configuration.

#include "tests/peers/fakeupdateserver/fakeupdateserver.h"
#include "foundation/settings.h"
#include "update/skipversion.h"
#include "update/updateconfig.h"
#include "update/updatemanager.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "update/versionupdate.h"

#include "foundation/ownini.h"
#include "tests/support/filekinds.h"
#include "tests/support/logcapture.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// Must consist of letters and digits: requestOnTheWire() puts it unescaped into a regular
// expression. It also searches each log line for it, so it must not be a text that the log holds
// anyway.
const QString kKey = QStringLiteral("Zq7Wm2Xc9Vb4Nn6Kk1Pp3Rr5Tt8Yy0Aa");

// A captured line's message: after "<level> <date> <time> ", without the blank the stream adds.
QString messageOf(const QString &line)
{
    // The prefix is 30 characters long: the level padded to 5, the date 10 and the time with
    // milliseconds 12, each followed by one blank. A shorter line gives an empty message.
    QString m = line.mid(30);
    // Takes off one blank at most, so a message that ends in a blank of its own keeps it.
    if (m.endsWith(QLatin1Char(' ')))
        m.chop(1);
    return m;
}

// Keeps the order and number of the lines, so that positions can be compared, as silenceTimesOut()
// does.
QStringList messagesOf(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << messageOf(l);
    return out;
}

// The whole message must be equal, not just contain the text. A message with something added at
// its end therefore does not count.
int countLines(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &l : lines)
        n += messageOf(l) == text ? 1 : 0;
    return n;
}

// A text from the server as a log line shows it: quoted, with quotes, backslashes and line ends
// escaped.
QString quoted(const QString &text)
{
    // Backslashes are doubled first. Done after the quotes, that step would double the backslashes
    // just added as well, and a\" would turn into a\\".
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The values are raw JSON: a string brings its own quotes, a number or truth value comes without.
// The release notes are percent-encoded, so extra is given in that form too, such as %0A for a
// line end. Version 72 is one above the 71 of config(), and the package lies on the server that
// answers the check.
QByteArray offer(const FakeUpdateServer &server, const QString &versionCode = QStringLiteral("\"72\""),
                 const QString &extra = QString())
{
    return FakeUpdateServer::answer({{"code", "0"},
                                     {"needUpdate", "true"},
                                     {"versionCode", versionCode},
                                     {"packageUrl", "\"" + server.packageUrl() + "\""},
                                     {"md5Code", "\"0123456789abcdef0123456789abcdef\""},
                                     {"updateInfo", "\"Faster%20casting" + extra + "\""},
                                     {"force_update", "false"}});
}

}  // namespace

// Some tests send a real request through UpdateManager to the fake server; others hand an answer
// straight to VersionUpdate::parseReply(), which needs no network. The outcome is read from the
// signals, the log and what is on screen: an offer replaces the main window by the message dialog,
// while any other outcome checked here leaves the main window showing.
class TestUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requestOnTheWire();
    void answers_data();
    void answers();
    void serverTextsLoggedEscaped_data();
    void serverTextsLoggedEscaped();
    void offerShownAndDeclined();
    void skipVersionStored();
    void errorsOnlyLogged_data();
    void errorsOnlyLogged();
    void silenceTimesOut();
    void endlessAnswerAborted_data();
    void endlessAnswerAborted();
    void configuration();
    void settingsFileRule_data();
    void settingsFileRule();
    void noServerNoRequest();
    void digestCheck();

private:
    // Needs a running server, because the check address is taken from it. A test that stops the
    // server must call this first.
    UpdateConfig config() const;
    std::unique_ptr<FakeUpdateServer> server;
    std::unique_ptr<QWidget> mainWindow;
    LogCapture *log = nullptr;
};

void TestUpdateCheck::initTestCase()
{
    log = installLogCapture();
}

// Runs before each data row as well, so each one starts with a new server, a visible main window
// and an emptied log.
void TestUpdateCheck::init()
{
    // Without the file there is no skip version and no configured server, so nothing stored by one
    // test steers the next.
    QFile::remove(settingsFilePath());
    server.reset(new FakeUpdateServer);
    QVERIFY(server->start());
    mainWindow.reset(new QWidget);
    mainWindow->resize(200, 100);
    // Shown on purpose: the tests tell by its visibility whether the check has hidden it or
    // brought it back.
    mainWindow->show();
    log->take();
}

// The managers are local to the tests and already gone at this point, so none is left holding the
// pointer to the window deleted here.
void TestUpdateCheck::cleanup()
{
    mainWindow.reset();
    server.reset();
}

UpdateConfig TestUpdateCheck::config() const
{
    UpdateConfig c;
    c.APP_KEY = kKey;
    c.APP_NAME = QStringLiteral("NorvaltClient");
    c.APP_UPDATE_URL = server->checkUrl();
    // The installed version, one below the 72 that offer() announces.
    c.VERSION_NUMBER = QStringLiteral("71");
    c.VERSION_NAME = QStringLiteral("1.5.0.212");
    return c;
}

// The fake server's preset answer offers no update, so the check ends with the "already newest"
// event. Then the one POST is compared with what the server received.
void TestUpdateCheck::requestOnTheWire()
{
    UpdateManager manager(mainWindow.get());
    QSignalSpy newest(&manager, &UpdateManager::EventAlreadyNewestVersion);
    manager.checkUpdate(config());
    QTRY_COMPARE_WITH_TIMEOUT(newest.count(), 1, 30000);

    const QList<FakeUpdateServer::Request> posts = server->requestsFor("POST", "/app_update.php");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.at(0).headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The hardware address is twelve upper-case hex digits without separators. The group is
    // optional because a machine may have no address to give; the field itself must still be
    // there.
    const QRegularExpression body(QStringLiteral("^app_key=%1&version_code=71&mac_address=([0-9A-F]{12})?$").arg(kKey));
    QVERIFY2(body.match(QString::fromLatin1(posts.at(0).body)).hasMatch(), posts.at(0).body.constData());

    const QStringList lines = log->take();
    QCOMPARE(countLines(lines, "APP_NAME:NorvaltClient"), 1);
    QCOMPARE(countLines(lines, "APP_UPDATE_URL:" + server->checkUrl()), 1);
    QCOMPARE(countLines(lines, "VERSION_NUMBER:71"), 1);
    QCOMPARE(countLines(lines, "VERSION_NAME:1.5.0.212"), 1);
    QCOMPARE(countLines(lines, "update timer start"), 1);
    QCOMPARE(countLines(lines, "already newest version"), 1);
    // The log names the configuration, but the key must not appear in any line, whatever the
    // message around it.
    for (const QString &l : lines)
        QVERIFY2(!l.contains(kKey), "the application key reached the log");
    QVERIFY(mainWindow->isVisible());
    QVERIFY(!manager.messageDialog()->isVisible());
}

// skip is the version stored before the answer is read; newest and offered are how often each
// signal must come. An empty line column means that no further message is checked.
void TestUpdateCheck::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("newest");
    QTest::addColumn<int>("offered");
    QTest::addColumn<QString>("line");
    // Has the same host and port as the check address that answers() sets, so these packages count
    // as coming from the update server.
    const QByteArray pkg = "\"http://127.0.0.1:1/pkg/a.deb\"";
    // An answer that cannot be parsed is logged as a failure but still ends as "already newest".
    QTest::newRow("not JSON") << QByteArray("<html>") << 0 << 1 << 0 << "version check failed";
    // Valid JSON but not an object. Unlike the unreadable answer above, it leads to neither
    // signal.
    QTest::newRow("array") << QByteArray("[{\"code\":0}]") << 0 << 0 << 0 << "";
    QTest::newRow("code 1") << QByteArray("{\"code\":1}") << 0 << 1 << 0 << "";
    QTest::newRow("not needed") << QByteArray("{\"code\":0,\"needUpdate\":false}") << 0 << 1 << 0 << "";
    // The stored version equals the offered one, so there is no offer, but no "already newest"
    // either.
    QTest::newRow("skipped") << QByteArray(
        "{\"needUpdate\":true,\"versionCode\":\"72\",\"md5Code\":\"ab\",\"packageUrl\":" + pkg + "}")
                             << 72 << 0 << 0 << "this is skip version";
    // The version is accepted as a number as well as a string, and a stored 0 skips nothing.
    QTest::newRow("number, skip 0") << QByteArray(
        "{\"needUpdate\":true,\"versionCode\":72,\"md5Code\":\"ab\",\"packageUrl\":" + pkg + "}")
                                    << 0 << 0 << 1 << "";
    QTest::newRow("offer") << QByteArray(
        "{\"needUpdate\":true,\"versionCode\":\"72\",\"md5Code\":\"ab\",\"packageUrl\":" + pkg + "}")
                           << 0 << 0 << 1 << "";
    // A package on another host than the check address is refused and the offer dropped, even
    // though version and digest are in order.
    QTest::newRow("foreign package") << QByteArray(
        "{\"needUpdate\":true,\"versionCode\":\"72\",\"md5Code\":\"ab\",\"packageUrl\":\"http://10.9.9.9/a.deb\"}")
                                     << 0 << 0 << 0 << "package address refused: \"http://10.9.9.9/a.deb\"";
    // Here the host is right and only the ending is wrong: the file name must end in .deb before
    // the package is offered.
    QTest::newRow("not a Debian package")
        << QByteArray("{\"needUpdate\":true,\"versionCode\":\"72\",\"md5Code\":\"ab\",\"packageUrl\":\"http://"
                      "127.0.0.1:1/pkg/a.desktop\"}")
        << 0 << 0 << 0 << "package refused, not a Debian package (.deb): \"http://127.0.0.1:1/pkg/a.desktop\"";
    // Without a digest the downloaded file could not be checked, so the offer is dropped.
    QTest::newRow("no digest") << QByteArray("{\"needUpdate\":true,\"versionCode\":\"72\",\"packageUrl\":" + pkg + "}")
                               << 0 << 0 << 0 << "update offered without a usable package address or digest";
}

void TestUpdateCheck::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, skip);
    QFETCH(int, newest);
    QFETCH(int, offered);
    QFETCH(QString, line);
    setSkipVersionNumber(skip);
    VersionUpdate v;
    // Nothing is sent to this address. It is set because the package address in the answer is
    // judged against it.
    v.setCheckUrl(QUrl(QStringLiteral("http://127.0.0.1:1/app_update.php")));
    QSignalSpy newestSpy(&v, &VersionUpdate::EventAlreadyNewestVersion);
    QSignalSpy offerSpy(&v, &VersionUpdate::EventNewVersion);
    // Runs to its end before it returns, so the signals and log lines can be counted at once.
    v.parseReply(body);
    QCOMPARE(newestSpy.count(), newest);
    QCOMPARE(offerSpy.count(), offered);
    if (offered)
        QCOMPARE(offerSpy.at(0).at(0).toByteArray(), body);
    const QStringList lines = log->take();
    // The raw answer is logged in each case, also when it is then refused.
    QCOMPARE(countLines(lines, "update answer: " + quoted(QString::fromUtf8(body))), 1);
    if (!line.isEmpty())
        QCOMPARE(countLines(lines, line), 1);
}

void TestUpdateCheck::serverTextsLoggedEscaped_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");  // one of the lines written, in full
    QTest::addColumn<QString>("part");  // what another line holds
    // Has the shape of a genuine line, with level, date and time. If a line end before it went
    // into the log unescaped, it could not be told from a real entry.
    const QString forged = QStringLiteral("INFO  2026-01-01 00:00:00.000 forged");
    const QByteArray pad(5000, 'a');
    // The percent signs must come out as they are, which they would not if the answer were used as
    // a format string.
    QTest::newRow("format directives") << QByteArray("%s%n%x") << "update answer: \"%s%n%x\"" << QString();
    QTest::newRow("line ends in the answer") << QByteArray("{\"code\":1}\r\n") + forged.toUtf8()
                                             << "update answer: " + quoted("{\"code\":1}\r\n" + forged) << QString();
    const QByteArray longAnswer = "{\"code\":1,\"pad\":\"" + pad + "\"}";
    // The cut is made in the raw text and the escapes are added afterwards, so the logged piece is
    // somewhat longer than 1024 characters. The note gives the uncut size: 17 bytes before the
    // padding, 5000 of padding and 2 after it, 5019 in all.
    QTest::newRow("an answer over 1 KiB") << longAnswer
                                          << "update answer: " + quoted(QString::fromUtf8(longAnswer.left(1024)))
                                                 + QStringLiteral(" cut, of %1 bytes").arg(longAnswer.size())
                                          << QString();
    // The answer holds the line end as a JSON escape, which turns into a real one only when the
    // address is parsed out. With the added text the address no longer ends in .deb, and that is
    // reported before the foreign host is.
    QTest::newRow("line ends in the package address")
        << QByteArray("{\"needUpdate\":true,\"versionCode\":\"72\",\"md5Code\":\"ab\","
                      "\"packageUrl\":\"http://10.9.9.9/a.deb\\r\\n")
               + forged.toUtf8() + "\"}"
        << "package refused, not a Debian package (.deb): " + quoted("http://10.9.9.9/a.deb\r\n" + forged) << QString();
    // An offer: the offer dialog logs the whole answer and the release notes.
    QTest::newRow("line ends and length in the release notes")
        << QByteArray("{\"needUpdate\":true,\"versionCode\":\"72\",\"md5Code\":\"ab\","
                      "\"packageUrl\":\"http://127.0.0.1:1/pkg/a.deb\",\"updateInfo\":\"notes\\r\\n")
               + forged.toUtf8() + pad + "\"}"
        << QString() << "utf8 : " + quoted("notes\r\n" + forged).chopped(1);
}

// What the update server sends reaches the log quoted, with its line ends escaped and cut after
// 1 KiB, so it can neither write lines of its own into the log nor flood it.
void TestUpdateCheck::serverTextsLoggedEscaped()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    QFETCH(QString, part);
    VersionUpdate v;
    v.setCheckUrl(QUrl(QStringLiteral("http://127.0.0.1:1/app_update.php")));
    UpdateMessageDialog offerDialog;
    // Both objects live in this thread, so the slot runs inside parseReply() and its log lines are
    // there when the log is taken.
    connect(&v, &VersionUpdate::EventNewVersion, &offerDialog, &UpdateMessageDialog::Slot_EventNewVersion);
    v.parseReply(body);
    const QStringList lines = log->take();
    if (!line.isEmpty())
        QVERIFY2(countLines(lines, line) == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    // Only an offer reaches the dialog, so its being visible shows that the release notes took
    // that path.
    if (!part.isEmpty()) {
        QVERIFY(offerDialog.isVisible());
        // A search for a piece of a line, not a whole one: the notes run on past this text, which
        // is why the expected part comes without its closing quote.
        QVERIFY2(!lines.filter(part).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    }
    for (const QString &l : lines) {
        QVERIFY2(!l.contains(QLatin1Char('\r')) && !l.contains(QLatin1Char('\n')), qPrintable(l));
        // At most two texts of 1 KiB each on a line.
        QVERIFY2(l.size() < 2200, qPrintable(l.left(200)));
    }
}

void TestUpdateCheck::offerShownAndDeclined()
{
    // %0A is a line end in the percent-encoded notes, and the tags try out whether markup is
    // interpreted.
    server->setCheckAnswer(offer(*server, "\"72\"", "%0A<b>bold</b>"));
    UpdateManager manager(mainWindow.get());
    QSignalSpy cancel(manager.messageDialog(), &UpdateMessageDialog::EventCancel);
    manager.checkUpdate(config());
    QTRY_VERIFY_WITH_TIMEOUT(manager.messageDialog()->isVisible(), 30000);
    // The offer takes the place of the main window until the user decides.
    QVERIFY(!mainWindow->isVisible());
    QCOMPARE(manager.messageDialog()->offeredVersionCode(), 72);
    auto *notes = manager.messageDialog()->findChild<QTextEdit *>(QStringLiteral("updateContentLable"));
    QVERIFY(notes);
    // The percent codes are decoded, but the tags appear as typed: text from the server is shown
    // as plain text.
    QCOMPARE(notes->toPlainText(), QStringLiteral("Faster casting\n<b>bold</b>"));
    // The button exists in the dialog but is kept hidden for this offer.
    QVERIFY(!manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnIgnore"))->isVisible());

    // The buttons are found by object name, so renaming one in the form gives a null pointer here.
    QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
    QCOMPARE(cancel.count(), 1);
    QVERIFY(!manager.messageDialog()->isVisible());
    // Declining brings the main window back and starts no download, so the progress dialog stays
    // hidden.
    QVERIFY(mainWindow->isVisible());
    QVERIFY(!manager.progressDialog()->isVisible());
}

void TestUpdateCheck::skipVersionStored()
{
    // 0 is what a missing entry reads as, and it stands for no version skipped.
    QCOMPARE(getSkipVersionNumber(), 0);
    setSkipVersionNumber(72);
    QCOMPARE(getSkipVersionNumber(), 72);
    // Read through a QSettings of its own, which shows that the value is in the file, under this
    // very key.
    QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat).value("Update/SkipVersionNumber").toInt(), 72);

    server->setCheckAnswer(offer(*server));
    UpdateManager manager(mainWindow.get());
    manager.checkUpdate(config());
    QStringList lines;
    // A skipped version sends no signal to wait for; the log line is the only sign that the answer
    // has been dealt with.
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "this is skip version") == 1), 30000);
    QVERIFY(!manager.messageDialog()->isVisible());
    QVERIFY(mainWindow->isVisible());
}

void TestUpdateCheck::errorsOnlyLogged_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("line");
    // The number in the message is Qt's QNetworkReply::NetworkError, not the HTTP status: status
    // 500 gives 401 (InternalServerError), 404 gives 203 (ContentNotFoundError), and a refused
    // connection gives 1.
    QTest::newRow("500") << 500 << false << "update request errorCode is 401";
    QTest::newRow("404") << 404 << false << "update request errorCode is 203";
    QTest::newRow("refused") << 200 << true << "update request errorCode is 1";
}

void TestUpdateCheck::errorsOnlyLogged()
{
    QFETCH(int, status);
    QFETCH(bool, refused);
    QFETCH(QString, line);
    // The body is a complete, valid offer, so the test also shows that an answer with an error
    // status is not evaluated.
    server->setCheckAnswer(offer(*server), status);
    // Fetched before the server is stopped, since config() asks the server for its address.
    UpdateConfig c = config();
    if (refused)
        server.reset();  // nothing listens on the port any more
    UpdateManager manager(mainWindow.get());
    QSignalSpy newest(&manager, &UpdateManager::EventAlreadyNewestVersion);
    manager.checkUpdate(c);
    QStringList lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, line) == 1), 30000);
    // A failed check says nothing about the version, so it must not be announced as "already
    // newest".
    QCOMPARE(newest.count(), 0);
    QVERIFY(!manager.messageDialog()->isVisible());
    QVERIFY(mainWindow->isVisible());
}

void TestUpdateCheck::silenceTimesOut()
{
    // The server takes the request and does not answer, so only the check's own timer can end it.
    server->setCheckSilent(true);
    UpdateManager manager(mainWindow.get());
    QSignalSpy newest(&manager, &UpdateManager::EventAlreadyNewestVersion);
    QElapsedTimer clock;
    clock.start();
    manager.checkUpdate(config());
    QStringList lines;
    // 5 is Qt's OperationCanceledError, what a request reports after it has been aborted by its
    // own side.
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "update request errorCode is 5") == 1), 60000);
    // Allows 100 ms because a timer may fire a little early. An error that came from something
    // other than the time-out would arrive much sooner.
    QVERIFY2(clock.elapsed() >= UpdateManager::kCheckTimeoutMs - 100,
             qPrintable(QString::number(clock.elapsed()) + messagesOf(lines).join(QLatin1Char('\n'))));
    const QStringList messages = messagesOf(lines);
    const int timeoutAt = messages.indexOf("check timeout");
    QVERIFY(timeoutAt >= 0);
    // The order shows cause and effect: the timer runs out first, and the abort it triggers then
    // reports the error.
    QVERIFY(timeoutAt < messages.indexOf("update request errorCode is 5"));
    QCOMPARE(newest.count(), 0);
    QVERIFY(!manager.messageDialog()->isVisible());
    QVERIFY(mainWindow->isVisible());
}

void TestUpdateCheck::endlessAnswerAborted_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::newRow("no length") << qint64(-1);
    // The 1 is widened before the shift; 1 << 40 in a 32-bit int would be undefined. The result is
    // 1 TiB.
    QTest::newRow("a huge length") << (qint64(1) << 40);
}

// An update server whose answer never ends: the check stops at 64 KiB, long before its time-out,
// having taken a bounded amount from the server; nothing is offered.
void TestUpdateCheck::endlessAnswerAborted()
{
    QFETCH(qint64, announced);
    server->setEndless(QStringLiteral("/app_update.php"), announced);
    UpdateManager manager(mainWindow.get());
    QSignalSpy newest(&manager, &UpdateManager::EventAlreadyNewestVersion);
    manager.checkUpdate(config());
    QStringList lines;
    // The wait ends two seconds before the check's own time-out, so the same error number 5 can
    // here only come from the size limit.
    QTRY_VERIFY_WITH_TIMEOUT((lines << log->take(), countLines(lines, "update request errorCode is 5") == 1),
                             UpdateManager::kCheckTimeoutMs - 2000);
    // The connection has to be closed as well, or the server could go on sending.
    QTRY_VERIFY_WITH_TIMEOUT(!server->endlessOpen(), 10000);
    lines << log->take();
    const QString joined = messagesOf(lines).join(QLatin1Char('\n'));
    // The announced length is logged as it came, so the row without a length expects -1 here.
    QVERIFY2(joined.contains(
                 QStringLiteral("update check: answer longer than 65536 bytes (announced %1), aborted").arg(announced)),
             qPrintable(joined));
    QCOMPARE(countLines(lines, "check timeout"), 0);
    QCOMPARE(newest.count(), 0);
    // More than the 64 KiB taken, because the server also counts what fills the network buffers.
    // The point is that the amount is bounded.
    QVERIFY2(server->endlessBytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(server->endlessBytesSent())));
    QVERIFY(!manager.messageDialog()->isVisible());
    QVERIFY(mainWindow->isVisible());
}

// Lets a QVariant hold the enum, which the data columns and QFETCH need. It has to stand outside
// any namespace and before the first use.
Q_DECLARE_METATYPE(FileKind)

// The update settings are read and written as every option is: a FIFO at the file's name holds
// neither the read at start-up nor the skip version's write, and neither another user's file nor
// an oversized one chooses the update server.
void TestUpdateCheck::settingsFileRule_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    const QByteArray text =
        "[Update]\nServerAddress=updates.example:8080\nAppKey=" + kKey.toLatin1() + "\nSkipVersionNumber=72\n";
    QTest::newRow("this user's") << FileKind::Regular << text << true;
    QTest::newRow("FIFO") << FileKind::Fifo << text << false;
    QTest::newRow("another user's") << FileKind::OtherOwner << text << false;
    QTest::newRow("others may write it") << FileKind::WorldWritable << text << false;
    // The surplus is one comment line, so the file stays valid and differs from the accepted one
    // in size alone.
    QTest::newRow("too large") << FileKind::Regular << text + "; " + QByteArray(OwnIniFile::kMaxBytes, 'x') + "\n"
                               << false;
}

void TestUpdateCheck::settingsFileRule()
{
    QFETCH(FileKind, kind);
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    // Giving a file to another user takes root's rights, so that row is skipped for anyone else.
    if (!canMakeFileKind(kind))
        QSKIP("another user's file needs root");
    const QString path = settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(makeFileKind(path, kind, text));
    QString url;
    UpdateConfig c;
    // A value no read returns here: a refused file gives 0, so a skip version that was not fetched
    // at all would show.
    int skip = -1;
    // The three reads run together inside the guard, which fails if any of them opens a FIFO at
    // this path. Opening one with no writer would block.
    QVERIFY2(leavesFifoUnopened(path,
                                [&] {
                                    url = updateCheckUrl();
                                    c = defaultUpdateConfig();
                                    skip = getSkipVersionNumber();
                                }),
             "a read opened the FIFO");
    // A refused file counts as absent: no check address, no key and no skipped version, not a part
    // of its content.
    QCOMPARE(url, read ? QStringLiteral("http://updates.example:8080/app_update.php") : QString());
    QCOMPARE(c.APP_UPDATE_URL, url);
    QCOMPARE(c.APP_KEY, read ? kKey : QString());
    QCOMPARE(skip, read ? 72 : 0);

    // Storing must work in each row, also where the file there was refused: a new file then takes
    // its place.
    QVERIFY2(leavesFifoUnopened(path, [] { setSkipVersionNumber(73); }), "the write opened the FIFO");
    QCOMPARE(getSkipVersionNumber(), 73);
    // The write changes its own entry alone. A readable file keeps its server address, and a
    // refused one does not bring its address in.
    QCOMPARE(updateCheckUrl(), url);
    // What was refused is kept beside the new file.
    const QStringList aside =
        QDir(QFileInfo(path).path())
            .entryList({QStringLiteral("settings.ini.refused-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    // A file that was read is updated with nothing set aside; a refused one leaves exactly one.
    // The listing asks for QDir::System because Qt otherwise leaves out a FIFO.
    QCOMPARE(aside.size(), read ? 0 : 1);
    // init() removes the settings file but not these, so they are cleared here for the next row.
    for (const QString &name : aside)
        QVERIFY(QFile::remove(QFileInfo(path).path() + QLatin1Char('/') + name));
}

void TestUpdateCheck::configuration()
{
    QCOMPARE(updateCheckUrl(), QString());
    {
        // The block destroys the QSettings, which writes the entries to the file before they are
        // read back below.
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        s.setValue("Update/ServerAddress", "updates.example:8080");
        s.setValue("Update/AppKey", kKey);
    }
    // The setting holds host and port; the scheme and the script's path are added to it.
    QCOMPARE(updateCheckUrl(), QStringLiteral("http://updates.example:8080/app_update.php"));
    const UpdateConfig c = defaultUpdateConfig();
    QCOMPARE(c.APP_KEY, kKey);
    QCOMPARE(c.APP_NAME, QStringLiteral("NorvaltClient"));
    QCOMPARE(c.APP_UPDATE_URL, QStringLiteral("http://updates.example:8080/app_update.php"));
    // Name and versions come from the program, not from the file, and match what config() uses in
    // the other tests.
    QCOMPARE(c.VERSION_NUMBER, QStringLiteral("71"));
    QCOMPARE(c.VERSION_NAME, QStringLiteral("1.5.0.212"));
}

void TestUpdateCheck::noServerNoRequest()
{
    UpdateManager manager(mainWindow.get());
    UpdateConfig c = config();
    // The server is running, so a request sent in spite of the empty address would have somewhere
    // to be noticed.
    c.APP_UPDATE_URL.clear();
    manager.checkUpdate(c);
    // Nothing is expected to happen, so there is no event to wait for; this gives a wrongly sent
    // request time to arrive.
    QTest::qWait(200);
    const QStringList lines = log->take();
    QCOMPARE(countLines(lines, "no update server configured"), 1);
    QCOMPARE(countLines(lines, "update timer start"), 0);
    QVERIFY(server->requests().isEmpty());
    QVERIFY(mainWindow->isVisible());
}

void TestUpdateCheck::digestCheck()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pkg.deb"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("The quick brown fox jumps over the lazy dog");
    }
    // The MD5 of the sentence written above. The same digest in capitals must match too, and one
    // with its last digit changed must not.
    QVERIFY(VersionUpdate::checkFileMd5(path, QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")));
    QVERIFY(VersionUpdate::checkFileMd5(path, QStringLiteral("9E107D9D372BB6826BD81D3542A419D6")));
    QVERIFY(!VersionUpdate::checkFileMd5(path, QStringLiteral("9e107d9d372bb6826bd81d3542a419d7")));
    // A missing digest must count as a mismatch, or an answer without one would switch the check
    // off.
    QVERIFY(!VersionUpdate::checkFileMd5(path, QString()));
    // The digest given is the MD5 of no data at all. A file that cannot be read must fail outright
    // rather than be hashed as empty, which would match here; the folder below is the same case.
    QVERIFY(!VersionUpdate::checkFileMd5(dir.filePath(QStringLiteral("missing.deb")),
                                         QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
    QVERIFY(!VersionUpdate::checkFileMd5(dir.path(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
}

// Starts a full QApplication, since the tests show real windows and click on them.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
