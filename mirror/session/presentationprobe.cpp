#include "presentationprobe.h"

#include "foundation/settings.h"
#include "platform/foreground.h"
#include "platform/screen.h"
#include "rtsprules.h"

#include <QDebug>
#include <QSettings>

#include <cstdio>

PresentationProbe::PresentationProbe() : m_probe(new platform::ForegroundProbe)
{
}

PresentationProbe::~PresentationProbe() = default;

int PresentationProbe::value()
{
    if (!m_probe->isOpen()) {
        std::printf("!!! Failed to gather information on system processes! \n");
        std::fflush(stdout);
        return 0;
    }
    const platform::ForegroundWindow w = m_probe->query();
    if (!w.found)
        return 0;
    const int v = rtsprules::presentationValue(w.executable, w.frame, platform::primaryScreenSize(), programs());
    if (v)
        qDebug("fullscreen");
    return v;
}

QStringList PresentationProbe::programs()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("/other/PresentationPrograms"));
    if (!value.isValid())
        return rtsprules::defaultPresentationPrograms();
    QStringList names;
    for (const QString &name : value.toStringList()) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            names << trimmed;
    }
    return names;
}
