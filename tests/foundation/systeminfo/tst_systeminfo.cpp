/*
 * Checks the functions that describe the computer as text for the log. Most tests write small
 * fixture trees into a temporary folder and pass it as the root directory, so the parsers read
 * known content in place of the real /etc, /proc and /sys. Others pass an invented environment,
 * query the real machine, or change the state of the X server and watch the answer follow. The
 * program also has a second mode: started with `--print-aero` it prints a single value and exits,
 * which the last test uses to ask a fresh process that has no display.
 */
#include "foundation/systeminfo.h"

#include "platform/sysinfo.h"
#include "platform/x11.h"
#include "tests/support/labneeds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

// A fixture tree: relative path -> content.
using Tree = QMap<QString, QByteArray>;

// Writes the files below the temporary folder and returns its path for use as a root. The folder
// is deleted together with `dir`, so the caller must keep that object alive while the path is in
// use. A file already there is overwritten, but one that `files` does not name stays.
QString makeTree(QTemporaryDir &dir, const Tree &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = dir.path() + QLatin1Char('/') + it.key();
        // Keys such as `proc/cpuinfo` contain folders, and opening a file for writing does not
        // create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(it.value());
    }
    return dir.path();
}

// The memory line ends in this text even when no sizes could be read, so each expected line below
// appends it. The leading blank is part of it.
const char kNote[] = " (NOTE: 2 or 4 gigs max is normal for 32bit programs)";

}  // namespace

// Makes the type known to Qt's meta-type system, through which test data columns are stored and
// fetched. The macro has to stand outside the unnamed namespace because it specialises a template
// of Qt's.
Q_DECLARE_METATYPE(Tree)

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void productLine();
    void windowsNames_data();
    void windowsNames();
    void osName_data();
    void osName();
    void cpu_data();
    void cpu();
    void memory_data();
    void memory();
    void damagedFiles();
    void userName_data();
    void userName();
    void dmi();
    void thisMachine();
    void compositionWithAndWithoutManager();
    void compositionWithoutDisplay();
};

void TestSystemInfo::productLine()
{
    // The startup test expects the same text, in quotes, as its first log line, so a new version
    // number means changing both.
    QCOMPARE(getProductLine(), QStringLiteral("Kestrelink:1.5.0.212  71"));
}

void TestSystemInfo::windowsNames_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("name");
    QTest::newRow("2000") << 5 << 0 << "Windows 2000";
    QTest::newRow("xp") << 5 << 1 << "Windows xp";
    // 5.2 has no name of its own and gets the same answer as the unknown pairs 11.0 and 0.0.
    // `Windows 10+` is thus the fallback text and does not imply a version above 10.
    QTest::newRow("server 2003") << 5 << 2 << "Windows 10+";
    QTest::newRow("vista") << 6 << 0 << "Windows vista";
    QTest::newRow("7") << 6 << 1 << "Windows 7";
    QTest::newRow("8") << 6 << 2 << "Windows 8";
    QTest::newRow("8.1") << 6 << 3 << "Windows 8.1";
    QTest::newRow("10") << 10 << 0 << "Windows 10";
    QTest::newRow("unknown") << 11 << 0 << "Windows 10+";
    QTest::newRow("zero") << 0 << 0 << "Windows 10+";
}

void TestSystemInfo::windowsNames()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, name);
    QCOMPARE(windowsVersionName(major, minor), name);
}

void TestSystemInfo::osName_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("name");
    // PRETTY_NAME wins even though NAME and VERSION are present and NAME comes first in the file.
    QTest::newRow("pretty quoted") << Tree{{"etc/os-release",
                                            "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                            "(bookworm)\"\nVERSION=\"12 (bookworm)\"\n"}}
                                   << "Debian GNU/Linux 12 (bookworm)";
    QTest::newRow("pretty unquoted") << Tree{{"etc/os-release", "PRETTY_NAME=Arch\n"}} << "Arch";
    QTest::newRow("single quotes") << Tree{{"etc/os-release", "PRETTY_NAME='My OS 1'\n"}} << "My OS 1";
    QTest::newRow("escapes") << Tree{{"etc/os-release", "PRETTY_NAME=\"A \\\"B\\\" \\\\ C\"\n"}} << "A \"B\" \\ C";
    // With no file under etc, the copy under usr/lib is read.
    QTest::newRow("usr/lib fallback") << Tree{{"usr/lib/os-release", "PRETTY_NAME=\"Fallback 1\"\n"}} << "Fallback 1";
    // Without PRETTY_NAME the text is built from NAME and VERSION with one blank between them, or
    // from NAME alone in the next row.
    QTest::newRow("name and version") << Tree{{"etc/os-release", "NAME=Foo\nVERSION=\"2.0\"\n"}} << "Foo 2.0";
    QTest::newRow("name only") << Tree{{"etc/os-release", "NAME=Foo\n"}} << "Foo";
    // Covers lines to be passed over: a comment, an empty line, one with nothing before the `=`
    // and one without any `=`.
    QTest::newRow("comments and junk") << Tree{{"etc/os-release", "# comment\n\n=x\nnonsense\nPRETTY_NAME=\"Ok\"\n"}}
                                       << "Ok";
    // A missing file and an empty one both end in the plain fallback `Linux`.
    QTest::newRow("missing") << Tree{} << "Linux";
    QTest::newRow("empty file") << Tree{{"etc/os-release", ""}} << "Linux";
}

void TestSystemInfo::osName()
{
    QFETCH(Tree, tree);
    QFETCH(QString, name);
    // Made anew for each row, so a file from one row cannot be found by the next.
    QTemporaryDir dir;
    QCOMPARE(osNameFromRoot(makeTree(dir, tree)), name);
}

void TestSystemInfo::cpu_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("line");
    // The second processor has another name and clock, so a parser that kept the last match
    // instead of the first would give a different line.
    const QByteArray twoCpus = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) "
                               "Core(TM) i5-8250U CPU @ 1.60GHz\ncpu MHz\t\t: 799.932\n\n"
                               "processor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 3400.000\n";
    // The cpufreq file counts in kHz, so 3400000 becomes 3400MHz. It takes precedence over the
    // current clock of 799.932 in cpuinfo.
    QTest::newRow("cpufreq max") << Tree{{"proc/cpuinfo", twoCpus},
                                         {"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3400000\n"}}
                                 << "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz 3400MHz";
    // Without the cpufreq file the first processor's 799.932 is rounded to 800.
    QTest::newRow("cpu MHz of first processor rounded")
        << Tree{{"proc/cpuinfo", twoCpus}} << "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz 800MHz";
    QTest::newRow("no clock: name alone")
        << Tree{{"proc/cpuinfo", "processor\t: 0\nmodel name\t: Some CPU\n"}} << "Some CPU";
    // One blank after the colon belongs to the separator and is removed. Of the three blanks here
    // two therefore remain in front, while those after the name are dropped before the clock is
    // added.
    QTest::newRow("leading blanks kept") << Tree{{"proc/cpuinfo", "model name\t:   Padded CPU  \ncpu MHz\t: 2000\n"}}
                                         << "  Padded CPU 2000MHz";
    // A cpufreq file that holds no number counts as absent, so the clock comes from cpuinfo, where
    // 1000.4 rounds to 1000.
    QTest::newRow("bad cpufreq ignored") << Tree{{"proc/cpuinfo", "model name\t: X\ncpu MHz\t: 1000.4\n"},
                                                 {"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "junk"}}
                                         << "X 1000MHz";
    // A line without a processor name would be of no use, so the result is empty and not a bare
    // clock.
    QTest::newRow("no name: empty") << Tree{{"proc/cpuinfo", "processor\t: 0\nflags\t: fpu\n"}} << "";
    QTest::newRow("no file: empty") << Tree{} << "";
}

void TestSystemInfo::cpu()
{
    QFETCH(Tree, tree);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QCOMPARE(cpuInfoFromRoot(makeTree(dir, tree)), line);
}

void TestSystemInfo::memory_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("line");
    // The kB values are divided by 1024 and cut off, not rounded: 16303852 gives 15921.7 and so
    // 15921, and 8151926 gives 7960.9 and so 7960. MemAvailable is preferred; MemFree would have
    // given 500.
    QTest::newRow("available") << Tree{{"proc/meminfo", "MemTotal:       16303852 kB\nMemFree:          512000 kB\n"
                                                        "MemAvailable:    8151926 kB\n"}}
                               << QStringLiteral("Physical Memory: 15921MB Total, 7960MB Free") + kNote;
    // Without a MemAvailable entry the free size comes from MemFree: 1048576 / 1024 = 1024.
    QTest::newRow("free when no available") << Tree{{"proc/meminfo", "MemTotal: 2097152 kB\nMemFree: 1048576 kB\n"}}
                                            << QStringLiteral("Physical Memory: 2048MB Total, 1024MB Free") + kNote;
    QTest::newRow("unreadable") << Tree{} << QStringLiteral("Physical Memory: 0MB Total, 0MB Free") + kNote;
    // Values that are not numbers count as 0, so the line keeps its form and matches the one for
    // an absent file.
    QTest::newRow("garbage") << Tree{{"proc/meminfo", "MemTotal: lots\n::::\nMemAvailable:\n"}}
                             << QStringLiteral("Physical Memory: 0MB Total, 0MB Free") + kNote;
}

void TestSystemInfo::memory()
{
    QFETCH(Tree, tree);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QCOMPARE(memoryInfoFromRoot(makeTree(dir, tree)), line);
}

void TestSystemInfo::damagedFiles()
{
    // Seeded random bytes in place of the system files: every getter still gives its text.
    QRandomGenerator rng(1217);
    // Built from characters of the real keys and separators, so random text comes closer to valid
    // lines than plain noise would. About one byte in five is drawn from the full byte range
    // instead. The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    const QByteArray alphabet = "PRETTY_NAME=\"'\\ model name:cpu MHz MemTotal kB0123456789.\n\t";
    QTemporaryDir dir;
    // The folder is shared by all rounds; that works because each round overwrites the same four
    // files.
    for (int round = 0; round < 200; ++round) {
        Tree tree;
        for (const char *file : {"etc/os-release", "proc/cpuinfo", "proc/meminfo",
                                 "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"}) {
            QByteArray text;
            // Gives 0 to 299 bytes, so an empty file is possible too.
            const int size = int(rng.bounded(300));
            for (int i = 0; i < size; ++i)
                text.append(rng.bounded(5) == 0 ? char(rng.bounded(256))
                                                : alphabet.at(int(rng.bounded(alphabet.size()))));
            tree.insert(QString::fromLatin1(file), text);
        }
        const QString root = makeTree(dir, tree);
        // Tests for null and not for empty, since damaged input may rightly lead to an empty name.
        QVERIFY(!osNameFromRoot(root).isNull());
        // The result is not checked because an empty line is a valid answer here; the call just
        // has to return.
        cpuInfoFromRoot(root);
        QVERIFY(memoryInfoFromRoot(root).startsWith(QLatin1String("Physical Memory: ")));
    }
}

void TestSystemInfo::userName_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("name");
    // The order of the patterns decides, not the order of the entries: USER stands first in the
    // list, but USERNAME is tried before it.
    QTest::newRow("USERNAME first") << QStringList{"USER=u", "USERNAME=alice"} << "alice";
    QTest::newRow("USER") << QStringList{"HOME=/h", "USER=bob"} << "bob";
    // USERDOMAIN also fits the pattern `USER.*` and stands before USER in the list, so its value
    // is taken.
    QTest::newRow("USERDOMAIN via USER.*") << QStringList{"USERDOMAIN=CORP", "USER=bob"} << "CORP";
    // An entry with a second `=` does not split into a name and a value, so it yields nothing and
    // the search moves on until HOSTNAME gives `h`.
    QTest::newRow("second = goes to next pattern") << QStringList{"USERNAME=a=b", "HOSTNAME=h"} << "h";
    // USER.* finds the same unsplittable entry first, so a later USER entry is never reached.
    QTest::newRow("first match only, also for USER.*") << QStringList{"USERNAME=a=b", "USER=carol"} << "unknown";
    // USERX is the first entry to fit `USER.*` and cannot be split. The pattern is then given up
    // without trying USER, and HOSTNAME supplies the name.
    QTest::newRow("only first match per pattern") << QStringList{"USERX=a=b", "USER=dave", "HOSTNAME=h"} << "h";
    QTest::newRow("case-sensitive") << QStringList{"username=x", "HOSTNAME=box"} << "box";
    // A pattern must fit from the start of the entry, so MYUSER does not count as USER.
    QTest::newRow("whole entry") << QStringList{"MYUSER=x", "DOMAINNAME=dom"} << "dom";
    // An empty value is still an answer: it ends the search and does not turn into `unknown`.
    QTest::newRow("empty value") << QStringList{"USERNAME="} << "";
    QTest::newRow("none") << QStringList{"HOME=/root"} << "unknown";
}

void TestSystemInfo::userName()
{
    QFETCH(QStringList, env);
    QFETCH(QString, name);
    QCOMPARE(userNameFromEnvironment(env), name);
}

void TestSystemInfo::dmi()
{
    QTemporaryDir dir;
    const QString root =
        makeTree(dir, {{"sys/class/dmi/id/sys_vendor", "LENOVO\n"}, {"sys/class/dmi/id/board_name", "  20KN \n"}});
    // The line end is removed from the value, and in the next check the blanks around it as well.
    QCOMPARE(platform::sysinfo::dmiField(QStringLiteral("sys_vendor"), root), QStringLiteral("LENOVO"));
    QCOMPARE(platform::sysinfo::dmiField(QStringLiteral("board_name"), root), QStringLiteral("20KN"));
    // A field without a file gives an empty string.
    QCOMPARE(platform::sysinfo::dmiField(QStringLiteral("product_uuid"), root), QString());
    QCOMPARE(platform::sysinfo::dmiField(QStringLiteral("../../../etc/passwd"), root), QString());
    // The real getters give a text or nothing, never a failure.
    QCOMPARE(getVendor(), getComputerSystemVendor());
    // The values depend on the hardware, so the getters are compared with each other and not with
    // fixed text.
    QCOMPARE(getBoardProduct(), getBaseBoardProduct());
}

void TestSystemInfo::thisMachine()
{
    QVERIFY(!getOsName().isEmpty());
    const QString memory = getMemoryInfo();
    QVERIFY2(memory.startsWith(QLatin1String("Physical Memory: ")), qPrintable(memory));
    // A total of 0MB is what the fixture tests expect for an unreadable meminfo, so on a real
    // machine it would mean that reading had failed.
    QVERIFY2(!memory.startsWith(QLatin1String("Physical Memory: 0MB")), qPrintable(memory));
    // Read first because some kernels, on ARM for example, may list no `model name`, and then an
    // empty processor line is acceptable.
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    QVERIFY(cpuinfo.open(QIODevice::ReadOnly));
    // x86 kernels name the processor; the name then leads the line.
    if (cpuinfo.readAll().contains("model name"))
        QVERIFY2(!getCpuInfo().trimmed().isEmpty(), qPrintable(getCpuInfo()));
    // The fallback `unknown` passes too, so this holds on a machine whose environment names no
    // user.
    QVERIFY(!getUserName().isEmpty());
}

void TestSystemInfo::compositionWithAndWithoutManager()
{
    Display *dpy = platform::x11::openDisplay();
    QVERIFY(dpy);
    // A compositing manager announces itself by owning a selection named after its screen,
    // `_NET_WM_CM_S0` for screen 0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    // False asks the server to create the atom if no client has used the name yet, so the result
    // can be used even where no such manager has run.
    const Atom selection = XInternAtom(dpy, name.constData(), False);
    // The lab's window manager does not composite.
    QCOMPARE(XGetSelectionOwner(dpy, selection), Window(None));
    QCOMPARE(getAeroInfo(), QStringLiteral("Aero is Disabled (Aero is always on for windows 8 and above)"));

    // Announce a compositing manager the way one does: own the selection.
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // A selection is owned through a window, and the window need not be mapped for that, so
    // nothing appears on the screen.
    XSetSelectionOwner(dpy, selection, w, CurrentTime);
    // Xlib buffers requests. Without this the server might not know the new owner yet when
    // getAeroInfo() asks.
    XSync(dpy, False);
    QCOMPARE(getAeroInfo(), QStringLiteral("Aero is Enabled (Aero is always on for windows 8 and above)"));

    XDestroyWindow(dpy, w);  // gives the selection up
    XSync(dpy, False);
    // Retried for up to ten seconds, so a change that is noticed late still passes.
    QTRY_COMPARE_WITH_TIMEOUT(getAeroInfo(),
                              QStringLiteral("Aero is Disabled (Aero is always on for windows 8 "
                                             "and above)"),
                              10000);
    XCloseDisplay(dpy);
}

void TestSystemInfo::compositionWithoutDisplay()
{
    // The X connection is process-wide, so ask a copy of this program started without a display.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only DISPLAY is taken out. The child keeps the rest of the environment, which it may need in
    // order to start.
    env.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-aero")});
    QVERIFY(child.waitForFinished(60000));
    // The exit code has a meaning only once the process has finished, hence the wait before it.
    QCOMPARE(child.exitCode(), 0);
    // The brackets come from main() and make an empty answer visible: a child that printed nothing
    // would give no brackets and fail here.
    QCOMPARE(child.readAllStandardOutput(), QByteArray("[]\n"));
}

// Handles `--print-aero` before anything else, because that child is started without a display and
// must not reach the check for one below. Otherwise it runs the tests and returns Qt Test's result
// as the exit status.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--print-aero") == 0) {
        // The temporary byte array lives until printf() returns, so the pointer stays valid for
        // the call.
        std::printf("[%s]\n", getAeroInfo().toUtf8().constData());
        return 0;
    }
    NORVALT_SKIP_OUTSIDE_LAB(labneeds::kDisplay)
    QCoreApplication app(argc, argv);
    TestSystemInfo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systeminfo.moc"
