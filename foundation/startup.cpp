/*
 * Gives the process its look, language and log, then writes the start-up reports. Language and
 * fonts are each split into a function that only picks values and one that hands them to Qt. The
 * application name must be set before the data folder is asked for, the application object must
 * exist before the style sheet or translator is installed, and logging must be set up before the
 * reports, which go through the shared logger.
 */
#include "startup.h"

#include "networkinfo.h"
#include "systeminfo.h"

#include "platform/adapterreport.h"
#include "platform/locale.h"
#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QTranslator>

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void loadStyleSheet(const QString &name)
{
    QFile file(QStringLiteral(":/res/res/%1.css").arg(name));
    QString sheet;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // The sheet ends at the first zero byte, if there is one. Latin-1 turns each byte into one
        // character, so the resource has to keep to that encoding.
        const int end = bytes.indexOf('\0');
        sheet = QString::fromLatin1(end >= 0 ? bytes.left(end) : bytes);
    }
    qApp->setStyleSheet(sheet);
    QApplication::setPalette(QPalette(QColor(QStringLiteral("#F0F0F0"))));
}

TranslationChoice translationForLanguage(int langId)
{
    // Ids are matched whole. The low ten bits carry the language: 1031 is 1024 + 7 and 2055 is
    // 2048 + 7, both German. A variant not listed gets English, as 1028 (1024 + 4) does beside
    // 2052 (2048 + 4).
    switch (langId) {
    case 1033:
        return {QStringLiteral(":/res/res/en.qm"), "load en.qm"};
    case 2052:
        return {QStringLiteral(":/res/res/zh.qm"), "load zh.qm"};
    case 1054:
        return {QStringLiteral(":/res/res/th.qm"), nullptr};
    case 1057:
        return {QStringLiteral(":/res/res/id.qm"), nullptr};
    case 1031:
    case 2055:
    case 3079:
    case 4103:
    case 5127:
        return {QStringLiteral(":/res/res/de.qm"), nullptr};
    case 1036:
    case 2060:
    case 3084:
    case 4108:
    case 5132:
        return {QStringLiteral(":/res/res/fr.qm"), nullptr};
    case 1040:
    case 2064:
        return {QStringLiteral(":/res/res/it.qm"), nullptr};
    case 1034:
    case 2058:
    case 3082:
    case 4106:
    case 5130:
    case 6154:
    case 7178:
    case 8202:
    case 9226:
    case 10250:
    case 11274:
    case 12298:
    case 13322:
    case 14346:
    case 15370:
    case 16394:
    case 17418:
    case 18442:
    case 19466:
    case 20490:
        return {QStringLiteral(":/res/res/es.qm"), nullptr};
    default:
        return {QStringLiteral(":/res/res/en.qm"), "load en.qm"};
    }
}

namespace {
// The installed translator stays for the whole run, past the application object.
QTranslator *g_translator = nullptr;
}  // namespace

bool loadTranslations()
{
    // Qt stores only the pointer on install, so the translator must not be a local object.
    auto *translator = new QTranslator();
    g_translator = translator;
    const TranslationChoice choice = translationForLanguage(platform::locale::userDefaultUILanguage());
    if (choice.debugNote)
        qDebug() << choice.debugNote;
    translator->load(choice.path);
    return QCoreApplication::installTranslator(translator);
}

QList<FontSubstitute> fontSubstitutes()
{
    const QString chinese = QStringLiteral("WenQuanYi Micro Hei");
    const QString thai = QStringLiteral("Loma");
    const QString latin = QStringLiteral("DejaVu Sans");
    // Order matters: a character missing from the first face can come from a later one.
    const QStringList yahei{chinese, thai, latin};
    return {
        {QStringLiteral("Microsoft YaHei"), yahei},
        {QStringLiteral("\u5fae\u8f6f\u96c5\u9ed1"), yahei},  // the same family by its Chinese name
        {QStringLiteral("Calibri"), {QStringLiteral("Carlito"), chinese, thai, latin}},
        {QStringLiteral("NSimSun"), yahei},
        {QStringLiteral("\u65b0\u5b8b\u4f53"), yahei},  // NSimSun by its Chinese name
    };
}

void installFontSubstitutes()
{
    for (const FontSubstitute &entry : fontSubstitutes())
        QFont::insertSubstitutions(entry.family, entry.substitutes);
}

void setupLogging()
{
    QsLogging::Logger &logger = QsLogging::Logger::instance();
    logger.setLevel(QsLogging::Trace);
    const QString folder = appDataFolder();
    // Opening the log file would not create its parent folders, so they are made first.
    QDir().mkpath(folder);
    logger.addDestination(QsLogging::createDebugOutputDestination());
    logger.addDestination(
        QsLogging::createFileDestination(folder + QStringLiteral("/NorvaltClient.txt"), true, 5242880, 2));
}

void logSystemInfo()
{
    QLOG_DEBUG() << getProductLine();
    QLOG_DEBUG() << getOsName();
    QLOG_DEBUG() << getCpuInfo();
    QLOG_DEBUG() << getMemoryInfo();
    QLOG_DEBUG() << getNetworkInfo();
    QLOG_DEBUG() << getAeroInfo();
}

QStringList runReportCommand(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QStringList lines;
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs))
        return lines;
    // This wait needs no event loop, so it works on a pool thread, and it drains the output so the
    // command can't stall on a full pipe. After a kill, the short second wait lets the process
    // end; what it printed before is still read below.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
    }
    for (;;) {
        // A blank line still holds its newline, so an empty result means the output is used up. A
        // 5000-byte line arrives as pieces of 2048, 2048 and 904 bytes, each its own entry.
        const QByteArray line = process.readLine(2048);
        if (line.isEmpty())
            break;
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    return lines;
}

void logNetworkDetail()
{
    QLOG_INFO() << "NetWorkDetail:";
    // The command's output is UTF-8 here; the process-wide locale codec stays as it is, since
    // changing it would garble non-ASCII file paths (log, settings) for the rest of the run.
    const platform::AdapterReportCommand command = platform::adapterReportCommand();
    const QStringList lines = runReportCommand(command.program, command.arguments, kAdapterReportTimeoutMs);
    for (const QString &line : lines)
        QLOG_INFO() << line;
    // Logs its own line when a Wi-Fi link is up; the text itself is not needed here.
    getWlanInfo();
}
