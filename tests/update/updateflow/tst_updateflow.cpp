// From the offer to the hand-over: Upgrade, download with progress, digest check, the desktop's
// opener (a stand-in that records its calls) and the end of the program; the ways it fails; and
// what closing either dialog does to the program and to the main window, with a system tray and
// without one.

#include "tests/peers/fakeupdateserver/fakeupdateserver.h"
#include "foundation/settings.h"
#include "update/updatemanager.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "update/versionupdate.h"

#include "tests/support/logcapture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

namespace {

const QString kPkg = QStringLiteral("/pkg/NorvaltClient_1.5.0.213_amd64.deb");

QByteArray payload(int size)
{
    QRandomGenerator rng(11);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

QString downloads()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// A captured line's message: after "<level> <date> <time> ", without the blank the stream adds.
QString messageOf(const QString &line)
{
    QString m = line.mid(30);
    if (m.endsWith(QLatin1Char(' ')))
        m.chop(1);
    return m;
}

QStringList messagesOf(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << messageOf(l);
    return out;
}

// Runs the event loop after an action until the program is asked to end. Ends it with 99 once
// settled() holds (the program was not asked to end by then), with 98 after limitMs.
int runUntilExit(std::function<void()> action, std::function<bool()> settled = {}, int limitMs = 120000)
{
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, action);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (settled && settled())
            QCoreApplication::exit(99);
    });
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(98); });
    start.start(0);
    poll.start(100);
    fallback.start(limitMs);
    return QCoreApplication::exec();
}

}  // namespace

class TestUpdateFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void upgradeDownloadsChecksAndHandsOver();
    void badDigestNeverOpens();
    void openerFailsKeepsRunning();
    void offerClosing_data();
    void offerClosing();
    void progressClosing_data();
    void progressClosing();

private:
    void offerPackage(const QString &md5);
    void acceptOffer(UpdateManager &manager);
    // The package opener records what it is asked to open and answers `opens`.
    void recordOpens(UpdateManager &manager, bool opens);
    QString goodMd5() const;
    std::unique_ptr<FakeUpdateServer> server;
    std::unique_ptr<QWidget> mainWindow;
    LogCapture *log = nullptr;
    QTranslator translator;
    QByteArray bytes;
    QStringList opened;
};

void TestUpdateFlow::initTestCase()
{
    // As in the program: hiding the last window (Escape with the main window hidden) ends nothing.
    QApplication::setQuitOnLastWindowClosed(false);
    log = installLogCapture();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(translator.load(QStringLiteral(":/res/res/en.qm")));
    QCoreApplication::installTranslator(&translator);
    bytes = payload(900 * 1024);
}

void TestUpdateFlow::init()
{
    QFile::remove(settingsFilePath());
    QDir(downloads()).removeRecursively();
    server.reset(new FakeUpdateServer);
    QVERIFY(server->start());
    mainWindow.reset(new QWidget);
    mainWindow->resize(200, 100);
    mainWindow->show();
    opened.clear();
    log->take();
}

void TestUpdateFlow::cleanup()
{
    mainWindow.reset();
    server.reset();
}

void TestUpdateFlow::offerPackage(const QString &md5)
{
    FakeUpdateServer::Package pkg;
    pkg.bytes = bytes;
    pkg.pauseAt = 300 * 1024;  // progress is seen on the way
    pkg.pauseMs = 300;
    server->setPackage(kPkg, pkg);
    server->setCheckAnswer(FakeUpdateServer::answer({{"code", "0"},
                                                     {"needUpdate", "true"},
                                                     {"versionCode", "\"72\""},
                                                     {"packageUrl", "\" " + server->packageUrl(kPkg) + " \""},
                                                     {"md5Code", "\"" + md5 + "\""},
                                                     {"updateInfo", "\"Better%20sound\""}}));
}

void TestUpdateFlow::recordOpens(UpdateManager &manager, bool opens)
{
    manager.setOpener([this, opens](const QString &path) {
        opened << path;
        return opens;
    });
}

void TestUpdateFlow::acceptOffer(UpdateManager &manager)
{
    recordOpens(manager, true);
    UpdateConfig c;
    c.APP_KEY = QStringLiteral("k");
    c.APP_NAME = QStringLiteral("NorvaltClient");
    c.APP_UPDATE_URL = server->checkUrl();
    c.VERSION_NUMBER = QStringLiteral("71");
    c.VERSION_NAME = QStringLiteral("1.5.0.212");
    manager.checkUpdate(c);
    QTRY_VERIFY_WITH_TIMEOUT(manager.messageDialog()->isVisible(), 30000);
    QVERIFY(!mainWindow->isVisible());
}

void TestUpdateFlow::upgradeDownloadsChecksAndHandsOver()
{
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    offerPackage(md5);
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    QList<int> bars;
    QObject::connect(manager.versionUpdate(), &VersionUpdate::EventDownloadProgress,
                     [&] { bars << manager.progressDialog()->barValue(); });

    const int rc = runUntilExit([&] {
        QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
    });
    QCOMPARE(rc, 0);
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.at(0).startsWith(downloads() + QStringLiteral("/PelliwaySender_")));
    QVERIFY(opened.at(0).endsWith(QLatin1String(".deb")));
    QFile file(opened.at(0));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == bytes);
    QVERIFY(!(file.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    QVERIFY(bars.size() >= 2);
    QCOMPARE(bars.last(), 100);
    QVERIFY(std::is_sorted(bars.begin(), bars.end()));
    QCOMPARE(manager.progressDialog()->labelText(), QStringLiteral("Checking File"));
    QVERIFY(messagesOf(log->take()).contains("do install " + opened.at(0)));
}

QString TestUpdateFlow::goodMd5() const
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

void TestUpdateFlow::badDigestNeverOpens()
{
    offerPackage(QStringLiteral("00000000000000000000000000000000"));
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    const int rc = runUntilExit(
        [&] {
            QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")),
                              Qt::LeftButton);
        },
        [&] { return manager.progressDialog()->labelText() == QLatin1String("Check File Failed "); });
    QCOMPARE(rc, 99);
    QVERIFY(opened.isEmpty());
    QVERIFY(messagesOf(log->take()).contains("MD5 check failed"));
    // Nothing that failed the check stays in the Downloads folder; the dialog waits for Cancel.
    QCOMPARE(QDir(downloads()).entryList(QDir::Files).size(), 0);
    QVERIFY(manager.progressDialog()->isVisible());
    QVERIFY(!mainWindow->isVisible());
}

void TestUpdateFlow::openerFailsKeepsRunning()
{
    offerPackage(goodMd5());
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    recordOpens(manager, false);
    const int rc = runUntilExit(
        [&] {
            QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")),
                              Qt::LeftButton);
        },
        [&] { return !opened.isEmpty(); });
    QCOMPARE(rc, 99);
    QCOMPARE(opened.size(), 1);
    // The label says so and names the package, left verified in the Downloads folder.
    QCOMPARE(manager.progressDialog()->labelText(),
             QStringLiteral("Could not open the installer. The package is here:\n") + opened.at(0));
    QVERIFY(opened.at(0).startsWith(downloads() + QLatin1Char('/')));
    QVERIFY(QFile::exists(opened.at(0)));
    QVERIFY(manager.progressDialog()->isVisible());
}

// The offer's controls with the main window the updater hid: Cancel brings it back; the close
// button ends the program; Escape only hides the offer, and the main window comes back only where
// no system tray could offer it.
void TestUpdateFlow::offerClosing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<int>("rc");  // 0: the program was asked to end; 99: it goes on
    QTest::addColumn<bool>("mainWindowBack");
    QTest::newRow("Cancel, tray") << "cancel" << true << 99 << true;
    QTest::newRow("Cancel, no tray") << "cancel" << false << 99 << true;
    QTest::newRow("Escape, tray") << "escape" << true << 99 << false;
    QTest::newRow("Escape, no tray") << "escape" << false << 99 << true;
    QTest::newRow("close button, tray") << "close" << true << 0 << false;
    QTest::newRow("close button, no tray") << "close" << false << 0 << false;
    QTest::newRow("Ignore's handler, no tray") << "ignore" << false << 99 << true;
}

void TestUpdateFlow::offerClosing()
{
    QFETCH(QString, how);
    QFETCH(bool, tray);
    QFETCH(int, rc);
    QFETCH(bool, mainWindowBack);
    offerPackage(QStringLiteral("00000000000000000000000000000000"));
    UpdateManager manager(mainWindow.get());
    manager.setTrayCheck([tray] { return tray; });
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    UpdateMessageDialog *offer = manager.messageDialog();
    QVERIFY(QTest::qWaitForWindowExposed(offer, 30000));
    const int got = runUntilExit(
        [&] {
            if (how == QLatin1String("cancel"))
                QTest::mouseClick(offer->findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(offer->focusWidget() ? offer->focusWidget() : offer, Qt::Key_Escape);
            else if (how == QLatin1String("ignore"))
                offer->on_BtnIgnore_clicked();
            else
                offer->windowHandle()->close();  // what the window manager's close request does
        },
        // Every control acts at once: by the first poll the outcome is there.
        [] { return true; });
    QCOMPARE(got, rc);
    QVERIFY(!offer->isVisible());
    QCOMPARE(mainWindow->isVisible(), mainWindowBack);
    QVERIFY(!manager.progressDialog()->isVisible());
    QVERIFY(server->requestsFor("HEAD", kPkg.toUtf8()).isEmpty());
}

// The progress dialog's controls in each state it can wait in: Cancel ends the program in every
// one (a running download leaves no part file, a package the opener could not take stays); Escape
// only hides the dialog, and the main window comes back only where no system tray could offer it.
void TestUpdateFlow::progressClosing_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("tray");
    for (const char *state : {"downloading", "check failed", "opener failed"}) {
        QTest::addRow("%s, Cancel", state) << QString::fromLatin1(state) << false << false;
        QTest::addRow("%s, Escape, tray", state) << QString::fromLatin1(state) << true << true;
        QTest::addRow("%s, Escape, no tray", state) << QString::fromLatin1(state) << true << false;
    }
}

void TestUpdateFlow::progressClosing()
{
    QFETCH(QString, state);
    QFETCH(bool, escape);
    QFETCH(bool, tray);
    const bool downloading = state == QLatin1String("downloading");
    offerPackage(state == QLatin1String("check failed") ? QStringLiteral("00000000000000000000000000000000")
                                                        : goodMd5());
    if (downloading) {
        // The transfer stays in the middle while the dialog is closed.
        FakeUpdateServer::Package pkg;
        pkg.bytes = bytes;
        pkg.pauseAt = 100 * 1024;
        pkg.pauseMs = 60000;
        server->setPackage(kPkg, pkg);
    }
    UpdateManager manager(mainWindow.get());
    manager.setTrayCheck([tray] { return tray; });
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    recordOpens(manager, false);
    UpdateProgressDialog *progress = manager.progressDialog();
    int rc = runUntilExit(
        [&] {
            QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")),
                              Qt::LeftButton);
        },
        [&] {
            if (downloading)
                return progress->barValue() > 0;
            if (state == QLatin1String("check failed"))
                return progress->labelText() == QLatin1String("Check File Failed ");
            return !opened.isEmpty();
        });
    QCOMPARE(rc, 99);
    QVERIFY(QTest::qWaitForWindowExposed(progress, 30000));
    QVERIFY(!mainWindow->isVisible());
    const QStringList before = QDir(downloads()).entryList(QDir::Files);
    QCOMPARE(before.size(), state == QLatin1String("check failed") ? 0 : 1);

    auto *box = progress->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    rc = runUntilExit(
        [&] {
            if (escape)
                QTest::keyClick(progress->focusWidget() ? progress->focusWidget() : progress, Qt::Key_Escape);
            else
                QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        },
        [] { return true; });
    QCOMPARE(rc, escape ? 99 : 0);
    QVERIFY(!progress->isVisible());
    QCOMPARE(mainWindow->isVisible(), escape && !tray);
    const QStringList after = QDir(downloads()).entryList(QDir::Files);
    if (downloading && !escape)
        QCOMPARE(after.size(), 0);  // Cancel dropped the part file
    else
        QCOMPARE(after, before);  // a hidden dialog leaves the download or the package as it was
}

QTEST_MAIN(TestUpdateFlow)
#include "tst_updateflow.moc"
