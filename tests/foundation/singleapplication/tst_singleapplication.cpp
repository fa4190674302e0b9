/*
 * Tests the single-instance guard at two levels. The first tests call its static functions
 * directly: key, check text, announcement format, parser, and the choice of a private folder with
 * the names derived from it. The others start real copies of a helper program, which reports on
 * standard output whether it became primary and what it received, and let them meet through the
 * guard's local socket. Some tests also write raw bytes to that socket, or change the environment
 * to move or block the guard's folder. Copies started with the same environment share one guard,
 * so a test must end its copies before the next one begins.
 */
#include "foundation/singleapplicationprivate.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected key, written out so that the tests do not rely on makeInstanceKey(). It fills bytes
// 0 to 43 of an announcement; the type is at 44, the id at 45 to 48, and the check starts at 49.
const char kKey[] = "u03UOFzlZpFxkil4Zd3d7aeGNmD6sNV5GktSk1vYWrE=";

// A copy of the helper program, with what it printed so far.
class Copy
{
public:
    // A prefix is a command that launches the helper, as setpriv does for another user: its first
    // entry becomes the program, and the helper's path goes after its remaining arguments. The
    // constructor does not wait for the start; waitPrimary() or waitForFinished() does.
    explicit Copy(const QStringList &prefix = {},
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        if (prefix.isEmpty()) {
            process.setProgram(QStringLiteral(SINGLEAPP_HELPER));
        } else {
            process.setProgram(prefix.first());
            process.setArguments(prefix.mid(1) << QStringLiteral(SINGLEAPP_HELPER));
        }
        process.setProcessEnvironment(env);
        // Warnings on standard error stay out of the lines that count() compares.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
    }
    // A failed check leaves the test early, so the copy is killed here; otherwise it would live on
    // as primary and the next test's copies would hand over to it.
    ~Copy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Reading empties the process's buffer, so the pieces are gathered in text and each call
    // returns everything printed so far. Standard output must be read through here, or count()
    // would miss lines.
    QString output()
    {
        text += QString::fromLatin1(process.readAllStandardOutput());
        return text;
    }
    // Compares whole lines: "message 3 68656c6c6f" counts only with the right id and the complete
    // text.
    int count(const QString &line) { return output().split(QLatin1Char('\n')).count(line); }
    // The helper prints "primary" after its guard has been constructed, so true means that the
    // copy runs its own instance. A copy that hands over ends without that line, which gives false
    // at once instead of after the 30 seconds.
    bool waitPrimary()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (count(QStringLiteral("primary")) == 1)
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            // Returns as soon as output arrives; the 200 ms limit lets the loop look at the
            // process state and the total time again.
            process.waitForReadyRead(200);
        }
        return false;
    }
    // Keeps collecting for the full time whatever arrives, so that a line too many has a chance to
    // show up before it is counted.
    void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            process.waitForReadyRead(50);
        output();
    }
    // Closing the helper's standard input makes its read return 0, upon which it leaves its event
    // loop. A crash, a non-zero exit code or more than 30 seconds counts as failure.
    bool quitNormally()
    {
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QProcess process;
    QString text;
};

// Worked out from this process's own environment, so it names the socket of copies started with
// that same environment, not of those given another TMPDIR or runtime folder. The name is a full
// path, which lets tests look for the socket file.
QString serverName()
{
    return SingleApplicationPrivate::serverNameFor(SingleApplicationPrivate::makeInstanceKey(),
                                                   platform::currentUserScope());
}

// Sends raw bytes to the primary the way another copy would.
bool sendRaw(const QByteArray &bytes)
{
    QLocalSocket s;
    s.connectToServer(serverName());
    if (!s.waitForConnected(5000))
        return false;
    s.write(bytes);
    s.flush();
    s.waitForBytesWritten(5000);
    s.disconnectFromServer();
    // The disconnect may already be complete, and waiting on an unconnected socket would only
    // produce a warning.
    if (s.state() != QLocalSocket::UnconnectedState)
        s.waitForDisconnected(2000);
    return true;
}

}  // namespace

// Qt Test runs the slots in the order declared here.
class TestSingleApplication : public QObject
{
    Q_OBJECT
private slots:
    void instanceKey();
    void checkText_data();
    void checkText();
    void announcementBytes();
    void parse_data();
    void parse();
    void parseEveryPrefix();
    void perUserNames_data();
    void perUserNames();
    void privateFolderRule_data();
    void privateFolderRule();
    void privateFolderOnDisk();
    void announcementInTwoPieces();
    void squattedFolderIsPassedOver();

    void secondStartHandsOver();
    void startAfterNormalExit();
    void startAfterKill();
    void rawAnnouncements_data();
    void rawAnnouncements();
    void garbageDoesNotHurtThePrimary();
    void otherUserIsNotLockedOut();
    void otherTemporaryFolderStillHandsOver();
    void noPrivateFolderRunsUnguarded();
};

void TestSingleApplication::instanceKey()
{
    // Base64 of SHA-256("SingleApplication" "Tamrik quorix client"), '/' made '_', by hand.
    QCOMPARE(SingleApplicationPrivate::makeInstanceKey(), QString::fromLatin1(kKey));
    // A SHA-256 value has 32 bytes, which Base64 turns into 44 characters with padding. The
    // announcement tests cut at this length.
    QCOMPARE(SingleApplicationPrivate::makeInstanceKey().size(), 44);
}

// The rows show the encoding: the sum is written in base 256, high digit first and without a
// leading zero. A digit below 10 becomes its decimal character, a larger one has 87 added and is
// kept to 8 bits. For 0x08d3, 8 gives 0x38, and 211 + 87 = 298 wraps to 42, or 0x2a.
void TestSingleApplication::checkText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("check");
    // CRC-16/X-25 values worked out by hand for these inputs.
    QTest::newRow("empty: sum 0 is the single digit 0") << QByteArray() << QByteArray("0");
    QTest::newRow("sum 1: one digit below 10") << QByteArray("31005") << QByteArray("1");
    QTest::newRow("sum 0x82: one digit of 10 or more") << QByteArray("84") << QByteArray("\xd9");
    QTest::newRow("sum 0x08d3: high digit below 10") << QByteArray("95") << QByteArray("\x38\x2a");
    QTest::newRow("sum 0xc864: digit 200 wraps to 0x1f") << QByteArray("143") << QByteArray("\x1f\xbb");
    QTest::newRow("standard check string 0x906e") << QByteArray("123456789") << QByteArray("\xe7\xc5");
}

void TestSingleApplication::checkText()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, check);
    QCOMPARE(SingleApplicationPrivate::checkText(data), check);
}

void TestSingleApplication::announcementBytes()
{
    // The length 5 is given because the id is four zero bytes; without it the literal would end
    // after the N.
    const QByteArray expected = QByteArray(kKey) + QByteArray("N\0\0\0\0", 5) + QByteArray("\xb4\xb6");
    QCOMPARE(SingleApplicationPrivate::buildAnnouncement(QString::fromLatin1(kKey), 'N', 0), expected);

    const QByteArray r = SingleApplicationPrivate::buildAnnouncement(QString::fromLatin1(kKey), 'R', 0x01020304);
    // The id is stored with its lowest byte first, on any machine.
    QCOMPARE(r.mid(44, 5), QByteArray("R\x04\x03\x02\x01"));
    // The check covers key, type and id, 49 bytes together, and nothing follows it. It has one or
    // two bytes depending on the sum, so the total length is not fixed.
    QCOMPARE(r.mid(49), SingleApplicationPrivate::checkText(r.left(49)));
}

void TestSingleApplication::parse_data()
{
    const QString key = QString::fromLatin1(kKey);
    const QByteArray n = SingleApplicationPrivate::buildAnnouncement(key, 'N', 0);
    const QByteArray r = SingleApplicationPrivate::buildAnnouncement(key, 'R', 7);
    QByteArray wrongCheck = n;
    // Flipping one bit of the last byte keeps the length right, so the announcement is complete
    // and fails on its check alone.
    wrongCheck[wrongCheck.size() - 1] = static_cast<char>(wrongCheck.at(wrongCheck.size() - 1) ^ 1);
    QByteArray wrongKey = n;
    wrongKey[3] = 'z';
    QByteArray badType = n.left(44) + 'X' + QByteArray(4, '\0');
    // The check is computed afresh for the altered bytes, so that the unknown type is the sole
    // reason for refusal.
    badType += SingleApplicationPrivate::checkText(badType);

    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<char>("type");
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("length");
    QTest::newRow("new copy") << n << int(SingleApplicationPrivate::ParseResult::Valid) << 'N' << 0u << int(n.size());
    // The reported length leaves out "hello"; it tells the reader where the message begins.
    QTest::newRow("message follows") << r + "hello" << int(SingleApplicationPrivate::ParseResult::Valid) << 'R' << 7u
                                     << int(r.size());
    QTest::newRow("wrong check") << wrongCheck << int(SingleApplicationPrivate::ParseResult::Invalid) << '\0' << 0u
                                 << 0;
    QTest::newRow("wrong key") << wrongKey << int(SingleApplicationPrivate::ParseResult::Invalid) << '\0' << 0u << 0;
    QTest::newRow("unknown type") << badType << int(SingleApplicationPrivate::ParseResult::Invalid) << '\0' << 0u << 0;
    QTest::newRow("nothing") << QByteArray() << int(SingleApplicationPrivate::ParseResult::Incomplete) << '\0' << 0u
                             << 0;
}

// The three results are compared for a valid announcement only; what they hold after a refusal is
// not laid down here.
void TestSingleApplication::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QFETCH(char, type);
    QFETCH(uint, id);
    QFETCH(int, length);
    char gotType = 0;
    quint32 gotId = 0;
    int gotLength = 0;
    QCOMPARE(
        int(SingleApplicationPrivate::parseAnnouncement(data, QString::fromLatin1(kKey), &gotType, &gotId, &gotLength)),
        result);
    if (result == int(SingleApplicationPrivate::ParseResult::Valid)) {
        QCOMPARE(gotType, type);
        QCOMPARE(gotId, id);
        QCOMPARE(gotLength, length);
    }
}

// The cuts run from no byte at all to one byte short. A reader may thus keep waiting for more data
// after any cut, and a check of two bytes must not pass on its first one. Null result pointers are
// allowed in these calls.
void TestSingleApplication::parseEveryPrefix()
{
    // An announcement cut anywhere is incomplete, never valid or invalid.
    const QByteArray r = SingleApplicationPrivate::buildAnnouncement(QString::fromLatin1(kKey), 'S', 0xffffffffu);
    for (int i = 0; i < r.size(); ++i) {
        QCOMPARE(int(SingleApplicationPrivate::parseAnnouncement(r.left(i), QString::fromLatin1(kKey), nullptr, nullptr,
                                                                 nullptr)),
                 int(SingleApplicationPrivate::ParseResult::Incomplete));
    }
}

void TestSingleApplication::perUserNames_data()
{
    QTest::addColumn<QString>("privateDir");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("block");
    const QString key = QString::fromLatin1(kKey);
    QTest::newRow("runtime folder") << "/run/user/1000"
                                    << "/run/user/1000/" + key << "/run/user/1000/" + key + ".block";
    QTest::newRow("own folder in tmp") << "/tmp/norvalt-1001"
                                       << "/tmp/norvalt-1001/" + key << "/tmp/norvalt-1001/" + key + ".block";
    // A socket path on Linux has room for 108 bytes. This folder has 71 characters: with a slash
    // and the key that makes 116, too long, while "/single-instance" brings it to 87.
    const QString deep = "/" + QString(70, QLatin1Char('r'));
    QTest::newRow("too deep for the key: a short name")
        << deep << deep + "/single-instance" << deep + "/" + key + ".block";
    // With 101 characters even the short name makes 117, so there is no server name. The block's
    // name is not a socket path and keeps the full key.
    const QString deeper = "/" + QString(100, QLatin1Char('r'));
    QTest::newRow("too deep for any socket") << deeper << "" << deeper + "/" + key + ".block";
    QTest::newRow("no private folder") << ""
                                       << ""
                                       << "";
}

void TestSingleApplication::perUserNames()
{
    QFETCH(QString, privateDir);
    QFETCH(QString, server);
    QFETCH(QString, block);
    // The runtime folder, temporary folder and uid differ from those in the rows, which shows that
    // both names come from privateDir alone. With that empty, both stay empty although a runtime
    // folder is set.
    platform::UserScope scope;
    scope.runtimeDir = QStringLiteral("/run/user/5");
    scope.tempDir = QStringLiteral("/tmp");
    scope.uid = 5;
    scope.privateDir = privateDir;
    const QString key = QString::fromLatin1(kKey);
    QCOMPARE(SingleApplicationPrivate::serverNameFor(key, scope), server);
    QCOMPARE(SingleApplicationPrivate::blockKeyFor(key, scope), block);
}

// The rule is asked on behalf of uid 1000. Apart from the missing folder, each refused row breaks
// it in its own way: owner, access for others, kind of entry, or no right to enter.
void TestSingleApplication::privateFolderRule_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("isPrivate");
    QTest::newRow("own, 0700") << true << true << false << 1000u << 0700u << true;
    QTest::newRow("missing") << false << false << false << 0u << 0u << false;
    QTest::newRow("another user's") << true << true << false << 65534u << 0700u << false;
    QTest::newRow("own, group may enter") << true << true << false << 1000u << 0750u << false;
    QTest::newRow("own, anyone may write") << true << true << false << 1000u << 0777u << false;
    QTest::newRow("own, sticky world-writable") << true << true << false << 1000u << 01777u << false;
    // Describes the link itself, not its target: a link is refused even when the user owns it.
    QTest::newRow("a link") << true << false << true << 1000u << 0777u << false;
    QTest::newRow("a file") << true << false << false << 1000u << 0600u << false;
    // Without the execute bit the owner cannot reach anything inside the folder, so a socket there
    // would be of no use.
    QTest::newRow("own, not enterable") << true << true << false << 1000u << 0600u << false;
}

void TestSingleApplication::privateFolderRule()
{
    QFETCH(bool, exists);
    QFETCH(bool, isDir);
    QFETCH(bool, isLink);
    QFETCH(uint, owner);
    QFETCH(uint, mode);
    QFETCH(bool, isPrivate);
    platform::FolderState st;
    st.exists = exists;
    st.isDir = isDir;
    st.isLink = isLink;
    st.owner = owner;
    st.mode = mode;
    QCOMPARE(platform::isPrivateFolder(st, 1000), isPrivate);
}

// The folder is chosen on disk: a runtime folder open to others, a folder of our name that is
// another user's or a link, are all passed over; a missing one of our name is made 0700.
void TestSingleApplication::privateFolderOnDisk()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const unsigned uid = ::getuid();
    const QString open = base.path() + "/open-runtime";
    QVERIFY(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString tmp = base.path() + "/tmp";
    const QString cache = base.path() + "/cache";
    QVERIFY(QDir().mkpath(tmp));
    const QString target = base.path() + "/elsewhere";
    QVERIFY(QDir().mkpath(target));
    ::chmod(QFile::encodeName(target).constData(), 0700);
    const QString own = QStringLiteral("norvalt-%1").arg(uid);
    // The target is the user's own folder with mode 0700, so it would qualify if the link were
    // followed; being passed over is due to the link alone.
    QVERIFY(QFile::link(target, tmp + "/" + own));

    const QStringList candidates = platform::privateFolderCandidates(open, tmp, cache, uid);
    // The order is the order of preference: the runtime folder as it is, then a folder named after
    // the uid in the temporary and in the cache folder.
    QCOMPARE(candidates, QStringList({open, tmp + "/" + own, cache + "/" + own}));
    const QString chosen = platform::privateFolder(candidates, uid);
    // The cache folder itself has not been made either, so its creation along the way is tested
    // too.
    QCOMPARE(chosen, cache + "/" + own);
    // The mask is hexadecimal, as Qt's permission flags are: 0x70 is the group and 0x07 everyone
    // else.
    QCOMPARE(QFileInfo(chosen).permissions() & 0x0077, QFileDevice::Permissions());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(chosen).constData(), &st), 0);
    // Looks at the whole mode, including the set-id and sticky bits, which Qt's flags do not show.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    // A private runtime folder wins.
    ::chmod(QFile::encodeName(open).constData(), 0700);
    QCOMPARE(platform::privateFolder(candidates, uid), open);
}

// The basic case: the second copy ends with code 0 before it prints "primary", and the first
// reports one start.
void TestSingleApplication::secondStartHandsOver()
{
    Copy first;
    QVERIFY(first.waitPrimary());
    QVERIFY(QFileInfo::exists(serverName()));

    Copy second;
    QVERIFY(second.process.waitForFinished(30000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(second.count(QStringLiteral("primary")), 0);

    QTRY_COMPARE_WITH_TIMEOUT(first.count(QStringLiteral("started")), 1, 20000);
    // The comparison above is content as soon as it sees one line; the extra 300 ms would reveal a
    // second announcement for the same start.
    first.pump(300);
    QCOMPARE(first.count(QStringLiteral("started")), 1);
    QVERIFY(!first.output().contains(QLatin1String("problem")));
    QVERIFY(first.quitNormally());
}

// The inner block ends the first copy completely, so the next one must find the guard free and
// become primary itself.
void TestSingleApplication::startAfterNormalExit()
{
    {
        Copy first;
        QVERIFY(first.waitPrimary());
        QVERIFY(first.quitNormally());
    }
    Copy next;
    QVERIFY(next.waitPrimary());
    QVERIFY(next.quitNormally());
}

void TestSingleApplication::startAfterKill()
{
    {
        Copy first;
        QVERIFY(first.waitPrimary());
        first.process.kill();  // SIGKILL: block and socket file stay behind
        QVERIFY(first.process.waitForFinished(10000));
    }
    // Proves that the socket file outlived its process, so the next copy really has to take over
    // from a dead primary.
    QVERIFY(QFileInfo::exists(serverName()));

    Copy next;
    QVERIFY2(next.waitPrimary(), qPrintable(next.output()));

    // And it is a working primary: a further copy hands over to it.
    Copy another;
    QVERIFY(another.process.waitForFinished(30000));
    QCOMPARE(another.process.exitCode(), 0);
    QCOMPARE(another.count(QStringLiteral("primary")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(next.count(QStringLiteral("started")), 1, 20000);
    QVERIFY(next.quitNormally());
}

// The started column counts what the row's own bytes cause, without the closing announcement that
// the test sends afterwards. Of the types used, N is reported as a start, while R and S are not.
void TestSingleApplication::rawAnnouncements_data()
{
    const QString key = QString::fromLatin1(kKey);
    const QByteArray n = SingleApplicationPrivate::buildAnnouncement(key, 'N', 0);
    QByteArray wrongCheck = n;
    wrongCheck[wrongCheck.size() - 1] = static_cast<char>(wrongCheck.at(wrongCheck.size() - 1) ^ 1);

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("started");
    QTest::addColumn<QString>("message");
    QTest::newRow("new copy") << n << 1 << "";
    // The bytes behind the announcement reach the program as a message with the announcement's id;
    // the helper prints them in hexadecimal, here 68656c6c6f.
    QTest::newRow("reconnect with a message") << SingleApplicationPrivate::buildAnnouncement(key, 'R', 3) + "hello" << 0
                                              << "message 3 " + QString::fromLatin1(QByteArray("hello").toHex());
    QTest::newRow("secondary without notification")
        << SingleApplicationPrivate::buildAnnouncement(key, 'S', 2) << 0 << "";
    QTest::newRow("wrong check") << wrongCheck << 0 << "";
    // Forty bytes end inside the 44-byte key, and the connection closes without the rest.
    QTest::newRow("cut short") << n.left(40) << 0 << "";
}

void TestSingleApplication::rawAnnouncements()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, started);
    QFETCH(QString, message);
    Copy primary;
    QVERIFY(primary.waitPrimary());
    QVERIFY(sendRaw(bytes));
    // A valid announcement afterwards marks the end of what the first one caused.
    QVERIFY(sendRaw(SingleApplicationPrivate::buildAnnouncement(QString::fromLatin1(kKey), 'N', 0)));
    // The closing announcement adds one: the "new copy" row expects 2, the others 1.
    QTRY_COMPARE_WITH_TIMEOUT(primary.count(QStringLiteral("started")), started + 1, 20000);
    if (!message.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(primary.count(message), 1, 20000);
    else
        QVERIFY2(!primary.output().contains(QLatin1String("message")), qPrintable(primary.output()));
    QVERIFY(primary.quitNormally());
}

// Sends 60 broken inputs, each on its own connection, and then a valid one. A final count of
// exactly one start shows that none of the 60 was accepted and that the primary still answers.
void TestSingleApplication::garbageDoesNotHurtThePrimary()
{
    Copy primary;
    QVERIFY(primary.waitPrimary());
    const QByteArray valid = SingleApplicationPrivate::buildAnnouncement(QString::fromLatin1(kKey), 'N', 0);
    QRandomGenerator rng(424242);
    for (int i = 0; i < 60; ++i) {
        QByteArray bytes;
        if (i % 2) {
            // A valid announcement with one byte flipped and perhaps cut.
            bytes = valid;
            const int at = static_cast<int>(rng.bounded(bytes.size()));
            // The value is XORed with 1 to 255, never 0, so the byte is sure to change. A CRC-16
            // detects any change confined to one byte, so even the uncut result stays invalid.
            bytes[at] = static_cast<char>(bytes.at(at) ^ (1 + rng.bounded(255)));
            // The new length runs from 0 to the full size, so some inputs are left uncut.
            bytes.truncate(static_cast<int>(rng.bounded(bytes.size() + 1)));
        } else {
            bytes.resize(static_cast<int>(rng.bounded(200)));
            for (int j = 0; j < bytes.size(); ++j)
                bytes[j] = static_cast<char>(rng.bounded(256));
        }
        QVERIFY(sendRaw(bytes));
    }
    QVERIFY(sendRaw(valid));
    QTRY_COMPARE_WITH_TIMEOUT(primary.count(QStringLiteral("started")), 1, 30000);
    QCOMPARE(primary.process.state(), QProcess::Running);
    QVERIFY(primary.quitNormally());
}

// Each user's guard lies in a folder named after the uid, so root's primary must not keep uid
// 65534 from starting one of its own, even though both copies get the same environment.
void TestSingleApplication::otherUserIsNotLockedOut()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start a copy as another user");
    // Two users who share one temporary folder and have no runtime folder.
    QTemporaryDir shared(QStringLiteral("/tmp/nv-users-XXXXXX"));
    QVERIFY(shared.isValid());
    // Qt's flags have no sticky bit, which is why chmod sets the final mode 01777, as on a usual
    // /tmp.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther));
    ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), shared.path());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The second user would otherwise inherit root's home folder.
    env.insert(QStringLiteral("HOME"), shared.path());

    Copy root({}, env);
    QVERIFY(root.waitPrimary());
    // setpriv changes user, group and supplementary groups and then turns into the helper, so the
    // Copy object's pipes and kill() reach the helper directly.
    const QStringList asNobody = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    Copy nobody(asNobody, env);
    QVERIFY2(nobody.waitPrimary(),
             qPrintable(nobody.output() + QString::fromLocal8Bit(nobody.process.readAllStandardError())));

    // Each user's second copy still hands over to that user's primary.
    Copy rootAgain({}, env);
    QVERIFY(rootAgain.process.waitForFinished(30000));
    QCOMPARE(rootAgain.process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(root.count(QStringLiteral("started")), 1, 20000);
    // The start was announced to root's primary, and the other user's primary heard nothing of it.
    QCOMPARE(nobody.count(QStringLiteral("started")), 0);

    QVERIFY2(nobody.quitNormally(),
             qPrintable(QString::fromLocal8Bit(nobody.process.readAllStandardError()).right(2000)));
    QVERIFY(root.quitNormally());
}

// A valid announcement that arrives in two pieces still counts.
void TestSingleApplication::announcementInTwoPieces()
{
    Copy primary;
    QVERIFY(primary.waitPrimary());
    const QByteArray valid = SingleApplicationPrivate::buildAnnouncement(QString::fromLatin1(kKey), 'N', 0);
    QLocalSocket s;
    s.connectToServer(serverName());
    QVERIFY(s.waitForConnected(5000));
    // The first 20 bytes are only part of the key, so the primary cannot yet tell whether the
    // announcement is valid.
    s.write(valid.left(20));
    s.flush();
    s.waitForBytesWritten(5000);
    // Gives the primary time to read the first piece by itself; sent back to back, the two could
    // arrive as one.
    QTest::qWait(30);
    s.write(valid.mid(20));
    s.flush();
    s.waitForBytesWritten(5000);
    QTRY_COMPARE_WITH_TIMEOUT(primary.count(QStringLiteral("started")), 1, 20000);
    // The connection stays open until the start has been counted, so the result does not depend on
    // how a close is handled.
    s.disconnectFromServer();
    QVERIFY(primary.quitNormally());
}

// Without a runtime folder, another user who made the folder of our name in the shared temporary
// folder first (and listens there) gets nothing: our copies keep their guard elsewhere and still
// hand over to each other.
void TestSingleApplication::squattedFolderIsPassedOver()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    QTemporaryDir shared(QStringLiteral("/tmp/nv-squat-XXXXXX"));
    QVERIFY(shared.isValid());
    ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    // The very name the guard would use in this temporary folder. Giving it to uid 65534 is what
    // needs root.
    const QString squat = shared.path() + QStringLiteral("/norvalt-%1").arg(::getuid());
    QVERIFY(QDir().mkpath(squat));
    ::chmod(QFile::encodeName(squat).constData(), 0777);
    QVERIFY(::chown(QFile::encodeName(squat).constData(), 65534, 65534) == 0);
    QLocalServer trap;
    // Listens under the socket name that copies using this folder would try, so a copy that
    // trusted it would connect here.
    QVERIFY(trap.listen(squat + QLatin1Char('/') + QString::fromLatin1(kKey)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), shared.path());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The cache folder is the last candidate and now the one place left for the guard.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());

    Copy first({}, env);
    QVERIFY2(first.waitPrimary(), qPrintable(first.output()));
    Copy second({}, env);
    QVERIFY(second.process.waitForFinished(30000));
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(second.count(QStringLiteral("primary")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.count(QStringLiteral("started")), 1, 20000);
    QVERIFY(!trap.hasPendingConnections());
    // The guard (its socket and block) is in the user's own folder under the cache folder.
    const QDir own(cache.path() + QStringLiteral("/norvalt-%1").arg(::getuid()));
    // A socket counts as a system entry for QDir and would be missing from a list of plain files.
    QVERIFY2(own.entryList(QDir::System | QDir::Files).size() >= 2,
             qPrintable(own.entryList(QDir::System | QDir::Files).join(',')));
    QVERIFY(first.quitNormally());
}

// The two environments differ in TMPDIR alone. The result depends on a private runtime folder
// being present, since that candidate comes before the temporary one.
void TestSingleApplication::otherTemporaryFolderStillHandsOver()
{
    // The same user, started once with another TMPDIR: the guard lives in the runtime folder,
    // which is the same, and the running primary keeps it.
    QTemporaryDir otherTemp;
    QVERIFY(otherTemp.isValid());
    Copy first;
    QVERIFY(first.waitPrimary());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), otherTemp.path());
    Copy second({}, env);
    QVERIFY(second.process.waitForFinished(30000));
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(second.count(QStringLiteral("primary")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.count(QStringLiteral("started")), 1, 20000);
    QVERIFY(first.quitNormally());
}

// Where no folder of the user's own can be had, every copy runs, unguarded, and hands the reason
// to the program for its log (the log is set up after the guard).
void TestSingleApplication::noPrivateFolderRunsUnguarded()
{
    QTemporaryDir temp;
    QTemporaryDir cache;
    QVERIFY(temp.isValid() && cache.isValid());
    // A file where the folder of our name would be, in both places.
    const QString own = QStringLiteral("/norvalt-%1").arg(::getuid());
    // With the runtime folder unset, these are the remaining candidates. A file can neither serve
    // as the folder nor be replaced by making one, so no candidate is left.
    for (const QString &path : {temp.path() + own, cache.path() + own}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());

    // The whole line as the helper prints it, its own "problem " in front, because count()
    // compares complete lines.
    const QString problem =
        QStringLiteral("problem SingleApplication: no private folder for the single-instance guard");
    Copy first({}, env);
    QVERIFY2(first.waitPrimary(), qPrintable(first.output()));
    Copy second({}, env);
    // The first copy is still running, yet the second becomes primary too: without a guard nothing
    // links them.
    QVERIFY2(second.waitPrimary(), qPrintable(second.output()));
    QCOMPARE(first.count(problem), 1);
    QCOMPARE(second.count(problem), 1);
    QVERIFY(second.quitNormally());
    QVERIFY(first.quitNormally());
    // Counted after the first copy has ended, when no further line can come: the second never
    // announced itself.
    QCOMPARE(first.count(QStringLiteral("started")), 0);
}

// The test itself needs an event loop for its processes and sockets but no display, so a core
// application is enough.
QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
