#pragma once

#include <QString>

// What the update check sends and logs. The application key and the update server's address
// are settings ("Update/AppKey", "Update/ServerAddress" in settings.ini); the version texts are
// this build's.
struct UpdateConfig
{
    QString APP_KEY;
    QString APP_NAME;
    QString APP_UPDATE_URL;
    QString VERSION_NUMBER;
    QString VERSION_NAME;
};

// The running program's version code and name.
extern const char *const kUpdateVersionNumber;  // "71"
extern const char *const kUpdateVersionName;    // "1.5.0.212"

// The check address for the server address setting (updateCheckUrlFor); empty while no server is
// configured.
QString updateCheckUrl();

// The configuration the main window passes to UpdateManager::checkUpdate.
UpdateConfig defaultUpdateConfig();
