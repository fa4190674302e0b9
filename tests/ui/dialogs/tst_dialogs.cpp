/*
 * Builds the real dialogs and checks their size, fonts, texts, position and the way they close.
 * Most sizing tests compare a static calculation with fixed numbers first, then fake a monitor
 * layout and construct the dialog, which must come out the same. The faked layout has to be set
 * before the constructor runs, and cleanup removes it after each row. Behaviour tests show a
 * dialog, wait until it is exposed, and then press keys or click buttons found by object name, so
 * renaming a child widget breaks them. The last tests cover the icon font helper, the upload
 * address and the addresses read from the settings file.
 */
#include "ui/aboutdialog.h"
#include "ui/dialogconfirm.h"
#include "ui/dialogmetrics.h"
#include "ui/dialogsendlogfail.h"
#include "ui/dialogsettings.h"
#include "ui/iconhelper.h"
#include "ui/messagebox.h"
#include "ui/minimessagebox.h"
#include "ui/previewconfirmdialog.h"
#include "foundation/settings.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "update/updaterules.h"

#include "platform/screen.h"
#include "platform/windowlist.h"
#include "tests/support/filekinds.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// Upper limit in milliseconds for anything that depends on the window manager or an event loop;
// the polling waits return as soon as their condition holds.
const int kWait = 20000;

// Which of two top-level windows the window manager stacks higher; 0 when it lists neither.
WId topmostOf(WId a, WId b)
{
    // The first match wins, which relies on the list running from the topmost window down.
    for (const platform::windowlist::WindowRecord &w : platform::windowlist::topLevelWindows())
        if (w.id == a || w.id == b)
            return WId(w.id);
    return 0;
}

// Puts a second monitor that is not primary first in the list and at the origin, so a dialog has
// to go by the primary flag and not by list order or position.
void useScreen(const QRect &primary)
{
    platform::setFakeMonitorLayout(
        {{QStringLiteral("OTHER"), QRect(0, 0, 1280, 1024), false}, {QStringLiteral("MAIN"), primary, true}});
}
void useScreen(const QSize &size)
{
    platform::setFakeMonitorLayout({{QStringLiteral("MAIN"), QRect(QPoint(0, 0), size), true}});
}
}  // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void miniSizing_data();
    void miniSizing();
    void miniShowTipReplacesAndRaises();
    void miniLongTextWrapsAndKeepsSize();

    void previewSizing_data();
    void previewSizing();
    void previewOkHidesThenSignalsOnce();
    void previewCancelAndEscapeSignalNothing();

    void aboutSizing_data();
    void aboutSizing();
    void aboutTextsAndEscapedLink();
    void aboutEscapeRejects();

    void confirmSizing_data();
    void confirmSizing();
    void confirmIgnoresEscape();

    void sendLogFailSizing_data();
    void sendLogFailSizing();
    void sendLogFailButtonsAndEscape();

    void messageBoxMetrics_data();
    void messageBoxMetrics();
    void messageBoxDeletedAfterExec();

    void openOnThePrimaryMonitor_data();
    void openOnThePrimaryMonitor();

    void iconHelperWithoutFont();
    void uploadUrl_data();
    void uploadUrl();
    void addressSettings();
};

// Runs after each data row as well, so no test starts with the monitors of the one before.
void TestDialogs::cleanup()
{
    platform::clearFakeMonitorLayout();
}

void TestDialogs::miniSizing_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("title");
    QTest::addColumn<int>("tip");
    QTest::newRow("1920") << 1920 << QSize(343, 160) << 18 << 16;
    QTest::newRow("2560") << 2560 << QSize(455, 212) << 23 << 21;
    // The same numbers as for 1920: below a certain width the box stops shrinking. At 3840 it is
    // 683 wide, a little less than twice 343, which shows that 343x160 is a lower limit and not
    // the base that is scaled.
    QTest::newRow("1366") << 1366 << QSize(343, 160) << 18 << 16;
    QTest::newRow("3840") << 3840 << QSize(683, 318) << 35 << 31;
}

void TestDialogs::miniSizing()
{
    QFETCH(int, screenWidth);
    QFETCH(QSize, size);
    QFETCH(int, title);
    QFETCH(int, tip);
    const MiniMessagebox::Sizing s = MiniMessagebox::sizingFor(screenWidth);
    QCOMPARE(s.size, size);
    QCOMPARE(s.titlePixels, title);
    QCOMPARE(s.tipPixels, tip);

    // Gives the monitor a 16:9 height in whole pixels, for example 1366 * 9 / 16 = 768. The box
    // built on it must match what sizingFor returned for the width alone.
    useScreen(QSize(screenWidth, screenWidth * 9 / 16));
    MiniMessagebox box;
    QCOMPARE(box.size(), size);
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("label_title"))->font().pixelSize(), title);
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("label_tip"))->font().pixelSize(), tip);
    QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btn_ok"))->font().pixelSize(), tip);
}

void TestDialogs::miniShowTipReplacesAndRaises()
{
    MiniMessagebox box;
    box.showTip(QStringLiteral("Input source change,please reconnect!"));
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.tipText(), QStringLiteral("Input source change,please reconnect!"));
    // Another window comes over it; the next tip brings the box back on top.
    QWidget other(nullptr, Qt::WindowStaysOnTopHint);
    other.setWindowTitle(QStringLiteral("other"));
    // Grown by 20 pixels on each side, so the other window covers the box completely.
    other.setGeometry(box.geometry().adjusted(-20, -20, 20, 20));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // Stacking changes arrive from the window manager with a delay, hence the polling. This step
    // must succeed before the second tip is shown: without it the box might never have been
    // covered, and the last comparison would prove nothing about raising.
    QTRY_COMPARE_WITH_TIMEOUT(topmostOf(box.winId(), other.winId()), other.winId(), kWait);
    box.showTip(QStringLiteral("second"));
    QVERIFY(box.isVisible());
    QCOMPARE(box.tipText(), QStringLiteral("second"));
    QTRY_COMPARE_WITH_TIMEOUT(topmostOf(box.winId(), other.winId()), box.winId(), kWait);
    other.hide();
    box.findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
    QVERIFY(!box.isVisible());
    // The box was dismissed with its button and is used again, so closing must leave it able to
    // show another tip.
    box.showTip(QStringLiteral("again"));
    QVERIFY(box.isVisible());
    QCOMPARE(box.tipText(), QStringLiteral("again"));
    box.close();
    QVERIFY(!box.isVisible());
}

void TestDialogs::miniLongTextWrapsAndKeepsSize()
{
    MiniMessagebox box;
    const QSize before = box.size();
    // repeated applies to the whole joined string: 40 letters plus 21 characters, four times,
    // makes 244 characters. The runs of 40 letters offer no space to wrap at, which is the hardest
    // case for a box of fixed size.
    box.showTip(QString(40, QLatin1Char('w')).append(QStringLiteral(" and many more words ")).repeated(4));
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.findChild<QLabel *>(QStringLiteral("label_tip"))->wordWrap());
    QCOMPARE(box.size(), before);
}

void TestDialogs::previewSizing_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("pixels");
    QTest::newRow("3840x2160") << QSize(3840, 2160) << QSize(1320, 630) << 44;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(660, 315) << 22;
    // The base of 660x315 with a 22 pixel font times 1.3333 gives 880x420 and 29.33, cut to 29.
    QTest::newRow("2560x1440") << QSize(2560, 1440) << QSize(880, 420) << 29;
    QTest::newRow("960x540 keeps") << QSize(960, 540) << QSize(660, 315) << 22;
}

void TestDialogs::previewSizing()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, size);
    QFETCH(int, pixels);
    // The scale comes from the same helper that the dialogmetrics test pins down, so a change
    // there shows up here as a wrong dialog size.
    const float scale = dialogmetrics::scaleForLargerSide(screen);
    QCOMPARE(PreviewConfirmDialog::dialogSize(scale), size);
    useScreen(screen);
    PreviewConfirmDialog d;
    QCOMPARE(d.size(), size);
    for (const char *name : {"btn_ok", "btn_cancel", "label_tip"})
        QCOMPARE(d.findChild<QWidget *>(QLatin1String(name))->font().pixelSize(), pixels);
}

void TestDialogs::previewOkHidesThenSignalsOnce()
{
    PreviewConfirmDialog d;
    // Starts as false, so the check below also fails when the signal never arrives.
    bool hiddenWhenSignalled = false;
    QSignalSpy spy(&d, &PreviewConfirmDialog::btnOKClickedSingal);
    // Sender and receiver live in one thread, so the lambda runs inside the emit and sees the
    // visibility of that very moment. Receivers can rely on the dialog being off the screen by
    // then.
    connect(&d, &PreviewConfirmDialog::btnOKClickedSingal, this, [&] { hiddenWhenSignalled = !d.isVisible(); });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
    QCOMPARE(spy.size(), 1);
    QVERIFY(hiddenWhenSignalled);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestDialogs::previewCancelAndEscapeSignalNothing()
{
    PreviewConfirmDialog d;
    QSignalSpy spy(&d, &PreviewConfirmDialog::btnOKClickedSingal);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.findChild<QPushButton *>(QStringLiteral("btn_cancel"))->click();
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The same dialog is shown a second time, and the one spy covers both ways out: neither the
    // cancel button nor Escape may emit the signal.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QCOMPARE(spy.size(), 0);
}

void TestDialogs::aboutSizing_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("title");
    QTest::addColumn<int>("text");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(600, 553) << 20 << 18;
    // With a scale of 1.3333 the height is 553 * 1.3333 = 737.33 and the title 20 * 1.3333 =
    // 26.67; both are truncated, to 737 and 26.
    QTest::newRow("2560x1440") << QSize(2560, 1440) << QSize(800, 737) << 26 << 24;
    QTest::newRow("3840x2160") << QSize(3840, 2160) << QSize(1200, 1106) << 40 << 36;
    QTest::newRow("800x600 keeps") << QSize(800, 600) << QSize(600, 553) << 20 << 18;
}

void TestDialogs::aboutSizing()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, size);
    QFETCH(int, title);
    QFETCH(int, text);
    QCOMPARE(AboutDialog::dialogSize(dialogmetrics::scaleForLargerSide(screen)), size);
    useScreen(screen);
    AboutDialog d;
    QCOMPARE(d.size(), size);
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_title"))->font().pixelSize(), title);
    for (const char *name : {"label_copyright", "label_sf_ver", "label_phone", "label_web", "btn_OK"})
        QCOMPARE(d.findChild<QWidget *>(QLatin1String(name))->font().pixelSize(), text);
}

void TestDialogs::aboutTextsAndEscapedLink()
{
    // The address comes from the settings; markup in it stays text.
    {
        // The inner block matters: QSettings writes its changes to the file at the latest when it
        // is destroyed, so the value is on disk before the dialog is built.
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("/url/website_url"),
                          QStringLiteral("https://example.test/a?b=1&c=\"x\"><script>"));
    }
    AboutDialog d;
    // The texts keep their lookup keys, such as sf_Version, because this test installs no
    // translator.
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_sf_ver"))->text(), QStringLiteral("sf_Version 1.5.0.212"));
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_phone"))->text(), QString());
    auto *web = d.findChild<QLabel *>(QStringLiteral("label_web"));
    QVERIFY(web->openExternalLinks());
    // The address appears twice, as the link target and as the visible text, and both must be
    // escaped. An unescaped quote would end the href attribute and the rest would be parsed as
    // markup.
    QCOMPARE(web->text(),
             QStringLiteral(
                 "str_company_website<a href=\"https://example.test/a?b=1&amp;c=&quot;x&quot;&gt;&lt;script&gt;\" "
                 "style=\"color:#5B9BD5;\">"
                 "https://example.test/a?b=1&amp;c=&quot;x&quot;&gt;&lt;script&gt;</a>"));
    // Rendering the label's HTML back to plain text must return the address exactly as it was
    // stored, which shows that it is escaped once and not twice.
    QTextDocument doc;
    doc.setHtml(web->text());
    QCOMPARE(doc.toPlainText(), QStringLiteral("str_company_websitehttps://example.test/a?b=1&c=\"x\"><script>"));
    QCOMPARE(AboutDialog::websiteHtml(QStringLiteral("Website: "), QStringLiteral("http://a.test/")),
             QStringLiteral("Website: <a href=\"http://a.test/\" style=\"color:#5B9BD5;\">http://a.test/</a>"));
    // The temporary object is destroyed at the end of the statement and so writes the removal out.
    // The next dialog then has to fall back to the built-in https address, and later tests do not
    // see the odd one.
    QSettings(settingsFilePath(), QSettings::IniFormat).remove(QStringLiteral("/url/website_url"));
    AboutDialog plain;
    QVERIFY(plain.findChild<QLabel *>(QStringLiteral("label_web"))->text().contains(QLatin1String("href=\"https://")));
}

void TestDialogs::aboutEscapeRejects()
{
    AboutDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The order of the three ways out matters: the accepted result in the middle shows that the
    // last rejected one is not left over from Escape.
    d.show();
    d.findChild<QPushButton *>(QStringLiteral("btn_OK"))->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    d.show();
    d.findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
}

void TestDialogs::confirmSizing_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("message");
    QTest::newRow("1920: the minimum") << 1920 << QSize(300, 150) << 13 << 14;
    QTest::newRow("2560") << 2560 << QSize(399, 199) << 17 << 18;
    QTest::newRow("1366") << 1366 << QSize(300, 150) << 13 << 14;
    // At 3840 the width is 599, and half of that would be 299.5, just under the 300 expected at
    // 1920. So the row for 1920 already shows the lower limit, and 1366 gets the same numbers.
    QTest::newRow("3840") << 3840 << QSize(599, 299) << 25 << 27;
}

void TestDialogs::confirmSizing()
{
    QFETCH(int, screenWidth);
    QFETCH(QSize, size);
    QFETCH(int, button);
    QFETCH(int, message);
    const DialogConfirm::Sizing s = DialogConfirm::sizingFor(screenWidth);
    QCOMPARE(s.size, size);
    QCOMPARE(s.buttonPixels, button);
    QCOMPARE(s.messagePixels, message);
    useScreen(QSize(screenWidth, 1080));
    DialogConfirm d;
    QCOMPARE(d.size(), size);
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(d.minimumSize(), size);
    QCOMPARE(d.maximumSize(), size);
}

void TestDialogs::confirmIgnoresEscape()
{
    DialogConfirm d;
    bool escapeKeptIt = false;
    // showMessage returns only once the dialog is finished, so the key presses are queued
    // beforehand and run from the event loop inside it. The captured locals stay valid because
    // they outlive that call.
    QTimer::singleShot(0, &d, [&] {
        if (!QTest::qWaitForWindowExposed(&d, kWait))
            return;
        QTest::keyClick(&d, Qt::Key_Escape);
        // Escape goes to the button as well, since a key press normally reaches the focused child
        // before the dialog.
        QTest::keyClick(d.findChild<QPushButton *>(QStringLiteral("btn_confirm")), Qt::Key_Escape);
        // Leaves time for a delayed close to take effect, so that the visibility read next is the
        // settled one.
        QTest::qWait(100);
        escapeKeptIt = d.isVisible();
        d.findChild<QPushButton *>(QStringLiteral("btn_confirm"))->click();
    });
    QTimer::singleShot(kWait, &d, &QDialog::reject);  // never hang
    d.showMessage(QStringLiteral("Content is empty"));
    QVERIFY(escapeKeptIt);
    QCOMPARE(d.message(), QStringLiteral("Content is empty"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestDialogs::sendLogFailSizing_data()
{
    QTest::addColumn<int>("desktopWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("message");
    QTest::newRow("1920: the minimum") << 1920 << QSize(350, 100) << 13 << 15;
    QTest::newRow("2560") << 2560 << QSize(460, 131) << 17 << 19;
    // The input is the width of the whole desktop, so two monitors of 1920 count as 3840 and give
    // the larger dialog. Half of 691x197 lies below 350x100, which makes the first row the
    // minimum.
    QTest::newRow("two 1920 screens") << 3840 << QSize(691, 197) << 25 << 29;
}

void TestDialogs::sendLogFailSizing()
{
    QFETCH(int, desktopWidth);
    QFETCH(QSize, size);
    QFETCH(int, button);
    QFETCH(int, message);
    // Only the static calculation is checked here. The desktop width does not follow the faked
    // monitors, as the dialogmetrics test shows, so useScreen could not set it.
    const DialogSendLogFail::Sizing s = DialogSendLogFail::sizingFor(desktopWidth);
    QCOMPARE(s.size, size);
    QCOMPARE(s.buttonPixels, button);
    QCOMPARE(s.messagePixels, message);
}

void TestDialogs::sendLogFailButtonsAndEscape()
{
    DialogSendLogFail d;
    QSignalSpy retry(&d, &DialogSendLogFail::signal_retry);
    QSignalSpy save(&d, &DialogSendLogFail::signal_save_local);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(d.isVisible());
    // click() acts on the button directly and needs no visible window, so the second button can be
    // tested whatever the first one does to the dialog.
    d.findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
    d.findChild<QPushButton *>(QStringLiteral("btn_save_log_local"))->click();
    QCOMPARE(retry.size(), 1);
    QCOMPARE(save.size(), 1);
}

void TestDialogs::messageBoxMetrics_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << 15 << QPoint(760, 474);
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << 15 << QPoint(440, 446);
    QTest::newRow("portrait 800x1280") << QRect(0, 0, 800, 1280) << 15 << QPoint(200, 574);
    QTest::newRow("2560x1440") << QRect(0, 0, 2560, 1440) << 20 << QPoint(1080, 654);
    // The same panel as in the row above, but turned: 24 pixels instead of 20, so the font does
    // not depend on the larger side alone. The position stays plain centring: (1440 - 400) / 2 =
    // 520 and (2560 - 132) / 2 = 1214.
    QTest::newRow("portrait 1440x2560") << QRect(0, 0, 1440, 2560) << 24 << QPoint(520, 1214);
    // The monitor's own offset is added to the centred position: 1280 + (1920 - 400) / 2 = 2040.
    QTest::newRow("primary right of another") << QRect(1280, 0, 1920, 1080) << 15 << QPoint(2040, 474);
}

void TestDialogs::messageBoxMetrics()
{
    QFETCH(QRect, screen);
    QFETCH(int, pixels);
    QFETCH(QPoint, pos);
    QCOMPARE(messageBox::pixelSizeFor(screen.size()), pixels);
    QCOMPARE(messageBox::positionFor(screen, QSize(400, 132)), pos);
    useScreen(screen);
    auto *box = new messageBox;
    QCOMPARE(box->size(), QSize(400, 132));
    QCOMPARE(box->pos(), pos);
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("label_middle"))->font().pixelSize(), pixels);
    QCOMPARE(box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->font().pixelSize(), pixels);
    // The box deletes itself only after it has been run, as the next test shows. This one was
    // never shown, so it is deleted by hand.
    delete box;
}

void TestDialogs::messageBoxDeletedAfterExec()
{
    // QPointer turns null when the object is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<messageBox> box = new messageBox;
    box->setText(QStringLiteral("The application is already running!"));
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("label_middle"))->text(),
             QStringLiteral("The application is already running!"));
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("label_title"))->text(), QStringLiteral("Quorix"));
    // Queued before exec because exec blocks; the click then ends the dialog from within its event
    // loop.
    QTimer::singleShot(0, box, [box] {
        if (QTest::qWaitForWindowExposed(box.data(), kWait))
            box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
    });
    box->exec();
    // From here on the box may be gone, so only the pointer itself is examined. Waiting also
    // allows for a deletion that is deferred to the event loop.
    QVERIFY(QTest::qWaitFor([&] { return box.isNull(); }, kWait));
}

void TestDialogs::openOnThePrimaryMonitor_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QRect>("primary");
    QTest::addColumn<QRect>("other");
    // The lab's one X screen split into two monitors; a primary monitor need not start at the
    // desktop's origin.
    const QRect left(0, 0, 960, 1080), right(960, 0, 960, 1080);
    const QRect top(0, 0, 1920, 540), bottom(0, 540, 1920, 540);
    // Five dialogs with three layouts each make 15 rows. The two monitors of a layout are equal in
    // size, so they can be swapped later without changing the size a dialog should have.
    for (const char *dialog : {"mini", "about", "preview", "update offer", "update progress"}) {
        QTest::addRow("%s, primary on the right", dialog) << QString::fromLatin1(dialog) << right << left;
        QTest::addRow("%s, primary on the left", dialog) << QString::fromLatin1(dialog) << left << right;
        QTest::addRow("%s, primary below", dialog) << QString::fromLatin1(dialog) << bottom << top;
    }
}

// The dialogs without a parent open in the middle of the primary monitor, also when one X screen
// spans several monitors, and again on the primary one of the moment each time they are shown.
void TestDialogs::openOnThePrimaryMonitor()
{
    QFETCH(QString, dialog);
    QFETCH(QRect, primary);
    QFETCH(QRect, other);
    std::unique_ptr<QDialog> d;
    // Each shown the way the program shows it.
    const auto show = [&] {
        // The update offer is opened by a version reply that says an update is needed, and the
        // progress dialog by the start of a download. The about and preview dialogs take the plain
        // show() at the end.
        if (auto *box = qobject_cast<MiniMessagebox *>(d.get()))
            box->showTip(QStringLiteral("Input source change,please reconnect!"));
        else if (auto *offer = qobject_cast<UpdateMessageDialog *>(d.get()))
            offer->Slot_EventNewVersion(R"({"code":0,"needUpdate":true,"versionCode":"72","updateInfo":"Fixes"})");
        else if (auto *progress = qobject_cast<UpdateProgressDialog *>(d.get()))
            progress->EventDownloadStart();
        else
            d->show();
    };
    // Has to come before the construction below, because the update dialogs are checked for a size
    // taken from the primary monitor before they are ever shown.
    platform::setFakeMonitorLayout({{QStringLiteral("OTHER"), other, false}, {QStringLiteral("MAIN"), primary, true}});
    if (dialog == QLatin1String("mini"))
        d.reset(new MiniMessagebox);
    else if (dialog == QLatin1String("about"))
        d.reset(new AboutDialog);
    else if (dialog == QLatin1String("preview"))
        d.reset(new PreviewConfirmDialog);
    else if (dialog == QLatin1String("update offer"))
        d.reset(new UpdateMessageDialog);
    else
        d.reset(new UpdateProgressDialog);
    // The update dialogs take their size from the primary monitor too, not from the whole screen.
    if (qobject_cast<UpdateMessageDialog *>(d.get()))
        QCOMPARE(d->size(), offerDialogSize(primary.width()));
    else if (qobject_cast<UpdateProgressDialog *>(d.get()))
        QCOMPARE(d->size(), progressDialogSize(primary.width()));

    // The second round shows the same object again after the monitors were swapped, so a position
    // worked out once in the constructor would fail.
    for (int round = 0; round < 2; ++round) {
        show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // For example, a 400x200 dialog on the right monitor, which starts at 960 and measures
        // 960x1080, belongs at x = 960 + 280 = 1240 and y = 440.
        const QPoint centred =
            primary.topLeft() + QPoint((primary.width() - d->width()) / 2, (primary.height() - d->height()) / 2);
        QCOMPARE(d->pos(), centred);
        // Where the window manager has put it.
        QTRY_VERIFY2_WITH_TIMEOUT(primary.contains(d->frameGeometry().center()),
                                  qPrintable(QStringLiteral("centre at %1,%2")
                                                 .arg(d->frameGeometry().center().x())
                                                 .arg(d->frameGeometry().center().y())),
                                  kWait);
        d->hide();
        // The monitors change places while the dialog is hidden.
        std::swap(primary, other);
        // QFETCH made local copies, so the swap affects this row only. The new layout must be in
        // place before the next show, which is when the dialog has to look up the primary monitor
        // again.
        platform::setFakeMonitorLayout(
            {{QStringLiteral("OTHER"), other, false}, {QStringLiteral("MAIN"), primary, true}});
    }
}

void TestDialogs::iconHelperWithoutFont()
{
    // The icon font is not among the resources: no family, and the setters still work.
    QCOMPARE(IconHelper::familyFrom({}), QString());
    // With several families the first one is taken.
    QCOMPARE(IconHelper::familyFrom({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A"));
    IconHelper helper;
    QVERIFY(!helper.hasIconFont());
    QLabel label;
    QPushButton button;
    // Without the icon font the character is still set as text and the point size still applied;
    // only the family is left as it was.
    helper.setIcon(&label, QChar(0xf00d), 14);
    helper.setIcon(&button, QChar(0xf00c), 9);
    QCOMPARE(label.text(), QString(QChar(0xf00d)));
    QCOMPARE(label.font().pointSize(), 14);
    QCOMPARE(button.text(), QString(QChar(0xf00c)));
}

void TestDialogs::uploadUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("url");
    const QString path = QStringLiteral("/CalveroRestfulServices/YXuploadLogFile.json");
    QTest::newRow("host only") << "feedback.test"
                               << "http://feedback.test" + path;
    QTest::newRow("http with port") << "http://127.0.0.1:8080"
                                    << "http://127.0.0.1:8080" + path;
    QTest::newRow("https stays") << "https://feedback.test"
                                 << "https://feedback.test" + path;
    // Only the scheme, host and port of the configured server survive; its path, query and
    // fragment give way to the fixed upload path.
    QTest::newRow("path replaced") << "http://feedback.test/x/y?z=1#f"
                                   << "http://feedback.test" + path;
    QTest::newRow("blanks") << "  http://feedback.test  "
                            << "http://feedback.test" + path;
    QTest::newRow("file scheme refused") << "file:///etc/passwd"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDialogs::uploadUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, url);
    QCOMPARE(feedbackUploadUrl(server).toString(), url);
}

// The dialogs' addresses are read as every option is: a FIFO at the settings file's name is never
// opened (it held the About dialog and the feedback form), and reads as the defaults.
void TestDialogs::addressSettings()
{
    const QString path = settingsFilePath();
    // On a fresh account the settings directory may not exist yet, and the FIFO could not be
    // created without it.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(makeFileKind(path, FileKind::Fifo, QByteArray()));
    QString website, feedback;
    // Opening a FIFO for reading normally blocks until someone writes to it, so a single careless
    // open would hang the caller. Both reads happen inside the callback, and their results are
    // compared afterwards.
    QVERIFY2(leavesFifoUnopened(path,
                                [&] {
                                    website = readWebsiteUrl();
                                    feedback = readFeedbackServer();
                                }),
             "a read opened the FIFO");
    QCOMPARE(website, QStringLiteral("https://www.norvalt.example/"));
    QCOMPARE(feedback, QStringLiteral("http://feedback.norvalt.example"));
    // An ordinary file at the same path must be read, which shows that the defaults above came
    // from the kind of file and not from a path nobody looks at. The feedback server is returned
    // as written, without a scheme; feedbackUploadUrl is what adds http.
    QVERIFY(makeFileKind(path, FileKind::Regular, "[url]\nwebsite_url=https://w.example/\nfeedback_url=f.example\n"));
    QCOMPARE(readWebsiteUrl(), QStringLiteral("https://w.example/"));
    QCOMPARE(readFeedbackServer(), QStringLiteral("f.example"));
    // Removes the file so that these addresses do not reach a later run.
    QVERIFY(QFile::remove(path));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
