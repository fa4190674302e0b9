/*
 * Stores per-user registry values in one INI-style text file, with a section for each key and a
 * name=value line for each entry. Both reading and writing first reduce the key path to the part
 * below the user hive, then scan the file's lines anew, as nothing is cached. Writing changes
 * those lines in memory and replaces the whole file. Key and value names are compared without
 * regard to case.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

namespace platform {
namespace registry {

namespace {

// "HKEY_CURRENT_USER\Software\X" -> "Software\X"; empty when the path names another hive.
bool splitUserKey(const QString &keyPath, QString *subKey)
{
    QString path = keyPath.trimmed();
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int slash = path.indexOf(QLatin1Char('\\'));
    const QString hive = slash < 0 ? path : path.left(slash);
    if (hive.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) != 0
        && hive.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) != 0)
        return false;
    // Empty parts are dropped, so doubled or trailing separators do not matter:
    // "HKCU/Software//X/" gives "Software\X". The bare hive name is accepted too and gives an
    // empty subkey.
    QStringList parts = (slash < 0 ? QString() : path.mid(slash + 1)).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    *subKey = parts.join(QLatin1Char('\\'));
    return true;
}

// Slashes in a heading become backslashes, the form splitUserKey() produces, so "[Software/X]"
// matches the key "Software\X".
bool isSection(const QString &line, QString *name)
{
    if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')))
        return false;
    *name = line.mid(1, line.size() - 2).trimmed();
    name->replace(QLatin1Char('/'), QLatin1Char('\\'));
    return true;
}

// A missing file reads as no lines: readValue() then returns its default and writeValue() starts a
// new file.
QStringList readLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    in.setCodec("UTF-8");
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

}  // namespace

QString userHivePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/registry/HKEY_CURRENT_USER.ini");
}

QString readValue(const QString &keyPath, const QString &valueName, const QString &defaultValue)
{
    QString subKey;
    if (!splitUserKey(keyPath, &subKey))
        return defaultValue;
    bool inKey = false;
    for (const QString &raw : readLines(userHivePath())) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        QString section;
        if (isSection(line, &section)) {
            inKey = section.compare(subKey, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first '=' separates, so "Path=a=b" yields "a=b". Blanks around the value are
        // not preserved.
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inKey || eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(valueName, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return defaultValue;
}

// Names with '=' and texts with a line feed are refused, because they would read back as a
// different entry or as extra lines.
bool writeValue(const QString &keyPath, const QString &valueName, const QString &value)
{
    QString subKey;
    if (!splitUserKey(keyPath, &subKey) || valueName.contains(QLatin1Char('=')) || valueName.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\n')))
        return false;
    const QString file = userHivePath();
    QStringList lines = readLines(file);
    const QString entry = valueName + QLatin1Char('=') + value;
    // insertAt is the line index for a new entry, -1 while the section is not found, and -2 once
    // an existing entry was replaced.
    int sectionAt = -1, insertAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        QString section;
        if (isSection(line, &section)) {
            if (sectionAt >= 0)
                break;
            if (section.compare(subKey, Qt::CaseInsensitive) == 0)
                sectionAt = insertAt = i + 1;
            continue;
        }
        if (sectionAt < 0)
            continue;
        // Follows the last non-blank line of the section. With "[A]", "x=1", "", "[B]", a new
        // entry for A goes to index 2, ahead of the blank line that separates the sections.
        if (!line.isEmpty())
            insertAt = i + 1;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).trimmed().compare(valueName, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            insertAt = -2;
            break;
        }
    }
    if (sectionAt < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + subKey + QLatin1Char(']') << entry;
    } else if (insertAt >= 0) {
        lines.insert(insertAt, entry);
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the old content intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return out.commit();
}

}  // namespace registry
}  // namespace platform
