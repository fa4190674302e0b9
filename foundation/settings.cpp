#include "settings.h"

#include "qslog/qslog.h"

#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/settings.ini");
}

bool syncSettings(QSettings &settings, const QString &what)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    QLOG_WARN() << "settings: could not write" << what << "to" << settings.fileName()
                << (settings.status() == QSettings::AccessError ? "(access error: disk full or not writable)"
                                                                : "(format error)");
    return false;
}

namespace {

QVariant readValue(const QString &key, const QVariant &defaultValue = QVariant())
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

void writeValue(const QString &key, int value)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, QVariant(value));
    syncSettings(settings, key);
}

} // namespace

int getAspectRatio() { return readValue(QStringLiteral("/other/AspectRatio")).toInt(); }
void setAspectRatio(int value) { writeValue(QStringLiteral("/other/AspectRatio"), value); }

int getMouseEnable() { return readValue(QStringLiteral("/other/MouseEnable"), QStringLiteral("1")).toInt(); }
void setMouseEnable(int value) { writeValue(QStringLiteral("/other/MouseEnable"), value); }

int getSoundEnable() { return readValue(QStringLiteral("/other/sound_enable"), QStringLiteral("1")).toInt(); }
void setSoundEnable(int value) { writeValue(QStringLiteral("/other/sound_enable"), value); }

int getTouchEnable() { return readValue(QStringLiteral("/other/TouchEnable"), QStringLiteral("1")).toInt(); }
void setTouchEnable(int value) { writeValue(QStringLiteral("/other/TouchEnable"), value); }

int getStreamMode() { return readValue(QStringLiteral("stream_mode")).toInt(); }
void setStreamMode(int value) { writeValue(QStringLiteral("stream_mode"), value); }

int getExtendScreenEnable() { return readValue(QStringLiteral("extend_screen_enable"), QStringLiteral("0")).toInt(); }
void setExtendScreenEnable(int value) { writeValue(QStringLiteral("extend_screen_enable"), value); }

QString readAuthUrl() { return readValue(QStringLiteral("/url/auth_url")).toString(); }
QString readConnectUrl() { return readValue(QStringLiteral("/url/connect_url")).toString(); }
QString readLogUrl() { return readValue(QStringLiteral("/url/log_url")).toString(); }
QString readMac2IpUrl() { return readValue(QStringLiteral("/url/mac2ip_url")).toString(); }

QString readPingServerUrl()
{
    QString url = readValue(QStringLiteral("/url/ping_server_url")).toString();
    if (url.startsWith(QLatin1String("http://"), Qt::CaseSensitive))
        url.remove(0, 7);
    return url;
}
