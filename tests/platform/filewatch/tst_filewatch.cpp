/*
 * Runs a FileChangeWatch over real files in a temporary folder and asks changed() after each step.
 * The first call after construction reports a change, so each test uses it up and checks that the
 * next call is quiet before it touches the disk. One test puts a single event on an existing file
 * for each data row, the other starts with no file and no folder. No event loop runs between a
 * step and its question, so the answer has to be ready at once.
 */
#include "platform/filewatch.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The file is closed as f goes out of scope, so the text has left its buffer before the caller
// asks the watch.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

}  // namespace

class TestFileWatch : public QObject
{
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void folderMadeLater();
};

void TestFileWatch::changes_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("reported");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("written in place") << "write" << true;
    QTest::newRow("replaced by renaming (as the toolkit saves)") << "save" << true;
    QTest::newRow("removed") << "remove" << true;
    QTest::newRow("its folder renamed away") << "move folder" << true;
    QTest::newRow("another file in the folder") << "other" << false;
    QTest::newRow("a lock file beside it") << "lock" << false;
}

// What happens to a watched file that exists, after the first call (always "changed").
void TestFileWatch::changes()
{
    QFETCH(QString, what);
    QFETCH(bool, reported);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
    const QString file = dir.filePath(QStringLiteral("app/settings.ini"));
    writeFile(file, "a=1\n");
    platform::FileChangeWatch watch(file);
    QVERIFY(watch.changed());
    QVERIFY(!watch.changed());

    if (what == QLatin1String("write")) {
        writeFile(file, "a=2\n");
    } else if (what == QLatin1String("save")) {
        // QSaveFile writes a temporary file and renames it over the name on commit, so a watch
        // tied to the old file itself would miss later changes.
        QSaveFile save(file);
        QVERIFY(save.open(QIODevice::WriteOnly));
        save.write("a=3\n");
        QVERIFY(save.commit());
    } else if (what == QLatin1String("remove")) {
        QVERIFY(QFile::remove(file));
    } else if (what == QLatin1String("move folder")) {
        QVERIFY(QDir().rename(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("gone"))));
    } else if (what == QLatin1String("other")) {
        writeFile(dir.filePath(QStringLiteral("app/audio-restore.ini")), "x\n");
    } else if (what == QLatin1String("lock")) {
        writeFile(file + QStringLiteral(".lock"), "");
    }
    QCOMPARE(watch.changed(), reported);
    // Reported once: nothing new since.
    QVERIFY(!watch.changed());
}

// While the file's folder does not exist the folder above is watched: the folder's making and
// the file written into it are reported, and from then on the file's own changes.
void TestFileWatch::folderMadeLater()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data/app/settings.ini"));
    platform::FileChangeWatch watch(file);
    QVERIFY(watch.changed());
    QVERIFY(!watch.changed());
    writeFile(dir.filePath(QStringLiteral("unrelated.txt")), "x\n");
    QVERIFY(!watch.changed());

    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data/app"))));
    QVERIFY(watch.changed());
    writeFile(file, "a=1\n");
    QVERIFY(watch.changed());
    QVERIFY(!watch.changed());
    // This write shows that the watch has come down from the folder above to the file's own
    // folder.
    writeFile(file, "a=2\n");
    QVERIFY(watch.changed());
    QVERIFY(!watch.changed());
}

QTEST_MAIN(TestFileWatch)
#include "tst_filewatch.moc"
