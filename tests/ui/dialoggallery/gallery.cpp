// Shows one of the program's dialogs in a chosen language, the way the program styles them, so
// that it can be looked at (screenshots under Xvfb). Usage:
//   dialog-gallery <dialog> [language] [milliseconds]
// The dialog names are listed by running it without arguments.

#include "ui/aboutdialog.h"
#include "receiver/desktop_preview.h"
#include "ui/dialogconfirm.h"
#include "ui/dialogfreedback.h"
#include "ui/dialogsendlogfail.h"
#include "ui/messagebox.h"
#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/minimessagebox.h"
#include "ui/norvaltmainwindow.h"
#include "receiver/norvaltpassworddialog.h"
#include "ui/previewconfirmdialog.h"
#include "ui/toast.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "foundation/rotate_widget.h"
#include "foundation/startup.h"
#include "ui_norvaltmainwindow.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMap>
#include <QScreen>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

// Delivers the presses straight to the target, so it needs neither focus nor a visible window.
// sendEvent() returns after handling and takes no ownership, which is why the event can live on
// the stack. No releases are sent, and the events carry no text.
void typeKeys(QWidget *target, const QList<int> &keys)
{
    for (int key : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
}

using Maker = std::function<QWidget *()>;

// Maps each name to a function that builds its widget. Nothing is built here: main() calls one
// maker after the translator, style sheet and font are in place. A maker returns a heap widget
// that main() deletes, the Toast excepted. QMap keeps its keys sorted, so the usage text lists
// them alphabetically.
QMap<QString, Maker> dialogs()
{
    QMap<QString, Maker> m;
    m.insert(QStringLiteral("spinner"), [] {
        auto *w = new QWidget;
        w->setStyleSheet(QStringLiteral("background:#202427;"));
        w->resize(300, 200);
        auto *s = new Rotate_Widget(w);
        // Centres a 91 pixel square in 300 by 200: (300 - 91) / 2 is 104.5 and (200 - 91) / 2 is
        // 54.5, both rounded up.
        s->setGeometry(105, 55, 91, 91);
        return w;
    });
    m.insert(QStringLiteral("pin"), [] {
        auto *d = new NorvaltPasswordDialog;
        typeKeys(d, {Qt::Key_1, Qt::Key_2, Qt::Key_Backspace, Qt::Key_2, Qt::Key_7});
        return d;
    });
    m.insert(QStringLiteral("pin-error"), [] {
        auto *d = new NorvaltPasswordDialog;
        // The slot is looked up by name at run time, so it need not be public. Renaming it or
        // changing its argument type would still compile, and the call would then fail with just a
        // warning.
        QMetaObject::invokeMethod(d, "changeLayoutStatus", Q_ARG(int, -1));
        return d;
    });
    m.insert(QStringLiteral("pin-loading"), [] {
        auto *d = new NorvaltPasswordDialog;
        QMetaObject::invokeMethod(d, "changeLayoutStatus", Q_ARG(int, 0));
        return d;
    });
    m.insert(QStringLiteral("toast"), [] {
        // A shared instance and not a new object, so main() must not delete it.
        Toast *t = Toast::instance();
        // The context and source text together are the lookup key and must match the translation
        // file letter for letter.
        t->showMessage(QCoreApplication::translate("NorvaltMainWindow", "the hwnd is unavailable"), 60000);
        return t;
    });
    m.insert(QStringLiteral("minimessagebox"), [] {
        auto *b = new MiniMessagebox;
        b->showTip(QCoreApplication::translate("NorvaltMainWindow", "Input source change,please reconnect!"));
        return b;
    });
    m.insert(QStringLiteral("previewconfirm"), [] { return new PreviewConfirmDialog; });
    m.insert(QStringLiteral("about"), [] { return new AboutDialog; });
    m.insert(QStringLiteral("confirm"), [] {
        auto *d = new DialogConfirm;
        // findChild() returns null when no child has this object name and type, so renaming the
        // label in the form would crash this maker.
        d->findChild<QLabel *>(QStringLiteral("label_message"))
            ->setText(QCoreApplication::translate("DialogFreedBack", "content must not empty"));
        return d;
    });
    m.insert(QStringLiteral("feedback"), [] {
        auto *d = new DialogFreedBack;
        d->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_problem"))
            ->setPlainText(QStringLiteral("The picture stops after a few minutes."));
        return d;
    });
    m.insert(QStringLiteral("sendlogfail"), [] { return new DialogSendLogFail; });
    m.insert(QStringLiteral("messagebox"), [] {
        auto *b = new messageBox;
        // main() deletes the widget after the event loop. If closing it deleted it as well, that
        // pointer would be dangling.
        b->setAttribute(Qt::WA_DeleteOnClose, false);
        // The source text is itself a key, so it appears as it stands when the language has no
        // translation for it.
        b->setText(QCoreApplication::translate("QObject", "str_already_running"));
        return b;
    });
    // The update dialogs, shown the way the updater shows them.
    m.insert(QStringLiteral("update-offer"), [] {
        auto *d = new UpdateMessageDialog;
        // The release notes are percent-encoded inside the JSON. %0A is a line break, and the last
        // item uses multi-byte UTF-8, so the picture shows long and non-ASCII text too.
        d->Slot_EventNewVersion(
            "{\"code\":0,\"needUpdate\":true,\"versionCode\":\"72\",\"updateInfo\":\"Version 1.5.0.213%0A%0A"
            "- Smoother casting on busy networks%0A- Sound stays in step with the picture%0A"
            "- %E4%BF%AE%E5%A4%8D%E8%BF%9E%E6%8E%A5%E9%97%AE%E9%A2%98\"}");
        return d;
    });
    m.insert(QStringLiteral("update-progress"), [] {
        auto *d = new UpdateProgressDialog;
        d->EventDownloadStart();
        // 31876543 of 73400320 is about 43 percent, which puts the dialog in the middle of a
        // download.
        d->EventDownloadProgress(31876543, 73400320);
        return d;
    });
    m.insert(QStringLiteral("update-checking"), [] {
        auto *d = new UpdateProgressDialog;
        d->EventDownloadStart();
        d->EventCheckingFile();
        return d;
    });
    m.insert(QStringLiteral("update-check-failed"), [] {
        auto *d = new UpdateProgressDialog;
        d->EventDownloadStart();
        d->EventCheckingFileFailed();
        return d;
    });
    // The main window on each of its pages, placed as the program places it.
    const QMap<QString, QString> pages{{"main-searching", "page_loading"},
                                       {"main-none-found", "page_unfind_devices"},
                                       {"main-list", "page_device_list"},
                                       {"main-connected", "page_connect_success"},
                                       {"main-casting", "page_cast"}};
    for (auto page = pages.cbegin(); page != pages.cend(); ++page) {
        // Copied for the lambda, which runs after the iterator and the pages map are gone.
        const QString name = page.value();
        m.insert(page.key(), [name] {
            auto *w = new NorvaltMainWindow(new FakeMainWindowBackend);
            Ui::NorvaltMainWindow *form = w->form();
            if (name == QLatin1String("page_device_list"))
                form->listWidget->addRow(
                    DeviceInfo{QStringLiteral("Lab Receiver"), QStringLiteral("10.213.0.2"), QStringLiteral("240")});
            form->stackedWidget->setCurrentWidget(w->findChild<QWidget *>(name));
            w->moveToCenter();
            // Shown here already, so main() finds it visible and leaves the position set by
            // moveToCenter() alone.
            w->show();
            return w;
        });
    }
    m.insert(QStringLiteral("main-menu"), [] {
        auto *w = new NorvaltMainWindow(new FakeMainWindowBackend);
        w->form()->btn_menu->show();
        w->moveToCenter();
        w->show();
        // Waits until the event loop runs and the window is laid out, because the menu is placed
        // relative to the button. With w as context the timer does nothing once the window is
        // gone. popup() returns at once, so the loop goes on.
        QTimer::singleShot(200, w,
                           [w] { w->optionsMenu()->popup(w->menuPosition(w->form()->btn_menu, w->optionsMenu())); });
        return w;
    });
    m.insert(QStringLiteral("main-picker"), [] {
        auto *w = new NorvaltMainWindow(new FakeMainWindowBackend);
        w->form()->stackedWidget->setCurrentWidget(w->form()->page_connect_success);
        w->moveToCenter();
        w->show();
        // Runs the click handler directly, after the page with its button has been made current.
        QMetaObject::invokeMethod(w, "on_btn_app_select_clicked", Q_ARG(bool, true));
        return w;
    });
    m.insert(QStringLiteral("preview"), [] {
        auto *p = new desktop_preview;
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(40, 90, 160));
        // The temporary painter ends with this statement, so painting is finished before the image
        // is saved.
        QPainter(&screen).fillRect(300, 200, 900, 500, QColor(230, 200, 60));
        QByteArray png;
        QBuffer buffer(&png);
        // save() needs an open device; the encoded bytes land in png, which showImage() takes in
        // place of an image.
        buffer.open(QIODevice::WriteOnly);
        screen.save(&buffer, "PNG");
        p->showImage(png);
        p->show();
        return p;
    });
    return m;
}

// Uses the size the widget has before it is shown, and the whole primary screen, counted from 0,
// 0.
QPoint centred(const QWidget *w)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    return QPoint((screen.width() - w->width()) / 2, (screen.height() - w->height()) / 2);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QMap<QString, Maker> all = dialogs();
    const QStringList args = app.arguments();
    // An unknown name ends here with exit code 2, before any style or translation is loaded.
    if (args.size() < 2 || !all.contains(args.at(1))) {
        QTextStream(stderr) << "usage: dialog-gallery <dialog> [language] [ms]\ndialogs: "
                            << all.keys().join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    const QString language = args.value(2, QStringLiteral("en"));
    QTranslator translator;
    // A missing translation is reported but does not stop the run; the texts then appear as their
    // source strings.
    if (!translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)))
        QTextStream(stderr) << "no translation " << language << "\n";
    app.installTranslator(&translator);
    loadStyleSheet(QStringLiteral("blue"));
    app.setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));

    // Has to follow the set-up above, since makers translate texts while they build the widget.
    QWidget *w = all.value(args.at(1))();
    if (!w->isVisible()) {
        // These three types are shown without being moved, so their position is left to them.
        if (!qobject_cast<Toast *>(w) && !qobject_cast<messageBox *>(w) && !qobject_cast<desktop_preview *>(w))
            w->move(centred(w));
        w->show();
    }
    // Printed and flushed after half a second of event loop, so a script can wait for the word
    // before taking its picture. A run shorter than 500 ms ends without it.
    QTimer::singleShot(500, [] { QTextStream(stdout) << "shown" << Qt::endl; });
    // Text that is no number becomes 0 and ends the program as soon as the loop starts.
    QTimer::singleShot(args.value(3, QStringLiteral("4000")).toInt(), &app, &QCoreApplication::quit);
    const int rc = app.exec();
    // Deleted while the QApplication still exists, as widgets require.
    if (!qobject_cast<Toast *>(w))
        delete w;
    return rc;
}
