#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

// A cast opens its capture connections from several threads at once (the pointer sender's watch,
// the video pipeline's probe and fast capture). The X extension libraries keep process-wide
// records of the connections that use them, made on a connection's first call and, for XInput,
// thrown away when the last such connection closes: unguarded, one thread's close could pull the
// record from under another's first call and crash the process. Each round is a fresh process
// (the records start empty), its threads released together.
class TestExtensionRace : public QObject
{
    Q_OBJECT
private slots:
    void concurrentOpensNeverCrash_data();
    void concurrentOpensNeverCrash();
};

void TestExtensionRace::concurrentOpensNeverCrash_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("rounds");
    // As at a cast's start: each connection opened once.
    QTest::newRow("one open each") << 6 << 1 << 200;
    // Opens and closes interleaved, so that a close meets another thread's first call.
    QTest::newRow("opens and closes") << 6 << 6 << 200;
}

void TestExtensionRace::concurrentOpensNeverCrash()
{
    QFETCH(int, threads);
    QFETCH(int, opens);
    QFETCH(int, rounds);
    const QStringList arguments{QString::number(threads), QString::number(opens)};
    const int atOnce = 4;
    int started = 0;
    int finished = 0;
    QStringList failures;
    std::vector<std::unique_ptr<QProcess>> running;
    while (finished < rounds) {
        while (started < rounds && int(running.size()) < atOnce) {
            std::unique_ptr<QProcess> p(new QProcess);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QStringLiteral(EXTENSIONRACE_HELPER), arguments);
            QVERIFY2(p->waitForStarted(30000), qPrintable(p->errorString()));
            running.push_back(std::move(p));
            ++started;
        }
        std::unique_ptr<QProcess> p = std::move(running.front());
        running.erase(running.begin());
        QVERIFY2(p->waitForFinished(120000), "a round hung");
        ++finished;
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            // The sanitizer's summary names the fault; else the end of what the round wrote.
            const QString out = QString::fromLocal8Bit(p->readAll());
            const int summary = out.indexOf(QLatin1String("SUMMARY:"));
            failures << QStringLiteral("round %1: %2 %3: %4")
                            .arg(finished)
                            .arg(p->exitStatus() == QProcess::CrashExit ? QStringLiteral("signal")
                                                                        : QStringLiteral("exit"))
                            .arg(p->exitCode())
                            .arg(summary >= 0 ? out.mid(summary, out.indexOf('\n', summary) - summary)
                                              : out.right(2000));
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds failed; first: %3")
                                                .arg(failures.size())
                                                .arg(rounds)
                                                .arg(failures.value(0))));
}

QTEST_GUILESS_MAIN(TestExtensionRace)
#include "tst_extensionrace.moc"
