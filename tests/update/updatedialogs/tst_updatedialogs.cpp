// The offer and progress dialogs: texts, notes, progress, and what each control does (the program
// asked to end, or the dialog only hidden).

#include "foundation/settings.h"
#include "foundation/startup.h"
#include "update/skipversion.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "update/updaterules.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

namespace {

// Builds the JSON answer that the offer dialog is fed. versionCode goes in as raw JSON, so the
// default with its own quotes gives a string and a bare 72 gives a number. Both values are put in
// by one arg call, so percent escapes inside info, such as %98, are not taken for place markers.
// info is not escaped for JSON: a double quote or a backslash in it would change or break the
// answer, which is why the HTML row uses single quotes.
QByteArray offer(const QString &info, const QString &versionCode = QStringLiteral("\"72\""))
{
    return QStringLiteral("{\"code\":0,\"needUpdate\":true,\"versionCode\":%1,\"updateInfo\":\"%2\","
                          "\"force_update\":true}")
        .arg(versionCode, info)
        .toUtf8();
}

// Finds the notes field by its object name, which must be spelled as in the form: findChild
// returns null for an unknown name, and the callers use the result unchecked.
QTextEdit *notesOf(UpdateMessageDialog &d)
{
    return d.findChild<QTextEdit *>(QStringLiteral("updateContentLable"));
}

QPushButton *button(QWidget &d, const char *name)
{
    return d.findChild<QPushButton *>(QLatin1String(name));
}

// Runs the event loop until something ends it; returns its exit code (7 when nothing did).
int runLoop(std::function<void()> action)
{
    // The action is started by a zero timer so that it runs inside exec(): an exit request made
    // before the loop runs would have no effect.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, action);
    QTimer fallback;
    fallback.setSingleShot(true);
    // 7 stands apart from the 0 of an ordinary quit, so a caller can tell "asked to end" from
    // "nobody asked". A case that expects 7 therefore takes the whole 1500 ms.
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    start.start(0);
    // Both timers are locals and die on return, so a fallback that has not fired yet cannot end
    // the loop of a later call.
    fallback.start(1500);
    return QCoreApplication::exec();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, apart from the special ones:
// initTestCase() once at the start, init() before each test and each data row, and a slot ending
// in _data to fill the table of the test with the same name.
class TestUpdateDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void offerTexts();
    void titleIsTheProductName_data();
    void titleIsTheProductName();
    void notes_data();
    void notes();
    void skippedOfferNotShown();
    void offerButtons_data();
    void offerButtons();
    void progressTexts();
    void progressTotals_data();
    void progressTotals();
    void progressClosing_data();
    void progressClosing();
    void openerFailedNamesThePackage_data();
    void openerFailedNamesThePackage();
    void sizes();
    void screenshots();

private:
    // The English texts that the tests compare with. The application does not own an installed
    // translator, so it is a member and lives as long as the tests; a test that switches language
    // takes it out and puts it back.
    QTranslator translator;
};

void TestUpdateDialogs::initTestCase()
{
    // The dialogs alone, without the main window that keeps the program open when a dialog
    // closes (the whole-update suite has one).
    QApplication::setQuitOnLastWindowClosed(false);
    // A fixed default locale keeps text formatted through it, such as a decimal point, independent
    // of the machine's own settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(translator.load(QStringLiteral(":/res/res/en.qm")));
    QCoreApplication::installTranslator(&translator);
    // The forms' font family resolves as in the program, so texts are measured in the same face.
    installFontSubstitutes();
}

void TestUpdateDialogs::init()
{
    // The skipped version lives in the settings, so each row must start without them. Otherwise
    // the 72 stored by the "Ignore's handler" row would suppress the offer of version 72 in the
    // row after it.
    QFile::remove(settingsFilePath());
}

void TestUpdateDialogs::offerTexts()
{
    UpdateMessageDialog d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Update Tip"));
    QCOMPARE(button(d, "BtnOk")->text(), QStringLiteral("Upgrade"));
    QCOMPARE(button(d, "BtnCancel")->text(), QStringLiteral("Cancel"));
    QVERIFY(!(d.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(notesOf(d)->isReadOnly());
    // Building the dialog must not show it; only an offer does that.
    QVERIFY(!d.isVisible());
}

// The forms' window title key: the product name in every language, as every other dialog has it.
void TestUpdateDialogs::titleIsTheProductName_data()
{
    QTest::addColumn<QString>("language");
    for (const char *l : {"de", "en", "es", "fr", "id", "it", "th", "zh"})
        QTest::newRow(l) << QString::fromLatin1(l);
}

// Checks the translation table itself for both dialogs, then a real progress dialog built while
// that language is installed. The offer dialog gets only the first check, since it replaces the
// form's title with its own text, as offerTexts() shows.
void TestUpdateDialogs::titleIsTheProductName()
{
    QFETCH(QString, language);
    QTranslator t;
    QVERIFY(t.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    QCOMPARE(t.translate("UpdateMessageDialog", "Dialog"), QStringLiteral("Kestrelink"));
    QCOMPARE(t.translate("UpdateProgressDialog", "Dialog"), QStringLiteral("Kestrelink"));
    // The progress dialog keeps the form's title.
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::installTranslator(&t);
    // The temporary dialog is built and gone within this statement, so only the copied title is
    // left when the translators change back.
    const QString title = UpdateProgressDialog().windowTitle();
    // The English translator goes back in before the comparison, because a failing QCOMPARE
    // returns at once and would leave the later tests without it.
    QCoreApplication::removeTranslator(&t);
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(title, QStringLiteral("Kestrelink"));
}

void TestUpdateDialogs::notes_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Faster casting."
                           << "Faster casting.";
    // The escapes are the UTF-8 bytes of the text, three for each of the two characters, and %0A
    // becomes the line break. Decoding byte by byte into characters would fail here.
    QTest::newRow("percent escapes") << "%E4%BF%AE%E5%A4%8D%0Aand more" << QString::fromUtf8("修复\nand more");
    // Everything from the escaped zero on is dropped, so "second" must not show up.
    QTest::newRow("escaped zero ends it") << "first%00second"
                                          << "first";
    QTest::newRow("html is text") << "<img src=x onerror=1><a href='file:///'>link</a>"
                                  << "<img src=x onerror=1><a href='file:///'>link</a>";
}

void TestUpdateDialogs::notes()
{
    QFETCH(QString, info);
    QFETCH(QString, shown);
    UpdateMessageDialog d;
    d.Slot_EventNewVersion(offer(info));
    // Checked first because a button's isVisible() is also false while its window is hidden;
    // without this the BtnIgnore check below would prove nothing.
    QVERIFY(d.isVisible());
    QCOMPARE(notesOf(d)->toPlainText(), shown);
    // Plain text: no anchor or image became part of the document.
    QVERIFY(!notesOf(d)->toHtml().contains(QLatin1String("<img")));
    // toHtml() writes a literal "<" of plain text as an entity, so a raw tag can only appear here
    // if the notes were parsed as markup.
    QVERIFY(!notesOf(d)->toHtml().contains(QLatin1String("<a href")));
    QVERIFY(!button(d, "BtnIgnore")->isVisible());
    QVERIFY(button(d, "BtnOk")->isVisible());
    d.hide();
}

// Sends four answers in turn to the same dialog. The first three must leave it hidden, and the
// last shows that they did not stop it from taking a new offer.
void TestUpdateDialogs::skippedOfferNotShown()
{
    setSkipVersionNumber(72);
    UpdateMessageDialog d;
    d.Slot_EventNewVersion(offer(QStringLiteral("x")));
    QVERIFY(!d.isVisible());
    // The same version as a bare JSON number instead of a string stays hidden too.
    d.Slot_EventNewVersion(offer(QStringLiteral("x"), QStringLiteral("72")));
    QVERIFY(!d.isVisible());
    d.Slot_EventNewVersion("not json");
    QVERIFY(!d.isVisible());
    // 73 differs from the stored 72, so this offer is shown and its code can be read back as a
    // number.
    d.Slot_EventNewVersion(offer(QStringLiteral("x"), QStringLiteral("\"73\"")));
    QVERIFY(d.isVisible());
    QCOMPARE(d.offeredVersionCode(), 73);
    d.hide();
}

// Every control of the offer: which signal it gives, whether it asks the program to end (exit
// code 0) or only hides the dialog (the loop ends with 7 when nothing asked it to end).
void TestUpdateDialogs::offerButtons_data()
{
    // Selects the action in offerButtons(); a value that matches none of its named cases ends up
    // in the last branch, the window close.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("rc");
    QTest::addColumn<int>("download");
    QTest::addColumn<int>("cancel");
    QTest::addColumn<int>("ignore");
    QTest::addColumn<int>("rejected");
    // The version number found in the settings afterwards; 0 means that none was stored, as init()
    // removed the file.
    QTest::addColumn<int>("skip");
    // Upgrade only gives the download signal and hides the offer; the program goes on.
    QTest::newRow("Upgrade") << "ok" << 7 << 1 << 0 << 0 << 0 << 0;
    // "force_update" in the answer does not force anything: Cancel declines.
    QTest::newRow("Cancel") << "cancel" << 7 << 0 << 1 << 0 << 0 << 0;
    // The button is hidden before every offer; its handler still keeps the version.
    QTest::newRow("Ignore's handler") << "ignore" << 7 << 0 << 0 << 1 << 0 << 72;
    QTest::newRow("Escape hides") << "escape" << 7 << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("close button ends the program") << "close" << 0 << 0 << 0 << 0 << 0 << 0;
}

// Shows an offer, performs one action inside a running event loop and compares the exit code, the
// signal counts and the stored version with the row.
void TestUpdateDialogs::offerButtons()
{
    QFETCH(QString, how);
    QFETCH(int, rc);
    QFETCH(int, download);
    QFETCH(int, cancel);
    QFETCH(int, ignore);
    QFETCH(int, rejected);
    QFETCH(int, skip);
    UpdateMessageDialog d;
    QSignalSpy downloadSpy(&d, &UpdateMessageDialog::EventdownLoadVersion);
    QSignalSpy cancelSpy(&d, &UpdateMessageDialog::EventCancel);
    QSignalSpy ignoreSpy(&d, &UpdateMessageDialog::EventIgnore);
    QSignalSpy rejectedSpy(&d, &QDialog::rejected);
    d.Slot_EventNewVersion(offer(QStringLiteral("notes")));
    // Waits for the real window, up to 30 seconds but no longer than needed. Mouse and key events
    // need it on screen, and windowHandle() is null until the native window exists.
    QVERIFY(QTest::qWaitForWindowExposed(&d, 30000));
    // Captures by reference are fine because the action runs before runLoop() returns. Ignore is
    // called directly since a hidden button cannot be clicked, and Escape goes to the focused
    // child, if there is one, as a real key press would.
    const int got = runLoop([&] {
        if (how == QLatin1String("ok"))
            QTest::mouseClick(button(d, "BtnOk"), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(button(d, "BtnCancel"), Qt::LeftButton);
        else if (how == QLatin1String("ignore"))
            d.on_BtnIgnore_clicked();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape);
        else
            d.windowHandle()->close();  // what the window manager's close request does
    });
    QCOMPARE(got, rc);
    QVERIFY(!d.isVisible());
    QCOMPARE(downloadSpy.count(), download);
    QCOMPARE(cancelSpy.count(), cancel);
    QCOMPARE(ignoreSpy.count(), ignore);
    // Only Escape reports the dialog as dismissed (what brings the main window back without a tray).
    QCOMPARE(rejectedSpy.count(), rejected);
    QCOMPARE(getSkipVersionNumber(), skip);
}

// Takes one dialog through its states in order. Each event replaces the label text, so each
// comparison must directly follow its event.
void TestUpdateDialogs::progressTexts()
{
    UpdateProgressDialog d;
    auto *label = d.findChild<QLabel *>(QStringLiteral("progressLable"));
    auto *box = d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!d.isVisible());
    d.EventDownloadStart();
    QVERIFY(d.isVisible());
    QCOMPARE(label->text(), QStringLiteral("Updating"));
    QCOMPARE(d.barValue(), 0);
    // Sizes count in 1024s: 1536 / 1024 is 1.50 KB and 1572864 / 1024 / 1024 is 1.50 MB. The share
    // is about 0.1 percent, so the bar still shows 0.
    d.EventDownloadProgress(1536, 1572864);
    QCOMPARE(label->text(), QStringLiteral("Updating(1.50 KB/1.50 MB)"));
    QCOMPARE(d.barValue(), 0);
    // 786432 is exactly half of 1572864, hence 50.
    d.EventDownloadProgress(786432, 1572864);
    QCOMPARE(d.barValue(), 50);
    d.EventDownloadError();
    QCOMPARE(label->text(), QStringLiteral("Download Error"));
    d.EventCheckingFile();
    QCOMPARE(label->text(), QStringLiteral("Checking File"));
    d.EventCheckingFileFailed();
    // The trailing space belongs to the translated text, and the comparison is exact.
    QCOMPARE(label->text(), QStringLiteral("Check File Failed "));
    d.EventInstallerOpenFailed(QStringLiteral("/home/kim/Downloads/PelliwaySender_20261218091500.deb"));
    QCOMPARE(label->text(), QStringLiteral("Could not open the installer. The package is here:\n"
                                           "/home/kim/Downloads/PelliwaySender_20261218091500.deb"));
    // Texts from the network never arrive here; the label shows plain text all the same.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    d.hide();
}

void TestUpdateDialogs::progressTotals_data()
{
    // The values streamed into a row must have exactly the column's type, so the rows wrap their
    // numbers in qint64().
    QTest::addColumn<qint64>("read");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    // The bar goes back from the 30 set by the test to 0, so a known total is followed downwards
    // too.
    QTest::newRow("0 of known") << qint64(0) << qint64(2048) << "Updating(0 Bytes/2.00 KB)" << 0;
    // Without a usable total there is no percentage: the label still shows both numbers, and the
    // bar stays at 30.
    QTest::newRow("total 0") << qint64(10) << qint64(0) << "Updating(10 Bytes/0 Bytes)" << 30;
    QTest::newRow("total -1") << qint64(10) << qint64(-1) << "Updating(10 Bytes/-1 Bytes)" << 30;
    // 3 GB of 4 GB gives 75. Both counts are beyond a signed 32-bit integer, and the total, 2 to
    // the power 32, would even be cut to 0 in 32 bits.
    QTest::newRow("over 2 GB") << qint64(3221225472LL) << qint64(4294967296LL) << "Updating(3.00 GB/4.00 GB)" << 75;
}

void TestUpdateDialogs::progressTotals()
{
    QFETCH(qint64, read);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QFETCH(int, bar);
    UpdateProgressDialog d;
    d.EventDownloadStart();
    // Puts the bar at 30 first, so that a kept value can be told from one reset to 0.
    d.EventDownloadProgress(30, 100);
    d.EventDownloadProgress(read, total);
    QCOMPARE(d.labelText(), text);
    QCOMPARE(d.barValue(), bar);  // no usable total: the bar keeps its value
    d.hide();
}

// Cancel asks the program to end in every state, also once nothing more can come; Escape only
// hides the dialog.
void TestUpdateDialogs::progressClosing_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("escape");
    // Four states with two ways to close give eight rows. The names must match the strings
    // compared in progressClosing().
    for (const char *state : {"downloading", "download error", "check failed", "opener failed"}) {
        QTest::addRow("%s, Cancel ends the program", state) << QString::fromLatin1(state) << false;
        QTest::addRow("%s, Escape hides", state) << QString::fromLatin1(state) << true;
    }
}

void TestUpdateDialogs::progressClosing()
{
    QFETCH(QString, state);
    QFETCH(bool, escape);
    UpdateProgressDialog d;
    QSignalSpy cancel(&d, &UpdateProgressDialog::EventCancel);
    QSignalSpy rejected(&d, &QDialog::rejected);
    d.EventDownloadStart();
    d.EventDownloadProgress(4096, 65536);
    // "downloading" matches no branch, so the dialog stays as the progress event left it.
    if (state == QLatin1String("download error")) {
        d.EventDownloadError();
    } else if (state == QLatin1String("check failed")) {
        d.EventCheckingFile();
        d.EventCheckingFileFailed();
    } else if (state == QLatin1String("opener failed")) {
        d.EventCheckingFile();
        d.EventInstallerOpenFailed(QStringLiteral("/tmp/PelliwaySender_20261218091500.deb"));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&d, 30000));
    auto *box = d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    const int rc = runLoop([&] {
        if (escape)
            QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape);
        else
            QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QCOMPARE(rc, escape ? 7 : 0);
    // Escape hides the dialog without giving the cancel signal.
    QCOMPARE(cancel.count(), escape ? 0 : 1);
    // Both ways reject the dialog exactly once, unlike the offer dialog, whose Cancel button does
    // not give rejected().
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!d.isVisible());
}

// The failed opener's text names the package and fits the dialog at its own size in every
// language, also for a path wider than the dialog: the sentence wraps, the path breaks after a "/".
void TestUpdateDialogs::openerFailedNamesThePackage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("path");
    for (const char *l : {"de", "en", "es", "fr", "id", "it", "th", "zh"}) {
        QTest::addRow("%s, usual path", l)
            << QString::fromLatin1(l) << "/home/kim/Downloads/PelliwaySender_20261218091500.deb";
        // The accented letters are written as UTF-8 bytes, so the path also covers characters
        // outside ASCII, and the string is split only to keep the source line short.
        QTest::addRow("%s, long path", l) << QString::fromLatin1(l)
                                          << QString::fromUtf8("/home/kimanderssonlindqvist/T\xc3\xa9l\xc3\xa9"
                                                               "chargements/"
                                                               "PelliwaySender_20261218091500.deb");
    }
}

// Shows the message in one language, then measures the text separately with the label's font,
// wrapping and width, because a label does not report that its text is cut off.
void TestUpdateDialogs::openerFailedNamesThePackage()
{
    QFETCH(QString, language);
    QFETCH(QString, path);
    QTranslator other;
    QVERIFY(other.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::installTranslator(&other);
    UpdateProgressDialog d;
    d.EventDownloadStart();
    d.EventInstallerOpenFailed(path);
    QVERIFY(QTest::qWaitForWindowExposed(&d, 30000));
    auto *label = d.findChild<QLabel *>(QStringLiteral("progressLable"));
    // The text is copied while the other language is still installed: changing translators sends
    // language change events to open windows, which may react to them. The English one is then
    // back before the checks that can return early.
    const QString text = label->text();
    QCoreApplication::removeTranslator(&other);
    QCoreApplication::installTranslator(&translator);
    // The path must stand whole on a line of its own at the end, whatever the sentence before it
    // says.
    QVERIFY2(text.endsWith(QLatin1Char('\n') + path), qPrintable(text));
    // A lookup without a translation returns its key, so the key in the text would mean that this
    // language lacks the sentence.
    QVERIFY(!text.contains(QLatin1String("OpenInstallerFailed")));
    // Not grown by its text, and the text within the label: no line wider than it, all lines in
    // its height.
    QCOMPARE(d.size(), progressDialogSize(QGuiApplication::primaryScreen()->geometry().width()));
    // Laid out the way the label lays it out (a word too long for the line is not broken).
    QTextDocument doc;
    QTextOption wrapping;
    wrapping.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    doc.setDefaultTextOption(wrapping);
    doc.setDefaultFont(label->font());
    // A text document has a margin of its own by default, which would make the text measure larger
    // than in the label.
    doc.setDocumentMargin(0);
    doc.setPlainText(text);
    doc.setTextWidth(label->contentsRect().width());
    // idealWidth() is the width the laid-out text really uses. It exceeds the text width when a
    // piece without a break point is too long, so a long path that cannot break fails here.
    QVERIFY2(doc.idealWidth() <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 wide in %2").arg(doc.idealWidth()).arg(label->contentsRect().width())));
    // With the width fixed, each wrapped line adds height, so this catches a text with too many
    // lines for the label.
    QVERIFY2(doc.size().height() <= label->contentsRect().height(),
             qPrintable(QStringLiteral("%1 high in %2").arg(doc.size().height()).arg(label->contentsRect().height())));
    d.hide();
}

// Both dialogs must have their size right after construction, before being shown, and it depends
// on the width of the primary screen.
void TestUpdateDialogs::sizes()
{
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    UpdateMessageDialog offerDialog;
    UpdateProgressDialog progress;
    QCOMPARE(offerDialog.size(), offerDialogSize(width));
    QCOMPARE(progress.size(), progressDialogSize(width));
}

void TestUpdateDialogs::screenshots()
{
    // For looking at the dialogs by hand: NORVALT_SHOT_DIR=<folder> [NORVALT_SHOT_LANG=de].
    const QString dir = qEnvironmentVariable("NORVALT_SHOT_DIR");
    // QSKIP leaves the function, so an ordinary run neither changes the translator nor writes
    // pictures.
    if (dir.isEmpty())
        QSKIP("NORVALT_SHOT_DIR not set");
    const QString lang = qEnvironmentVariable("NORVALT_SHOT_LANG", QStringLiteral("en"));
    QTranslator other;
    QVERIFY(other.load(QStringLiteral(":/res/res/%1.qm").arg(lang)));
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::installTranslator(&other);
    QScreen *screen = QGuiApplication::primaryScreen();
    {
        UpdateMessageDialog d;
        // The notes mix percent escapes, non-Latin characters and a <b> tag, which should be seen
        // as typed and not as bold text.
        d.Slot_EventNewVersion(offer(QStringLiteral(
            "Version 1.5.0.213%0A%0A- Smoother casting on busy networks%0A- Sound stays in step with the picture%0A"
            "- %E4%BF%AE%E5%A4%8D%E8%BF%9E%E6%8E%A5%E9%97%AE%E9%A2%98%0A- <b>Fixes</b> for the receiver list")));
        QVERIFY(QTest::qWaitForWindowExposed(&d, 30000));
        // Subtracting the dialog's own centre puts its middle, not its corner, at the middle of
        // the screen.
        d.move(screen->geometry().center() - d.rect().center());
        // Keeps the event loop running so that the move and the painting reach the screen before
        // the picture is taken.
        QTest::qWait(500);
        // Window 0 stands for the whole screen, so the surroundings are in the picture too. save()
        // returns false when it cannot write, for example when the folder does not exist, and the
        // test then fails.
        QVERIFY(screen->grabWindow(0).save(dir + QStringLiteral("/offer-%1.png").arg(lang)));
        d.hide();
    }
    {
        UpdateProgressDialog d;
        d.EventDownloadStart();
        // About 30.40 MB of 70.00 MB, which puts the bar at roughly 43 percent.
        d.EventDownloadProgress(31876543, 73400320);
        QVERIFY(QTest::qWaitForWindowExposed(&d, 30000));
        d.move(screen->geometry().center() - d.rect().center());
        QTest::qWait(500);
        QVERIFY(screen->grabWindow(0).save(dir + QStringLiteral("/progress-%1.png").arg(lang)));
        // The same dialog goes on to the failure texts without a restart, so these pictures also
        // show what the earlier progress leaves on screen.
        d.EventCheckingFileFailed();
        QTest::qWait(300);
        QVERIFY(screen->grabWindow(0).save(dir + QStringLiteral("/progress-failed-%1.png").arg(lang)));
        d.EventInstallerOpenFailed(QStringLiteral("/home/kim.andersson/Downloads/PelliwaySender_20261218091500.deb"));
        QTest::qWait(300);
        QVERIFY(screen->grabWindow(0).save(dir + QStringLiteral("/progress-opener-failed-%1.png").arg(lang)));
        // A path wider than the dialog, to see how it wraps.
        d.EventInstallerOpenFailed(QString::fromUtf8("/home/kimanderssonlindqvist/T\xc3\xa9l\xc3\xa9"
                                                     "chargements/PelliwaySender_20261218091500.deb"));
        QTest::qWait(300);
        QVERIFY(screen->grabWindow(0).save(dir + QStringLiteral("/progress-opener-failed-long-%1.png").arg(lang)));
        d.hide();
    }
    QCoreApplication::removeTranslator(&other);
    QCoreApplication::installTranslator(&translator);
}

// Provides main(), which creates the application object and runs the tests. The class is declared
// in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestUpdateDialogs)
#include "tst_updatedialogs.moc"
