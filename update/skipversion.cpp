#include "skipversion.h"

#include "foundation/settings.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

int getSkipVersionNumber()
{
    const QString path = settingsFilePath();
    int version = 0;
    {
        QSettings settings(path, QSettings::IniFormat);
        version = settings.value(QStringLiteral("Update/SkipVersionNumber"), QVariant()).toInt();
    }
    qDebug() << "AppDataLocationPath:" << QFileInfo(path).absolutePath();
    return version;
}

void setSkipVersionNumber(int version)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Update/SkipVersionNumber"), version);
    syncSettings(settings, QStringLiteral("Update/SkipVersionNumber"));
}
