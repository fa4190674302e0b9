/*
 * Works out menu positions, tray actions, window scaling and the service address from plain
 * inputs. Apart from the two settings readers and PressGesture, which counts between calls,
 * results depend on the arguments alone.
 */
#include "menurules.h"

#include "foundation/settings.h"

#include <QRegularExpression>

#include <algorithm>

namespace menurules {

QPoint menuPosition(const QSize &button, const QSize &menu, float scale)
{
    // A menu wider than its button gets a negative x: button 40 x 30, menu 100 wide and scale 1.5
    // give (-30, 48).
    return QPoint(button.width() / 2 - menu.width() / 2, static_cast<int>(button.height() + 12 * scale));
}

TrayStep trayStep(QSystemTrayIcon::ActivationReason reason, bool windowHidden)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return windowHidden ? TrayStep::ShowNormal : TrayStep::Hide;
    case QSystemTrayIcon::DoubleClick:
        return windowHidden ? TrayStep::ShowNormal : TrayStep::Nothing;
    default:
        return TrayStep::Nothing;
    }
}

WindowScale windowScale(const QSize &screen)
{
    WindowScale result;
    const int larger = std::max(screen.width(), screen.height());
    if (larger > 960) {
        // 2560 x 1440 gives 1.33, so 1266 x 765 and offset 466. At 5120 x 1440 the width asks for
        // 2.67, but 1440 / 574 limits it to 2.51.
        float scale = static_cast<float>(larger) / 1920.0f;
        // 950 x 574 times the scale must fit the screen in both directions.
        scale = std::min(
            {scale, static_cast<float>(screen.width()) / 950.0f, static_cast<float>(screen.height()) / 574.0f});
        result.scale = scale;
        result.resize = true;
        result.size = QSize(static_cast<int>(950 * scale), static_cast<int>(574 * scale));
    }
    result.panelOffset = static_cast<int>(350 * result.scale);
    return result;
}

bool PressGesture::press(uint32_t now)
{
    if (!m_started) {
        m_started = true;
        m_last = now;
    }
    // Unsigned subtraction survives the clock's wrap: from 4294967200 to 100 is 196 ms. A gap of
    // exactly 500 already restarts the count.
    if (static_cast<uint32_t>(now - m_last) < 500)
        ++m_count;
    else
        m_count = 0;
    m_last = now;
    if (m_count >= 10) {
        m_count = 0;
        return true;
    }
    return false;
}

QUrl serviceUrl(const QString &host, const QString &key)
{
    static const QRegularExpression hostPattern(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*(:[0-9]{1,5})?$"));
    static const QRegularExpression keyPattern(QStringLiteral("^[0-9a-f]{32}$"));
    // The patterns admit no slash, "@" or "?", so neither setting can change the address's
    // structure. Empty settings fail here too.
    if (!hostPattern.match(host).hasMatch() || !keyPattern.match(key).hasMatch())
        return QUrl();
    return QUrl(QStringLiteral("https://%1/client?k=%2&wp=1").arg(host, key), QUrl::StrictMode);
}

QString readServiceHost()
{
    return readSetting(QStringLiteral("/url/service_host")).toString();
}

QString readServiceKey()
{
    return readSetting(QStringLiteral("/url/service_key")).toString();
}

}  // namespace menurules
