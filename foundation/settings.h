#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

class QSettings;

// User options in "settings.ini" in the per-user data folder. Every read and write of the file
// goes through this header. The file is read once and kept in memory for every thread; the system
// reports changes to it (platform::FileChangeWatch), a reported change has its stamp looked at (no
// read) and the file is read again when the stamp changed, so a write by the GUI thread, by
// another program or by hand is seen by the next call anywhere. It is read only when it is this
// user's regular file that others may not write (its group only where that is the user's private
// group), at most 1 MiB, reached by name or through this user's own link (OwnIniFile), and parsed
// from a private copy of the bytes read (the toolkit would keep what it read of a file whose size
// and modification time stayed the same); anything else there reads as no file (every option at
// its default) and is logged. A write sets the key in the text so read and puts the whole file in
// place by renaming: through this user's link, in the link's target (the link stays); a refused
// file is first moved aside to "settings.ini.refused-<yyyyMMdd-hhmmss>" (logged, never deleted)
// and the key goes to a new file. Writes leave the file writable by its owner only.

// Writes the settings' pending changes to their file now and checks the outcome: a failure (a
// full disk, a file or folder not writable) is logged with the file and what was written, and
// false returned. The file written is left writable by its owner only. For other files of the
// program's own (settings.ini is written through writeSetting and the setters below).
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

// Any other key of the file ("/url/service_host", "Update/ServerAddress", ...), read from the same
// copy in memory as the options above and written the same way; false when the write did not
// reach the file (logged with the key and the file).
QVariant readSetting(const QString &key, const QVariant &defaultValue = QVariant());
bool writeSetting(const QString &key, const QVariant &value);

// The settings file path, computed at the moment of use (the data folder depends on the
// application name, which start-up sets before anything reads an option).
QString settingsFilePath();

namespace settingsfile {

// What says whether the file changed without reading it.
struct Stamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;  // wall clock, ms since the epoch
    qint64 changedMs = 0;
};

// How coarse a file system's time stamps may be (a kernel tick at 100 Hz, with room to spare).
constexpr qint64 kStampTickMs = 50;

// Whether what was read at readAtMs (wall clock) from a file stamped `read` still holds for a
// file stamped `now`: same size and times, and stamped at least a tick before the read.
bool stillCurrent(const Stamp &read, const Stamp &now, qint64 readAtMs);

}  // namespace settingsfile
