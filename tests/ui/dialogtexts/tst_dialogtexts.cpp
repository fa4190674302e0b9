// Every dialog, in every built-in language: each text the user sees is a real translation, never
// the key it was looked up by.

#include "ui/aboutdialog.h"
#include "ui/dialogconfirm.h"
#include "ui/dialogfreedback.h"
#include "ui/dialogsendlogfail.h"
#include "ui/messagebox.h"
#include "ui/minimessagebox.h"
#include "receiver/norvaltpassworddialog.h"
#include "ui/previewconfirmdialog.h"
#include "ui/toast.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

// Runs once per language: it installs the translation, builds the dialogs, and searches their
// texts for lookup keys. Texts that appear only later in a dialog's life are looked up directly
// instead.
class TestDialogTexts : public QObject
{
    Q_OBJECT
private slots:
    void noKeyShows_data();
    void noKeyShows();
};

namespace {

// Texts that are lookup keys rather than words: seeing one means a translation is missing.
bool looksLikeKey(const QString &text)
{
    // These are compared as whole texts and case-sensitively, so a sentence that contains one of
    // them passes. A translation identical to its key fails in every language, English included.
    static const QStringList keys = {QStringLiteral("Dialog"),
                                     QStringLiteral("Comfirm"),
                                     QStringLiteral("Confirm"),
                                     QStringLiteral("submit"),
                                     QStringLiteral("please disconnect cast and preview"),
                                     QStringLiteral("Log sent failed"),
                                     QStringLiteral("Save log to local"),
                                     QStringLiteral("content must not empty"),
                                     QStringLiteral("upload success"),
                                     QStringLiteral("Please enter your email address or phone number")};
    return text.startsWith(QLatin1String("str_")) || text.startsWith(QLatin1String("sf_")) || keys.contains(text);
}

// Collects the texts of nested and hidden children too, because findChildren searches the whole
// tree. Empty texts are harmless, as they match no key. A dialog that shows words through another
// kind of widget needs its own loop here.
QStringList shownTexts(QWidget *w)
{
    QStringList out{w->windowTitle()};
    for (QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        out << b->text();
    for (QPlainTextEdit *e : w->findChildren<QPlainTextEdit *>())
        out << e->placeholderText();
    return out;
}

}  // namespace

void TestDialogTexts::noKeyShows_data()
{
    QTest::addColumn<QString>("language");
    // Each code is also the name of a .qm resource, so a language added here needs its file.
    for (const char *lang : {"de", "en", "es", "fr", "id", "it", "th", "zh"})
        QTest::newRow(lang) << QString::fromLatin1(lang);
}

void TestDialogTexts::noKeyShows()
{
    QFETCH(QString, language);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    // Installed before any dialog is built, so that texts looked up in the constructors are
    // translated.
    QCoreApplication::installTranslator(&translator);

    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.emplace_back(new NorvaltPasswordDialog);
    // Called by name through the meta-object, so renaming the method or changing its parameter
    // gives no compile error here.
    QMetaObject::invokeMethod(dialogs.back().get(), "changeLayoutStatus", Q_ARG(int, -1));
    dialogs.emplace_back(new MiniMessagebox);
    dialogs.emplace_back(new PreviewConfirmDialog);
    dialogs.emplace_back(new AboutDialog);
    dialogs.emplace_back(new DialogConfirm);
    dialogs.emplace_back(new DialogSendLogFail);
    dialogs.emplace_back(new DialogFreedBack);
    auto *box = new messageBox;
    // Leaves the smart pointer as the only owner; otherwise closing the box would delete it and
    // the vector would delete it again.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    dialogs.emplace_back(box);

    for (const auto &d : dialogs) {
        for (const QString &text : shownTexts(d.get()))
            QVERIFY2(
                !looksLikeKey(text),
                qPrintable(
                    QStringLiteral("%1 in %2: %3").arg(language, QLatin1String(d->metaObject()->className()), text)));
    }
    // Texts set while the program runs.
    for (const auto &pair : QList<QPair<const char *, const char *>>{{"DialogFreedBack", "content must not empty"},
                                                                     {"DialogFreedBack", "upload success"},
                                                                     {"AboutDialog", "str_copyright"},
                                                                     {"AboutDialog", "str_company_website"},
                                                                     {"NorvaltPasswordDialog", "str_password_erro"},
                                                                     {"messageBox", "str_ok"}}) {
        // translate returns the source text itself when it finds no entry, so a result equal to
        // the key means a missing translation. The first of each pair is the context, which must
        // match the class name in the translation file.
        const QString text = QCoreApplication::translate(pair.first, pair.second);
        QVERIFY2(!text.isEmpty() && text != QLatin1String(pair.second), pair.second);
    }
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestDialogTexts)
#include "tst_dialogtexts.moc"
