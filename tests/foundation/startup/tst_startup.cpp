/*
 * Exercises startup code through its public functions: the choice of a translation for a language
 * id, the style sheet with its palette, the compiled-in resources and translations, log set-up,
 * and the running of report commands. Qt Test calls the slots in the order they are declared, and
 * that order matters here. logging() sets up the logger and leaves its collecting destination in
 * m_collector, and networkDetail() later reads its lines from there. The other tests each set up
 * what they compare, either inline or in a paired `_data` slot.
 */
#include "tests/support/logcapture.h"
#include "foundation/startup.h"

#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"
#include "tests/support/labneeds.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QPalette>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

using CollectingDestination = LogCapture;

// Cuts the fixed prefix off each line so that tests can compare message text without a changing
// time. The 30 is 5 for the level, 1 blank, 10 for the date, 1 blank, 12 for the time and 1 blank.
// A shorter line becomes an empty string, so the result has as many entries as the input.
QStringList messagesOf(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << l.mid(30);  // "LEVEL yyyy-MM-dd hh:mm:ss.zzz " is 30 characters
    return out;
}

}  // namespace

// Qt Test pairs a slot with its `_data` slot by name and runs it once per row. A failing check
// leaves only the current slot or row, and the following ones still run.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void translationTable_data();
    void translationTable();
    void styleSheet();
    void missingStyleSheetStillSetsPalette();
    void resourcesPresent();
    void absentResourcesStayAbsent();
    void translationsCompiled_data();
    void translationsCompiled();
    void englishIsRealEnglish();
    void logging();
    void reportCommand();
    void reportCommandTimeLimit();
    void networkDetail();

private:
    // Null until logging() fills it. It is a shared pointer because the logger is handed the same
    // destination that the tests read from.
    QSharedPointer<CollectingDestination> m_collector;
};

void TestStartup::initTestCase()
{
    // Runs once before the first test, so the name is in place before logging() asks for the data
    // folder and expects it to end in this name.
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
}

// Each row gives a numeric language id, the file it must lead to, and the debug note that must
// come with it.
void TestStartup::translationTable_data()
{
    QTest::addColumn<int>("langId");
    QTest::addColumn<QString>("file");
    // The note is filled for the en.qm and zh.qm rows and empty for the others. An id without a
    // translation of its own gets the same note as US English, so the note does not tell a
    // fallback from a direct match.
    QTest::addColumn<QString>("note");
    QTest::newRow("US English") << 1033 << "en.qm"
                                << "load en.qm";
    QTest::newRow("Simplified Chinese") << 2052 << "zh.qm"
                                        << "load zh.qm";
    QTest::newRow("Thai") << 1054 << "th.qm"
                          << "";
    QTest::newRow("Indonesian") << 1057 << "id.qm"
                                << "";
    // Regional variants share one file: 5127 and 1031 both lead to de.qm.
    QTest::newRow("Liechtenstein German") << 5127 << "de.qm"
                                          << "";
    QTest::newRow("German") << 1031 << "de.qm"
                            << "";
    QTest::newRow("Luxembourg French") << 5132 << "fr.qm"
                                       << "";
    QTest::newRow("Swiss Italian") << 2064 << "it.qm"
                                   << "";
    QTest::newRow("Spanish (Mexico)") << 2058 << "es.qm"
                                      << "";
    QTest::newRow("Spanish (Puerto Rico)") << 20490 << "es.qm"
                                           << "";
    QTest::newRow("Spanish (traditional)") << 1034 << "es.qm"
                                           << "";
    // The Spanish ids all leave 10 when divided by 1024 (2058 = 2 * 1024 + 10, 21514 = 21 * 1024 +
    // 10), yet this one falls back to English. A lookup by that remainder alone would therefore
    // break this row.
    QTest::newRow("Spanish (US) is not in the table") << 21514 << "en.qm"
                                                      << "load en.qm";
    // Taiwan and Hong Kong get English and not zh.qm, which is tied to the Simplified Chinese id.
    QTest::newRow("Chinese (Taiwan)") << 1028 << "en.qm"
                                      << "load en.qm";
    QTest::newRow("Chinese (Hong Kong)") << 3076 << "en.qm"
                                         << "load en.qm";
    QTest::newRow("British English") << 2057 << "en.qm"
                                     << "load en.qm";
    QTest::newRow("Japanese") << 1041 << "en.qm"
                              << "load en.qm";
}

void TestStartup::translationTable()
{
    QFETCH(int, langId);
    QFETCH(QString, file);
    QFETCH(QString, note);
    const TranslationChoice choice = translationForLanguage(langId);
    QCOMPARE(choice.path, QStringLiteral(":/res/res/") + file);
    // QString treats null and empty as equal when comparing, so a choice without a note matches
    // the rows that expect an empty one.
    QCOMPARE(QString::fromLatin1(choice.debugNote), note);
}

void TestStartup::styleSheet()
{
    // Starts from an empty sheet, so whatever is found below was put there by loadStyleSheet().
    qApp->setStyleSheet(QString());
    loadStyleSheet(QStringLiteral("blue"));
    const QString sheet = qApp->styleSheet();
    QVERIFY(sheet.contains(QLatin1String("QPushButton")));
    QVERIFY(sheet.contains(QLatin1String("#4E7CFF")));
    // The sheet refers to images by resource path; resourcesPresent() checks that this one can be
    // loaded.
    QVERIFY(sheet.contains(QLatin1String(":/res/res/ic_radio_btn_none.png")));
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(QStringLiteral("#F0F0F0")));
    // Plain ASCII.
    for (const QChar c : sheet)
        QVERIFY(c.unicode() < 128);
}

void TestStartup::missingStyleSheetStillSetsPalette()
{
    // Both starting values differ from the expected ones. If loadStyleSheet() returned early on a
    // missing sheet, the red rule or the red button colour would remain and fail a check below.
    qApp->setStyleSheet(QStringLiteral("QWidget{color:red;}"));
    QApplication::setPalette(QPalette(Qt::red));
    loadStyleSheet(QStringLiteral("no-such-sheet"));
    // A sheet that cannot be found clears the previous one instead of leaving it active.
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(QStringLiteral("#F0F0F0")));
}

void TestStartup::resourcesPresent()
{
    const QStringList images = {"loading.png",
                                "background.png",
                                "icon.png",
                                "norvalt_logo.png",
                                "close.png",
                                "bg_dialog.png",
                                "bg_dialog_ps.png",
                                "bg_dialog_apps_list.png",
                                "about_dialog_bg.png",
                                "feeback_dailog_bg.PNG",
                                "preview_confirm_bg.png",
                                "min.png",
                                "min_normal.png",
                                "min_pressed.png",
                                "min_preview.png",
                                "min_preview_pressed.png",
                                "menu_fullscreen.png",
                                "menu_normal.png",
                                "ic_menu.png",
                                "ic_menu_left.png",
                                "ic_question.png",
                                "ic_question_left.png",
                                "ic_delete.png",
                                "ic_delete_left.png",
                                "ic_delete_preview.png",
                                "ic_delete_preview_pressed.png",
                                "ic_down_arrow_focus.png",
                                "ic_down_arrow_normal.png",
                                "ic_up_arrow_focus.png",
                                "ic_up_arrow_normal.png",
                                "ic_screen_normal.png",
                                "ic_screen_focused.png",
                                "ic_app_normal.png",
                                "ic_app_focused.png",
                                "ic_radio_btn_none.png",
                                "ic_radio_btn_focus.png",
                                "icon_arrow_left.png",
                                "icon_arrow_right.png",
                                "icon_arrow_right_pressed.png",
                                "icon_home_right_panel.png",
                                "icon_home_right_panel_pressed.png",
                                "icon_right_panel_back.png",
                                "icon_right_panel_back_pressed.png"};
    // Pins the length of the list, because the loop below would pass just as well with a name
    // dropped by accident. Adding or removing an image means changing this number too.
    QCOMPARE(images.size(), 43);
    for (const QString &name : images) {
        // Decoding the image proves more than an existence check: a damaged file, or one in a
        // format without an installed plugin, gives a null image as well.
        QImage image(QStringLiteral(":/res/res/") + name);
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY2(image.hasAlphaChannel(), qPrintable(name));
    }
    QCOMPARE(QImage(QStringLiteral(":/res/res/loading.png")).size(), QSize(90, 90));

    // The path is case-sensitive: the feedback background keeps its upper-case extension.
    QVERIFY(!QFile::exists(QStringLiteral(":/res/res/feeback_dailog_bg.png")));

    QFile pdf(QStringLiteral(":/res/res/faq.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-1."));
    // Trimmed first, since a PDF may have a line end after its closing marker.
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    QVERIFY(QFile::exists(QStringLiteral(":/res/res/blue.css")));
}

void TestStartup::absentResourcesStayAbsent()
{
    // The same file name does exist one level deeper, under `:/res/res/`, so this catches
    // resources that get registered under the shorter prefix as well.
    QVERIFY(!QFile::exists(QStringLiteral(":/res/icon.png")));
    QVERIFY(!QFile::exists(QStringLiteral(":/res/icon_desktop.png")));
    QVERIFY(!QFile::exists(QStringLiteral(":/res/fontawesome-webfont.ttf")));
    QVERIFY(!QDir(QStringLiteral(":/image")).exists());
    // Loading a missing resource gives a null image and raises no error.
    QVERIFY(QImage(QStringLiteral(":/res/icon.png")).isNull());
}

// Rows with accented or non-Latin text go through fromUtf8() so that their bytes are read as
// UTF-8; the English and Indonesian texts are plain ASCII and need no conversion.
void TestStartup::translationsCompiled_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("running");
    QTest::newRow("de") << "de" << QString::fromUtf8("Die Anwendung läuft bereits!");
    QTest::newRow("en") << "en"
                        << "Application is running!";
    QTest::newRow("es") << "es" << QString::fromUtf8("¡La aplicación ya se está ejecutando!");
    QTest::newRow("fr") << "fr" << QString::fromUtf8("L'application est déjà en cours d'exécution !");
    QTest::newRow("id") << "id"
                        << "Aplikasi sudah berjalan!";
    QTest::newRow("it") << "it" << QString::fromUtf8("L'applicazione è già in esecuzione!");
    QTest::newRow("th") << "th" << QString::fromUtf8("แอปพลิเคชันกำลังทำงานอยู่แล้ว!");
    QTest::newRow("zh") << "zh" << QString::fromUtf8("应用程序已在运行！");
}

void TestStartup::translationsCompiled()
{
    QFETCH(QString, language);
    QFETCH(QString, running);
    QTranslator translator;
    // The language code becomes the file name, so `de` loads `:/res/res/de.qm`.
    QVERIFY(translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    QCOMPARE(translator.translate("QObject", "str_already_running"), running);
    // translate() returns an empty string for a key it does not know, so this shows that the key
    // exists in the main window's context. Its wording is left open.
    QVERIFY(!translator.translate("NorvaltMainWindow", "Kestrelink").isEmpty());
}

void TestStartup::englishIsRealEnglish()
{
    // Every key of the English source translates to a text of its own, not to the key.
    const QString source = QStringLiteral(NORVALT_SOURCE_DIR "/res/res/en.ts");
    QFile f(source);
    // The .ts source is read from the source tree and not from the resources, so a test program
    // run without that tree skips instead of failing.
    if (!f.open(QIODevice::ReadOnly))
        QSKIP("source tree not available");
    QTranslator en;
    QVERIFY(en.load(QStringLiteral(":/res/res/en.qm")));
    QXmlStreamReader xml(&f);
    // Holds the latest context name. In a .ts file the name comes before the messages of its
    // context, so each key below is looked up in the right one.
    QString context;
    int keys = 0;
    // atEnd() also turns true after a parse error, so malformed XML cannot keep this loop running.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            const QString key = xml.readElementText();
            // translate() takes C strings. The temporary byte arrays behind both pointers live
            // until the end of this statement, which is long enough for the call.
            const QString text = en.translate(context.toLatin1().constData(), key.toUtf8().constData());
            // Every key needs some text. Only `str_` keys and `Kestrelink` must also differ from
            // their text; another key may translate to itself.
            QVERIFY2(!text.isEmpty(), qPrintable(context + "/" + key));
            if (key.startsWith(QLatin1String("str_")) || key == QLatin1String("Kestrelink"))
                QVERIFY2(text != key, qPrintable(context + "/" + key));
            ++keys;
        }
    }
    // Without this, a source file holding no keys would pass with nothing checked.
    QVERIFY(keys > 0);
}

void TestStartup::logging()
{
    // The file destination: "NorvaltClient.txt" in the data folder, which is created.
    const QString folder = appDataFolder();
    // Comes before the removal on purpose: a failed check returns from the test, so a folder with
    // an unexpected path is not deleted.
    QVERIFY(folder.endsWith(QLatin1String("/NorvaltClient")));
    // Starting without the folder shows that setupLogging() creates it, and keeps lines of earlier
    // runs out of the count at the end.
    QDir(folder).removeRecursively();
    setupLogging();
    QCOMPARE(QsLogging::Logger::instance().level(), int(QsLogging::Trace));
    QVERIFY(QDir(folder).exists());
    m_collector.reset(new CollectingDestination);
    // Added after the set-up, so the collector works beside the file destination and both receive
    // the lines logged below.
    QsLogging::Logger::instance().addDestination(m_collector);

    logSystemInfo();
    const QStringList lines = m_collector->take();
    QCOMPARE(lines.size(), 6);
    for (const QString &line : lines) {
        QVERIFY2(line.startsWith(QLatin1String("DEBUG ")), qPrintable(line));
        // Each is a string value, so quoted.
        QVERIFY2(line.mid(30).startsWith(QLatin1Char('"')), qPrintable(line));
    }
    const QStringList messages = messagesOf(lines);
    // A logged string value appears in quotes followed by a blank, hence the space after the
    // closing quote. The two blanks before 71 belong to the product line itself.
    QCOMPARE(messages.at(0), QStringLiteral("\"Kestrelink:1.5.0.212  71\" "));
    QVERIFY2(messages.at(3).startsWith(QLatin1String("\"Physical Memory: ")), qPrintable(messages.at(3)));

    // Must come before the file is read, or lines still waiting to be written could be missing
    // from the count.
    QsLogging::Logger::instance().waitForWritten();
    QFile log(folder + QStringLiteral("/NorvaltClient.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray content = log.readAll();
    // Six line ends match the six collected lines, so setupLogging() itself adds nothing to the
    // file.
    QCOMPARE(content.count('\n'), 6);
}

void TestStartup::reportCommand()
{
    const QStringList lines = runReportCommand(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QString::fromUtf8("printf '  first  \\n\\n\\t\\n%s\\n' 'Zweite Schnittstelle: Kabel \xc3\xbc'; "
                           "printf 'x%.0s' $(seq 1 3000); echo")},
        kAdapterReportTimeoutMs);
    // The shell prints `first` with blanks around it, an empty line, a line with just a tab, the
    // `Zweite` line and 3000 times `x`. The blank lines are dropped and the blanks around `first`
    // trimmed, which leaves two short lines plus the long one in two pieces.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("first"));
    QCOMPARE(lines.at(1), QString::fromUtf8("Zweite Schnittstelle: Kabel ü"));
    // A long line comes in pieces of at most 2048 bytes.
    QCOMPARE(lines.at(2).size(), 2047);
    // No character is lost at the cut: 2047 in the first piece leaves 953 for the second.
    QCOMPARE(lines.at(2).size() + lines.at(3).size(), 3000);

    // A program that cannot be started gives an empty list, the same as one that prints nothing.
    QVERIFY(runReportCommand(QStringLiteral("/nonexistent/command"), {}, 2000).isEmpty());
}

// The `exec` makes sleep replace the shell, so ending the started process ends the sleep too and
// no child is left holding the output pipe open.
void TestStartup::reportCommandTimeLimit()
{
    // A command that hangs is ended at the limit; what it printed before still counts.
    const QStringList lines = runReportCommand(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo before; exec sleep 600")}, 1500);
    QCOMPARE(lines, QStringList{QStringLiteral("before")});
}

void TestStartup::networkDetail()
{
    // Fails at once when logging() has not run, for example when this test is selected alone,
    // instead of going on with a null pointer.
    QVERIFY(m_collector);
    logNetworkDetail();
    const QStringList messages = messagesOf(m_collector->take());
    QVERIFY(!messages.isEmpty());
    // Being first, this line also shows that the lines collected during logging() are no longer in
    // the collector.
    QCOMPARE(messages.first(), QStringLiteral("NetWorkDetail: "));
    // `ip addr` in the lab's namespace lists loopback and the lab's address, quoted.
    QVERIFY(messages.contains(QStringLiteral("\"inet 127.0.0.1/8 scope host lo\" ")));
    // The slash after the address in the pattern below stops an address ending in .1 from matching
    // one ending in .12. With the variable unset the pattern has no address at all, so an ordinary
    // address line does not match and the test fails.
    const QString pcIp = qEnvironmentVariable("NORVALT_LAB_PC_IP");
    bool found = false;
    for (const QString &m : messages)
        found = found || m.startsWith(QStringLiteral("\"inet %1/").arg(pcIp));
    QVERIFY2(found, qPrintable(messages.join('\n')));
}

NORVALT_LAB_MAIN(TestStartup, labneeds::kNetwork)
#include "tst_startup.moc"
