// The eight built-in translations against the program's own texts: every text of every form and
// every tr() call has a real translation in each .qm, and the fonts that start-up substitutes for
// the forms' Windows families draw every character of it (no empty boxes in Chinese or Thai).

#include "foundation/startup.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The first three fields are the key under which QTranslator looks a text up, so they must stay
// exactly as lupdate reports them. The flag marks a message with plural forms, which has to be
// looked up with a number.
struct SourceText
{
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
};

// Each code names a resource, such as "de" for ":/res/res/de.qm", and becomes a row in the two
// tests that load translations. A language missing here goes unchecked.
const QStringList kLanguages = {"de", "en", "es", "fr", "id", "it", "th", "zh"};

// The texts the program asks to translate, as lupdate finds them in the forms and the sources.
QList<SourceText> scanSources(QString *error)
{
    QList<SourceText> out;
    // Deletes itself with the scan file on return, so the file must be parsed before this function
    // ends.
    QTemporaryDir dir;
    const QString src = QStringLiteral(NORVALT_SOURCE_DIR);
    const QString ts = dir.path() + QStringLiteral("/scan.ts");
    QStringList args{"-silent", "-no-obsolete", "-locations", "none", "-extensions", "ui,cpp,h"};
    // Texts in folders outside this list are not scanned, so a new source folder with translatable
    // texts has to be added here.
    for (const char *folder : {"app", "foundation", "mirror", "receiver", "ui", "update"})
        args << src + QLatin1Char('/') + QLatin1String(folder);
    args << "-ts" << ts;
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral("lupdate"), args);
    // Also false when lupdate could not be started at all. The limit is four minutes, and because
    // the channels are merged, readAll() returns what lupdate printed on its error output too.
    if (!lupdate.waitForFinished(240000) || lupdate.exitCode() != 0) {
        *error = QStringLiteral("lupdate failed: ") + QString::fromUtf8(lupdate.readAll());
        return out;
    }
    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("lupdate wrote nothing");
        return out;
    }
    QXmlStreamReader xml(&file);
    QString context;
    SourceText current;
    // In a .ts file the name of a context comes before its messages, so the last name read holds
    // for the messages that follow. Starting a message resets all four fields, which keeps a
    // comment from leaking into the next message.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("message"))
                current = SourceText{context, QString(), QString(),
                                     xml.attributes().value("numerus") == QLatin1String("yes")};
            else if (xml.name() == QLatin1String("source"))
                current.source = xml.readElementText();
            else if (xml.name() == QLatin1String("comment"))
                current.comment = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // A message without a source text has nothing to look up.
            if (!current.source.isEmpty())
                out << current;
        }
    }
    // A parse error also ends the loop above, so the texts read so far are returned and the caller
    // has to look at the error.
    if (xml.hasError())
        *error = xml.errorString();
    return out;
}

// Returns a set, so order and repeats do not count: "%1 of %2" and "%2: %1, %1" compare equal. A
// single digit is matched, hence "%12" is taken as "%1", and "%n" is ignored.
QSet<QString> placeholders(const QString &text)
{
    QSet<QString> out;
    static const QRegularExpression re(QStringLiteral("%\\d"));
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out.insert(it.next().captured());
    return out;
}

// Characters of text that the font (with its substitutes and the system's fallbacks) draws as
// the empty glyph.
QString missingGlyphs(const QFont &font, const QString &text)
{
    // The layout shapes the text as a widget would, with font fallback, so a character missing
    // from the first family may still come from another face.
    QTextLayout layout(text, font);
    layout.beginLayout();
    // The body is empty on purpose: each call adds a line, and an invalid one means the text is
    // used up.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    // Glyph index 0 is the font's "not defined" glyph, the box that appears when no face has the
    // character.
    int zeros = 0;
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0)
                ++zeros;
        }
        families << run.rawFont().familyName();
    }
    if (zeros == 0)
        return QString();
    // The number is filled in first, then both strings in one call, so a "%3" inside the text
    // itself is not taken for a placeholder.
    return QStringLiteral("%1 empty glyphs in \"%2\" (faces: %3)")
        .arg(zeros)
        .arg(text, families.join(QStringLiteral(", ")));
}

}  // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextTranslated_data();
    void everyTextTranslated();
    void formFontsResolveToInstalledFaces_data();
    void formFontsResolveToInstalledFaces();
    void everyTranslationDrawsWithTheFormFonts_data();
    void everyTranslationDrawsWithTheFormFonts();

private:
    // Filled once by initTestCase(), then read by both tests that go through the translations.
    QList<SourceText> m_texts;
};

void TestTranslations::initTestCase()
{
    QString error;
    m_texts = scanSources(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The forms of the main window and the dialogs are all there.
    QSet<QString> contexts;
    // With an empty or partial scan the loops over m_texts would pass without checking much, so
    // known contexts must be present.
    for (const SourceText &t : m_texts)
        contexts.insert(t.context);
    for (const char *c : {"NorvaltMainWindow", "QuorixDeviceItemWidget", "NorvaltPasswordDialog", "AboutDialog",
                          "messageBox", "UpdateMessageDialog"})
        QVERIFY2(contexts.contains(QLatin1String(c)), c);
    installFontSubstitutes();
}

void TestTranslations::everyTextTranslated_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &l : kLanguages)
        QTest::newRow(qPrintable(l)) << l;
}

// A text left out of a language shows its lookup key ("str_...", "finde devices") on screen.
void TestTranslations::everyTextTranslated()
{
    QFETCH(QString, language);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    // Faults are collected and reported together, so one run shows all the gaps of a language.
    QStringList faults;
    for (const SourceText &t : m_texts) {
        // A count of -1 means "no plural"; plural messages are asked for with 1. The UTF-8
        // temporaries live until the call has returned, so the pointers into them stay valid.
        const QString out =
            translator.translate(t.context.toUtf8().constData(), t.source.toUtf8().constData(),
                                 t.comment.isEmpty() ? nullptr : t.comment.toUtf8().constData(), t.numerus ? 1 : -1);
        const QString where = t.context + QStringLiteral(" / \"") + t.source + QLatin1Char('"');
        if (out.trimmed().isEmpty())
            faults << where + QStringLiteral(": no translation");
        else if (out.startsWith(QLatin1String("str_")) || out.startsWith(QLatin1String("sf_")))
            faults << where + QStringLiteral(": translated to a key: ") + out;
        else if (placeholders(out) != placeholders(t.source))
            faults << where + QStringLiteral(": placeholders differ: ") + out;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestTranslations::formFontsResolveToInstalledFaces_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    // Calibri's stand-in keeps its metrics, so texts sized for it keep fitting their buttons.
    QTest::newRow("Calibri") << "Calibri"
                             << "Carlito";
    QTest::newRow("Microsoft YaHei") << "Microsoft YaHei"
                                     << "WenQuanYi Micro Hei";
    QTest::newRow("YaHei (Chinese name)") << QStringLiteral("\u5fae\u8f6f\u96c5\u9ed1") << "WenQuanYi Micro Hei";
    QTest::newRow("NSimSun (Chinese name)") << QStringLiteral("\u65b0\u5b8b\u4f53") << "WenQuanYi Micro Hei";
}

void TestTranslations::formFontsResolveToInstalledFaces()
{
    QFETCH(QString, family);
    QFETCH(QString, expected);
    // Every stand-in start-up names is installed (./dev deps installs them).
    const QStringList installed = QFontDatabase().families();
    // The whole table is checked in each data row, so one missing font fails them all, whichever
    // family the row is about.
    for (const FontSubstitute &entry : fontSubstitutes()) {
        for (const QString &s : entry.substitutes)
            QVERIFY2(installed.contains(s), qPrintable(s + QStringLiteral(" is not installed")));
    }
    QFont font(family, 10);
    // QFontInfo names the face actually matched, while QFont::family() would just repeat the
    // requested name.
    QCOMPARE(QFontInfo(font).family(), expected);
}

void TestTranslations::everyTranslationDrawsWithTheFormFonts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("family");
    // Eight languages by two families give sixteen rows, named like "de Calibri".
    for (const QString &l : kLanguages) {
        for (const char *family : {"Microsoft YaHei", "Calibri"})
            QTest::newRow(qPrintable(l + QLatin1Char(' ') + QLatin1String(family))) << l << QString::fromLatin1(family);
    }
}

void TestTranslations::everyTranslationDrawsWithTheFormFonts()
{
    QFETCH(QString, language);
    QFETCH(QString, family);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    QFont font(family, 10);
    QStringList faults;
    for (const SourceText &t : m_texts) {
        const QString out =
            translator.translate(t.context.toUtf8().constData(), t.source.toUtf8().constData(),
                                 t.comment.isEmpty() ? nullptr : t.comment.toUtf8().constData(), t.numerus ? 1 : -1);
        QString text = out;
        // Tags are not drawn, so their characters must not be judged: "<b>OK</b> now" is checked
        // as "OKnow" once the next step has removed the space.
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));  // rich text markup
        // Spaces, soft hyphens and zero-width spaces show nothing, yet a face without a glyph for
        // them would count as a fault.
        text.remove(QRegularExpression(QStringLiteral("[\\s\\x{00AD}\\x{200B}]")));
        // A missing translation ends up here too; everyTextTranslated() is the test that reports
        // it.
        if (text.isEmpty())
            continue;
        const QString fault = missingGlyphs(font, text);
        if (!fault.isEmpty())
            faults << t.context + QStringLiteral(": ") + fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
