#pragma once

#include <QString>

class QSettings;

// User options in "settings.ini" in the per-user data folder. Every call opens the file
// afresh and drops it again: the engine's worker threads read options while the GUI thread
// writes them, and a fresh object per call is what makes the last write visible everywhere.

// Writes the settings' pending changes to their file now and checks the outcome: a failure (a
// full disk, a file or folder not writable) is logged with the file and what was written, and
// false returned.
bool syncSettings(QSettings &settings, const QString &what);

int getAspectRatio();
void setAspectRatio(int value);

int getMouseEnable();
void setMouseEnable(int value);

int getSoundEnable();
void setSoundEnable(int value);

int getTouchEnable();
void setTouchEnable(int value);

int getStreamMode();
void setStreamMode(int value);

int getExtendScreenEnable();
void setExtendScreenEnable(int value);

QString readAuthUrl();
QString readConnectUrl();
QString readLogUrl();
QString readMac2IpUrl();
QString readPingServerUrl();

// The settings file path, computed at the moment of use (the data folder depends on the
// application name, which start-up sets before anything reads an option).
QString settingsFilePath();
