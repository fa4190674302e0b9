// Shows one of the program's dialogs in a chosen language, the way the program styles them, so
// that it can be looked at (screenshots under Xvfb). Usage:
//   dialog-gallery <dialog> [language] [milliseconds]
// The dialog names are listed by running it without arguments.

#include "aboutdialog.h"
#include "dialogconfirm.h"
#include "dialogfreedback.h"
#include "dialogsendlogfail.h"
#include "messagebox.h"
#include "minimessagebox.h"
#include "norvaltpassworddialog.h"
#include "previewconfirmdialog.h"
#include "toast.h"
#include "rotate_widget.h"
#include "startup.h"

#include <QApplication>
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

void typeKeys(QWidget *target, const QList<int> &keys)
{
    for (int key : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
}

using Maker = std::function<QWidget *()>;

QMap<QString, Maker> dialogs()
{
    QMap<QString, Maker> m;
    m.insert(QStringLiteral("spinner"), [] {
        auto *w = new QWidget;
        w->setStyleSheet(QStringLiteral("background:#202427;"));
        w->resize(300, 200);
        auto *s = new Rotate_Widget(w);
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
        QMetaObject::invokeMethod(d, "changeLayoutStatus", Q_ARG(int, -1));
        return d;
    });
    m.insert(QStringLiteral("pin-loading"), [] {
        auto *d = new NorvaltPasswordDialog;
        QMetaObject::invokeMethod(d, "changeLayoutStatus", Q_ARG(int, 0));
        return d;
    });
    m.insert(QStringLiteral("toast"), [] {
        Toast *t = Toast::instance();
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
        b->setAttribute(Qt::WA_DeleteOnClose, false);
        b->setText(QCoreApplication::translate("QObject", "str_already_running"));
        return b;
    });
    return m;
}

QPoint centred(const QWidget *w)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    return QPoint((screen.width() - w->width()) / 2, (screen.height() - w->height()) / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QMap<QString, Maker> all = dialogs();
    const QStringList args = app.arguments();
    if (args.size() < 2 || !all.contains(args.at(1))) {
        QTextStream(stderr) << "usage: dialog-gallery <dialog> [language] [ms]\ndialogs: "
                            << all.keys().join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    const QString language = args.value(2, QStringLiteral("en"));
    QTranslator translator;
    if (!translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)))
        QTextStream(stderr) << "no translation " << language << "\n";
    app.installTranslator(&translator);
    loadStyleSheet(QStringLiteral("blue"));
    app.setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));

    QWidget *w = all.value(args.at(1))();
    if (!w->isVisible()) {
        if (!qobject_cast<Toast *>(w) && !qobject_cast<messageBox *>(w))
            w->move(centred(w));
        w->show();
    }
    QTimer::singleShot(500, [] { QTextStream(stdout) << "shown" << Qt::endl; });
    QTimer::singleShot(args.value(3, QStringLiteral("4000")).toInt(), &app, &QCoreApplication::quit);
    const int rc = app.exec();
    if (!qobject_cast<Toast *>(w))
        delete w;
    return rc;
}
