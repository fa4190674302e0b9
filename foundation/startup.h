#pragma once

#include <QString>
#include <QList>
#include <QStringList>

// The start-up services around main: look, language, log and the reports written at start-up.

// The per-user data folder (settings, log, crash dumps), computed at each call: it follows the
// application name that start-up sets.
QString appDataFolder();

// Loads ":/res/res/<name>.css" as the application style sheet (empty when the resource is missing)
// and sets the palette derived from the button colour #F0F0F0 in every case.
void loadStyleSheet(const QString &name);

// The translation resource for a Windows-style language id, and whether picking it writes a
// "load .. .qm" note to Qt's debug output (that note names the file).
struct TranslationChoice
{
    QString path;
    const char *debugNote;  // null when nothing is written
};
TranslationChoice translationForLanguage(int langId);

// Installs one translator, chosen by the user's interface language; returns the install result.
// The translator lives until the process ends.
bool loadTranslations();

// The families the forms and the start-up name (Windows fonts) and what stands in for each on this
// platform, in order: a metric-compatible Latin face where one exists, then faces that cover the
// Chinese and Thai texts of the translations.
struct FontSubstitute
{
    QString family;
    QStringList substitutes;
};
QList<FontSubstitute> fontSubstitutes();

// Registers fontSubstitutes() with QFont, so every widget that asks for a Windows family gets the
// stand-ins. Called at start-up before the application font is set.
void installFontSubstitutes();

// Logger at Trace, to the debugger output and to "NorvaltClient.txt" in the data folder (rotated
// at 5242880 bytes, two old files kept). Creates the data folder when missing.
void setupLogging();

// Six Debug lines: product, operating system, processor, memory, adapters, compositor.
void logSystemInfo();

// The network-details report (run on a pool thread by NetWorkDetailRunnable): the adapter report
// command's output, one Info line per line, then the Wi-Fi report.
void logNetworkDetail();

// The time limit of the adapter report command: a command that hangs must not hold a pool thread.
const int kAdapterReportTimeoutMs = 10000;

// Runs the adapter report command (program and arguments) for at most timeoutMs and returns its
// trimmed, non-empty output lines, decoded as UTF-8 and read at most 2048 bytes at a time.
QStringList runReportCommand(const QString &program, const QStringList &arguments, int timeoutMs);
