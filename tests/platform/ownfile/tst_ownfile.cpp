// What a file read by its name must be before it is read: this user's regular file that nobody
// else may write, opened without following a link and without waiting. Each kind of thing that
// can stand at the name, made for real in a folder of the test's own.

#include "platform/ownfile.h"
#include "tests/support/filekinds.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(platform::OwnFile)
Q_DECLARE_METATYPE(FileKind)

namespace {
const QByteArray kText = "[Video]\nfps=30\n";
constexpr qint64 kMax = 4096;
}  // namespace

class TestOwnFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void judge_data();
    void judge();
    void read_data();
    void read();
    void keepPrivate_data();
    void keepPrivate();
    void keepPrivateLeavesALinksTarget();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;  // Quorix.ini in a new folder for each case
};

void TestOwnFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("Quorix.ini"));
}

void TestOwnFile::judge_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<platform::OwnFile>("state");
    const uint me = 1000;
    QTest::newRow("regular, 0644") << uint(S_IFREG | 0644) << me << platform::OwnFile::Usable;
    QTest::newRow("regular, 0400") << uint(S_IFREG | 0400) << me << platform::OwnFile::Usable;
    QTest::newRow("group may write") << uint(S_IFREG | 0664) << me << platform::OwnFile::WritableByOthers;
    QTest::newRow("others may write") << uint(S_IFREG | 0646) << me << platform::OwnFile::WritableByOthers;
    QTest::newRow("another user's") << uint(S_IFREG | 0644) << me + 1 << platform::OwnFile::OtherOwner;
    QTest::newRow("root's, for a user") << uint(S_IFREG | 0600) << 0u << platform::OwnFile::OtherOwner;
    QTest::newRow("FIFO") << uint(S_IFIFO | 0600) << me << platform::OwnFile::NotRegular;
    QTest::newRow("socket") << uint(S_IFSOCK | 0600) << me << platform::OwnFile::NotRegular;
    QTest::newRow("character device") << uint(S_IFCHR | 0600) << me << platform::OwnFile::NotRegular;
    QTest::newRow("folder") << uint(S_IFDIR | 0700) << me << platform::OwnFile::NotRegular;
    QTest::newRow("link") << uint(S_IFLNK | 0777) << me << platform::OwnFile::Link;
}

void TestOwnFile::judge()
{
    QFETCH(uint, mode);
    QFETCH(uint, owner);
    QTEST(platform::judgeOwnFile(mode, owner, 1000), "state");
}

void TestOwnFile::read_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<platform::OwnFile>("state");
    QTest::newRow("regular own file") << FileKind::Regular << kText << platform::OwnFile::Usable;
    QTest::newRow("readable by its owner only") << FileKind::OwnerOnly << kText << platform::OwnFile::Usable;
    QTest::newRow("empty") << FileKind::Regular << QByteArray() << platform::OwnFile::Usable;
    QTest::newRow("as large as asked for") << FileKind::Regular << QByteArray(kMax, 'x') << platform::OwnFile::Usable;
    QTest::newRow("larger") << FileKind::Regular << QByteArray(kMax + 1, 'x') << platform::OwnFile::Unreadable;
    QTest::newRow("FIFO") << FileKind::Fifo << kText << platform::OwnFile::NotRegular;
    QTest::newRow("symlink to an own file") << FileKind::Symlink << kText << platform::OwnFile::Link;
    QTest::newRow("other owner") << FileKind::OtherOwner << kText << platform::OwnFile::OtherOwner;
    QTest::newRow("group-writable") << FileKind::GroupWritable << kText << platform::OwnFile::WritableByOthers;
    QTest::newRow("world-writable") << FileKind::WorldWritable << kText << platform::OwnFile::WritableByOthers;
    QTest::newRow("directory") << FileKind::Directory << kText << platform::OwnFile::NotRegular;
    QTest::newRow("missing") << FileKind::Missing << kText << platform::OwnFile::Missing;
}

// Each case returns at once (a FIFO without a writer would hold a plain open for ever) and reads
// only a usable file.
void TestOwnFile::read()
{
    QFETCH(FileKind, kind);
    QFETCH(QByteArray, text);
    QFETCH(platform::OwnFile, state);
    if (!canMakeFileKind(kind))
        QSKIP("needs root to give the file away");
    QVERIFY(makeFileKind(m_path, kind, text));
    const platform::OwnFileContent got = platform::readOwnFile(m_path, kMax);
    QCOMPARE(got.state, state);
    QCOMPARE(got.bytes, state == platform::OwnFile::Usable ? text : QByteArray());
}

void TestOwnFile::keepPrivate_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<uint>("modeAfter");  // of what the name leads to; 0: nothing to look at
    QTest::newRow("group-writable: made private") << FileKind::GroupWritable << true << 0644u;
    QTest::newRow("world-writable: made private") << FileKind::WorldWritable << true << 0644u;
    QTest::newRow("already private") << FileKind::OwnerOnly << true << 0600u;
    QTest::newRow("another user's: left alone") << FileKind::OtherOwner << false << 0644u;
    QTest::newRow("FIFO: left alone") << FileKind::Fifo << false << 0600u;
    QTest::newRow("missing") << FileKind::Missing << false << 0u;
}

void TestOwnFile::keepPrivate()
{
    QFETCH(FileKind, kind);
    QFETCH(bool, usable);
    QFETCH(uint, modeAfter);
    if (!canMakeFileKind(kind))
        QSKIP("needs root to give the file away");
    QVERIFY(makeFileKind(m_path, kind, kText));
    QCOMPARE(platform::keepOwnFilePrivate(m_path), usable);
    if (modeAfter) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        QCOMPARE(uint(st.st_mode & 07777), modeAfter);
    }
}

// A link is never followed, also not to change its target.
void TestOwnFile::keepPrivateLeavesALinksTarget()
{
    QVERIFY(makeFileKind(m_path, FileKind::Symlink, kText));
    const QByteArray target = QFile::encodeName(m_path + QStringLiteral(".target"));
    QCOMPARE(::chmod(target.constData(), 0664), 0);
    QVERIFY(!platform::keepOwnFilePrivate(m_path));
    struct stat st;
    QCOMPARE(::stat(target.constData(), &st), 0);
    QCOMPARE(uint(st.st_mode & 07777), 0664u);
}

QTEST_GUILESS_MAIN(TestOwnFile)
#include "tst_ownfile.moc"
