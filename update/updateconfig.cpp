/*
 * Puts together what an update check needs: the key and the server address are read from the
 * settings at each call, the names and version texts are compiled in.
 */
#include "updateconfig.h"

#include "foundation/settings.h"
#include "updaterules.h"

const char *const kUpdateVersionNumber = "71";
const char *const kUpdateVersionName = "1.5.0.212";

namespace {

QString readUpdateSetting(const char *key)
{
    // Trimmed, so a value of blanks alone counts as empty.
    return readSetting(QLatin1String(key)).toString().trimmed();
}

}  // namespace

QString updateCheckUrl()
{
    return updateCheckUrlFor(readUpdateSetting("Update/ServerAddress"));
}

UpdateConfig defaultUpdateConfig()
{
    UpdateConfig config;
    config.APP_KEY = readUpdateSetting("Update/AppKey");
    config.APP_NAME = QStringLiteral("NorvaltClient");
    config.APP_UPDATE_URL = updateCheckUrl();
    config.VERSION_NUMBER = QLatin1String(kUpdateVersionNumber);
    config.VERSION_NAME = QLatin1String(kUpdateVersionName);
    return config;
}
