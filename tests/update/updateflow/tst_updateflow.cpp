// From the offer to the hand-over: Upgrade, download with progress, digest check, the desktop's
// opener (a stand-in that records its calls) and the end of the program; and the ways it fails.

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
    void cancelDuringDownload();
    void offerDeclined_data();
    void offerDeclined();

private:
    void offerPackage(const QString &md5);
    void acceptOffer(UpdateManager &manager);
    std::unique_ptr<FakeUpdateServer> server;
    std::unique_ptr<QWidget> mainWindow;
    LogCapture *log = nullptr;
    QTranslator translator;
    QByteArray bytes;
    QStringList opened;
};

void TestUpdateFlow::initTestCase()
{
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

void TestUpdateFlow::acceptOffer(UpdateManager &manager)
{
    manager.setOpener([this](const QString &path) {
        opened << path;
        return true;
    });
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

void TestUpdateFlow::badDigestNeverOpens()
{
    offerPackage(QStringLiteral("00000000000000000000000000000000"));
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    int rc = runUntilExit(
        [&] {
            QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")),
                              Qt::LeftButton);
        },
        [&] { return manager.progressDialog()->labelText() == QLatin1String("Check File Failed "); });
    QCOMPARE(rc, 99);
    QVERIFY(opened.isEmpty());
    QVERIFY(messagesOf(log->take()).contains("MD5 check failed"));
    // Nothing that failed the check stays in the Downloads folder.
    QCOMPARE(QDir(downloads()).entryList(QDir::Files).size(), 0);

    // Cancel now leads back to the main window, the program goes on.
    auto *box = manager.progressDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    rc = runUntilExit([&] { QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton); },
                      [&] { return mainWindow->isVisible(); });
    QCOMPARE(rc, 99);
    QVERIFY(mainWindow->isVisible());
    QVERIFY(!manager.progressDialog()->isVisible());
    QVERIFY(opened.isEmpty());
}

void TestUpdateFlow::openerFailsKeepsRunning()
{
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    offerPackage(md5);
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    manager.setOpener([this](const QString &path) {
        opened << path;
        return false;
    });
    const int rc = runUntilExit(
        [&] {
            QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")),
                              Qt::LeftButton);
        },
        [&] { return !opened.isEmpty(); });
    QCOMPARE(rc, 99);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(manager.progressDialog()->labelText(), QStringLiteral("Could not open the installer"));
    QVERIFY(QFile::exists(opened.at(0)));  // verified: left for the user
}

void TestUpdateFlow::cancelDuringDownload()
{
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    FakeUpdateServer::Package pkg;
    pkg.bytes = bytes;
    pkg.pauseAt = 100 * 1024;
    pkg.pauseMs = 10000;
    offerPackage(md5);
    server->setPackage(kPkg, pkg);
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(manager.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(manager.progressDialog()->barValue() > 0, 30000);
    const QStringList parts = QDir(downloads()).entryList({QStringLiteral("*.part")}, QDir::Files);
    QCOMPARE(parts.size(), 1);
    auto *box = manager.progressDialog()->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    const int rc = runUntilExit([&] { QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton); });
    QCOMPARE(rc, 0);
    QCOMPARE(QDir(downloads()).entryList(QDir::Files).size(), 0);
    QVERIFY(opened.isEmpty());
}

void TestUpdateFlow::offerDeclined_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close button") << 2;
}

void TestUpdateFlow::offerDeclined()
{
    // Every way of declining the offer brings the main window back; the program goes on.
    QFETCH(int, how);
    offerPackage(QStringLiteral("00000000000000000000000000000000"));
    UpdateManager manager(mainWindow.get());
    acceptOffer(manager);
    if (QTest::currentTestFailed())
        return;
    UpdateMessageDialog *offer = manager.messageDialog();
    QVERIFY(QTest::qWaitForWindowExposed(offer, 30000));
    const int rc = runUntilExit(
        [&] {
            if (how == 0)
                QTest::mouseClick(offer->findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
            else if (how == 1)
                QTest::keyClick(offer, Qt::Key_Escape);
            else
                offer->close();
        },
        [&] { return mainWindow->isVisible(); });
    QCOMPARE(rc, 99);
    QVERIFY(!offer->isVisible());
    QVERIFY(!manager.progressDialog()->isVisible());
    QVERIFY(server->requestsFor("HEAD", kPkg.toUtf8()).isEmpty());
}

QTEST_MAIN(TestUpdateFlow)
#include "tst_updateflow.moc"
