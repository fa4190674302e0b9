// What a file read by its name must be before it is read: this user's regular file that others
// may not write (its group only where that is the user's private group), reached by its name or
// through this user's own link, opened without waiting. The rule as a table over what the system
// says; each kind of thing that can stand at the name made for real in a folder of the test's own.

#include "platform/ownfile.h"
#include "tests/support/filekinds.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Both enums travel through QVariant in the test tables, which needs them declared as metatypes.
Q_DECLARE_METATYPE(platform::OwnFile)
Q_DECLARE_METATYPE(FileKind)

namespace {
const QByteArray kText = "[Video]\nfps=30\n";
// The size limit handed to readOwnFile, itself still allowed: 4096 bytes are read, 4097 make the
// file Unreadable.
constexpr qint64 kMax = 4096;

// Whether making `kind` leaves a FIFO where a reader could wait.
bool holdsFifo(FileKind kind)
{
    return kind == FileKind::Fifo || kind == FileKind::LinkToFifo;
}
}  // namespace

// judge checks the rule on made-up facts and touches no file, so it can cover owners and devices
// that an ordinary user could not create. The other tests make the real thing at m_path and call
// the functions that work on names.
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
    void renameWithoutReplacing();

private:
    // Owns the folder of the current case; replacing or destroying it deletes the folder with all
    // that the case left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;  // Quorix.ini in a new folder for each case
};

// Qt Test calls this before each test function and again before each data row, so no row meets a
// file left by another.
void TestOwnFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("Quorix.ini"));
}

void TestOwnFile::judge_data()
{
    // Where this is false, judge passes no link facts at all, and the linkOwner of 0 in those rows
    // has no effect.
    QTest::addColumn<bool>("linked");  // a link at the name, leading to the file
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<bool>("privateGroup");  // the reader has one: group 1000
    QTest::addColumn<platform::OwnFile>("state");
    using S = platform::OwnFile;
    // The reader is user 1000. Group 1000 is the reader's private group only in rows where
    // privateGroup is true; group 100 never is.
    const uint me = 1000, mine = 1000, shared = 100, other = 1001;
    const uint reg = S_IFREG;
    QTest::newRow("regular, 0644") << false << 0u << (reg | 0644) << me << mine << true << S::Usable;
    // With no write bit for group or others, it does not matter that the reader has no private
    // group.
    QTest::newRow("regular, 0400") << false << 0u << (reg | 0400) << me << mine << false << S::Usable;
    QTest::newRow("FIFO") << false << 0u << uint(S_IFIFO | 0600) << me << mine << true << S::NotRegular;
    QTest::newRow("socket") << false << 0u << uint(S_IFSOCK | 0600) << me << mine << true << S::NotRegular;
    QTest::newRow("character device") << false << 0u << uint(S_IFCHR | 0666) << me << mine << true << S::NotRegular;
    QTest::newRow("folder") << false << 0u << uint(S_IFDIR | 0700) << me << mine << true << S::NotRegular;
    // Here the facts of the file itself are those of a link, which is what a look at the name
    // without following it would give. The answer is Link even though the reader owns it.
    QTest::newRow("link not followed") << false << 0u << uint(S_IFLNK | 0777) << me << mine << true << S::Link;
    QTest::newRow("own link to own file") << true << me << (reg | 0644) << me << mine << true << S::Usable;
    QTest::newRow("own link to another's file")
        << true << me << (reg | 0644) << other << other << true << S::OtherOwner;
    // The owner of the link counts apart from the owner of the file: a link made by someone else
    // is refused even when it leads to the reader's own file.
    QTest::newRow("another's link to own file") << true << other << (reg | 0644) << me << mine << true << S::Link;
    QTest::newRow("root's link, for a user") << true << 0u << (reg | 0644) << me << mine << true << S::Link;
    // Only one link is allowed. When the thing behind the reader's own link is again a link, the
    // answer is Link, as for a link that was not followed.
    QTest::newRow("own link to a link") << true << me << uint(S_IFLNK | 0777) << me << mine << true << S::Link;
    QTest::newRow("own link to a FIFO") << true << me << uint(S_IFIFO | 0600) << me << mine << true << S::NotRegular;
    QTest::newRow("own link to 0664, private group") << true << me << (reg | 0664) << me << mine << true << S::Usable;
    QTest::newRow("own link to 0664, shared group")
        << true << me << (reg | 0664) << me << shared << true << S::WritableByOthers;
    // 0664 has the group's write bit, 0020, set. It passes only because the file's group, 1000, is
    // the reader's private group; the next two rows each take away one half of that condition.
    QTest::newRow("0664, private group") << false << 0u << (reg | 0664) << me << mine << true << S::Usable;
    QTest::newRow("0664, shared group") << false << 0u << (reg | 0664) << me << shared << true << S::WritableByOthers;
    QTest::newRow("0664, primary group not private")
        << false << 0u << (reg | 0664) << me << mine << false << S::WritableByOthers;
    // The write bit for others, 0002, is refused whatever the group is; a private group excuses
    // only 0020.
    QTest::newRow("0666, private group") << false << 0u << (reg | 0666) << me << mine << true << S::WritableByOthers;
    QTest::newRow("0646") << false << 0u << (reg | 0646) << me << mine << true << S::WritableByOthers;
    QTest::newRow("0602") << false << 0u << (reg | 0602) << me << mine << false << S::WritableByOthers;
    QTest::newRow("another user's") << false << 0u << (reg | 0644) << other << mine << true << S::OtherOwner;
    // The owner is judged before the group can help: the group is the reader's private one, yet
    // the file belongs to user 1001.
    QTest::newRow("another user's, in the reader's group")
        << false << 0u << (reg | 0664) << other << mine << true << S::OtherOwner;
    // Root gets no exception: for an ordinary reader its file counts as another owner's, even with
    // mode 0600.
    QTest::newRow("root's, for a user") << false << 0u << (reg | 0600) << 0u << 0u << true << S::OtherOwner;
}

void TestOwnFile::judge()
{
    QFETCH(bool, linked);
    QFETCH(uint, linkOwner);
    QFETCH(uint, mode);
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(bool, privateGroup);
    // Built for each row but used only when linked is true; a null pointer tells judgeOwnFile that
    // no link stood at the name.
    platform::FileFacts link{S_IFLNK | 0777, linkOwner, linkOwner};
    platform::Reader reader;
    reader.user = 1000;
    reader.hasPrivateGroup = privateGroup;
    // The group is 0 when there is none, so hasPrivateGroup has to be looked at first; otherwise
    // group 0 would pass for a private group.
    reader.privateGroup = privateGroup ? 1000 : 0;
    QTEST(platform::judgeOwnFile(linked ? &link : nullptr, platform::FileFacts{mode, owner, group}, reader), "state");
}

void TestOwnFile::read_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<platform::OwnFile>("state");
    QTest::addColumn<bool>("throughLink");  // the file judged is the link's target
    using S = platform::OwnFile;
    QTest::newRow("regular own file") << FileKind::Regular << kText << S::Usable << false;
    QTest::newRow("readable by its owner only") << FileKind::OwnerOnly << kText << S::Usable << false;
    QTest::newRow("empty") << FileKind::Regular << QByteArray() << S::Usable << false;
    QTest::newRow("as large as asked for") << FileKind::Regular << QByteArray(kMax, 'x') << S::Usable << false;
    // One byte over the limit fails the whole read; the first 4096 bytes are not handed out as a
    // shortened file.
    QTest::newRow("too large") << FileKind::Regular << QByteArray(kMax + 1, 'x') << S::Unreadable << false;
    QTest::newRow("FIFO") << FileKind::Fifo << kText << S::NotRegular << false;
    QTest::newRow("own link to own file") << FileKind::Symlink << kText << S::Usable << true;
    QTest::newRow("own link to a too large file")
        << FileKind::Symlink << QByteArray(kMax + 1, 'x') << S::Unreadable << true;
    QTest::newRow("own link to another's file") << FileKind::LinkToOtherOwner << kText << S::OtherOwner << true;
    // This link is refused before it is followed, so the file named in the result stays m_path. In
    // the next row the first link is the reader's own and is followed, so the result names the
    // second link.
    QTest::newRow("another's link") << FileKind::OtherOwnersLink << kText << S::Link << false;
    QTest::newRow("own link to a link") << FileKind::LinkToLink << kText << S::Link << true;
    QTest::newRow("own link to a FIFO") << FileKind::LinkToFifo << kText << S::NotRegular << true;
    // The missing thing is the target, and the result names the target instead of the link.
    QTest::newRow("own link to nothing") << FileKind::LinkToNothing << kText << S::Missing << true;
    QTest::newRow("0664, private group") << FileKind::GroupWritablePrivate << kText << S::Usable << false;
    QTest::newRow("0664, shared group") << FileKind::GroupWritableShared << kText << S::WritableByOthers << false;
    QTest::newRow("0666") << FileKind::WorldWritable << kText << S::WritableByOthers << false;
    QTest::newRow("other owner") << FileKind::OtherOwner << kText << S::OtherOwner << false;
    QTest::newRow("directory") << FileKind::Directory << kText << S::NotRegular << false;
    QTest::newRow("missing") << FileKind::Missing << kText << S::Missing << false;
}

// Each case returns without opening a FIFO (one without a writer would hold a plain open for
// ever) and reads only a usable file.
void TestOwnFile::read()
{
    QFETCH(FileKind, kind);
    QFETCH(QByteArray, text);
    QFETCH(platform::OwnFile, state);
    QFETCH(bool, throughLink);
    // Some kinds need another owner or a suitable group, which not every account can arrange; such
    // rows are skipped, not failed.
    if (!canMakeFileKind(kind))
        QSKIP("needs root, or a private group, to make this kind");
    QVERIFY(makeFileKind(m_path, kind, text));
    platform::OwnFileContent got;
    if (holdsFifo(kind))
        QVERIFY2(leavesFifoUnopened(m_path, [&] { got = platform::readOwnFile(m_path, kMax); }), "the FIFO was opened");
    else
        got = platform::readOwnFile(m_path, kMax);
    QCOMPARE(got.state, state);
    // Bytes come back only with Usable; in each other state they must be empty, so a caller cannot
    // take refused content for the file's text.
    QCOMPARE(got.bytes, state == platform::OwnFile::Usable ? text : QByteArray());
    // A link's target is named as seen from the link's folder.
    const QString target =
        kind == FileKind::LinkToLink ? m_path + QStringLiteral(".link") : m_path + QStringLiteral(".target");
    QCOMPARE(got.file, throughLink ? target : m_path);
}

void TestOwnFile::keepPrivate_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<uint>("modeAfter");  // of what the name leads to; 0: nothing to look at
    // Stricter than reading: judgeOwnFile accepts 0664 with a private group, but here the group's
    // write bit goes as well. Clearing 0022 turns both 0664 and 0666 into 0644.
    QTest::newRow("0664, private group: made private") << FileKind::GroupWritablePrivate << true << 0644u;
    QTest::newRow("0664, shared group: made private") << FileKind::GroupWritableShared << true << 0644u;
    QTest::newRow("0666: made private") << FileKind::WorldWritable << true << 0644u;
    // 0600 has neither of those write bits and must stay 0600; setting a fixed 0644 would open the
    // file to other readers.
    QTest::newRow("already private") << FileKind::OwnerOnly << true << 0600u;
    QTest::newRow("another user's: left alone") << FileKind::OtherOwner << false << 0644u;
    // The answer is false and the mode is still the 0600 it was made with, so a refusal must come
    // before any change.
    QTest::newRow("FIFO: left alone") << FileKind::Fifo << false << 0600u;
    QTest::newRow("missing") << FileKind::Missing << false << 0u;
}

void TestOwnFile::keepPrivate()
{
    QFETCH(FileKind, kind);
    QFETCH(bool, usable);
    QFETCH(uint, modeAfter);
    if (!canMakeFileKind(kind))
        QSKIP("needs root, or a private group, to make this kind");
    QVERIFY(makeFileKind(m_path, kind, kText));
    bool got = false;
    QVERIFY(leavesFifoUnopened(m_path, [&] { got = platform::keepOwnFilePrivate(m_path); }));
    QCOMPARE(got, usable);
    if (modeAfter) {
        struct stat st;
        // stat does not open what it looks at, so the FIFO row cannot block here.
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        // The mask drops the file type and keeps the permission bits together with setuid, setgid
        // and sticky.
        QCOMPARE(uint(st.st_mode & 07777), modeAfter);
    }
}

// A link is never followed, also not to change its target.
void TestOwnFile::keepPrivateLeavesALinksTarget()
{
    QVERIFY(makeFileKind(m_path, FileKind::Symlink, kText));
    const QByteArray target = QFile::encodeName(m_path + QStringLiteral(".target"));
    // Gives the target write bits that would be cleared if the link were followed; still finding
    // 0666 below proves that it was not. chmod is not subject to the umask, so the mode is exact.
    QCOMPARE(::chmod(target.constData(), 0666), 0);
    QVERIFY(!platform::keepOwnFilePrivate(m_path));
    struct stat st;
    QCOMPARE(::stat(target.constData(), &st), 0);
    QCOMPARE(uint(st.st_mode & 07777), 0666u);
}

// What stands at a name is moved as it is (a FIFO never opened, a link not its target), and never
// over something already there.
void TestOwnFile::renameWithoutReplacing()
{
    // The three steps below share this name: the FIFO moved there first is what makes it taken in
    // the second step, and it has to be removed before the third.
    const QString aside = m_path + QStringLiteral(".aside");
    QString error;
    QVERIFY(makeFileKind(m_path, FileKind::Fifo, kText));
    bool moved = false;
    QVERIFY(leavesFifoUnopened(m_path, [&] { moved = platform::renameWithoutReplacing(m_path, aside, &error); }));
    QVERIFY2(moved, qPrintable(error));
    QVERIFY(!QFileInfo::exists(m_path));
    // A FIFO exists but is not a regular file, so this shows that the thing itself was moved and
    // not replaced by a copy of its content.
    QVERIFY(QFileInfo(aside).exists() && !QFileInfo(aside).isFile());

    // Taken: both stay as they were.
    QVERIFY(makeFileKind(m_path, FileKind::Regular, kText));
    QVERIFY(!platform::renameWithoutReplacing(m_path, aside, &error));
    QVERIFY(!error.isEmpty());
    QFile kept(m_path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), kText);
    // Frees the name for the last step, which would otherwise be refused like the one before.
    QVERIFY(QFile::remove(aside));

    QVERIFY(makeFileKind(m_path, FileKind::Symlink, kText));
    QVERIFY2(platform::renameWithoutReplacing(m_path, aside, &error), qPrintable(error));
    // Both checks are needed: the new name must be the link itself, and the target must still
    // stand at its old place. Moving the target would fail both.
    QVERIFY(QFileInfo(aside).isSymLink());
    QVERIFY(QFileInfo(m_path + QStringLiteral(".target")).isFile());
}

QTEST_GUILESS_MAIN(TestOwnFile)
#include "tst_ownfile.moc"
