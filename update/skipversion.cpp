/*
 * Keeps the skipped version code in the settings store, so the choice outlasts a run.
 */
#include "skipversion.h"

#include "foundation/settings.h"

#include <QDebug>
#include <QFileInfo>
#include <QVariant>

int getSkipVersionNumber()
{
    // A value that is no number converts to 0 and so counts as none skipped.
    const int version = readSetting(QStringLiteral("Update/SkipVersionNumber"), QVariant()).toInt();
    qDebug() << "AppDataLocationPath:" << QFileInfo(settingsFilePath()).absolutePath();
    return version;
}

void setSkipVersionNumber(int version)
{
    writeSetting(QStringLiteral("Update/SkipVersionNumber"), QVariant(version));
}
