/*
 * Runs nm on the client executable and checks that the seven virtual-monitor functions appear in
 * its dynamic symbol table as undecorated, defined functions.
 */
#include <QProcess>
#include <QtTest>

// The virtual-monitor functions are exported from the executable under their plain names.
class TestMonitorExports : public QObject
{
    Q_OBJECT
private slots:
    void exportedFromTheExecutable_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"CancelWaitMonitorImage", "CreateMonitorDevice", "DestroyMonitorDevice",
                                 "PlugInMonitor", "PlugOutMonitor", "WaitforMonitorImage", "isMonitorDriverReady"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void exportedFromTheExecutable()
    {
        QFETCH(QString, name);
        // The list is static so that nm runs for the first row and later rows reuse its output.
        static QStringList symbols;
        if (symbols.isEmpty()) {
            QProcess nm;
            // -D reads the dynamic table, which is what other modules can link against, and
            // --defined-only drops symbols that are merely imported.
            nm.start(QStringLiteral("nm"),
                     {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(NORVALT_CLIENT)});
            QVERIFY(nm.waitForFinished(60000));
            QCOMPARE(nm.exitCode(), 0);
            symbols = QString::fromLatin1(nm.readAllStandardOutput()).split(QLatin1Char('\n'));
        }
        // "<address> T <name>": a defined function, no C++ decoration.
        bool found = false;
        for (const QString &line : symbols) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Comparing the whole last field means a C++-mangled name that merely contains the
            // wanted one does not match.
            if (parts.size() == 3 && parts[2] == name) {
                QCOMPARE(parts[1], QStringLiteral("T"));
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(name + QStringLiteral(" is not exported")));
    }
};

QTEST_GUILESS_MAIN(TestMonitorExports)
#include "tst_monitorexports.moc"
