#pragma once

// The updater's decisions as pure functions: what an answer of the update server offers, what the
// check request carries, how the download names, resumes and checks its file, and the texts the
// progress dialog shows.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QUrl>

// ---- update check ---------------------------------------------------------------------------

// The check request's form body: app_key, version_code, mac_address in this order, fully encoded.
QByteArray updateCheckForm(const QString &appKey, const QString &versionNumber, const QString &mac);

// The adapter address as the server wants it: upper case, without ":".
QString updateCheckMac(const QString &mac);

// "versionCode" of an answer: a decimal integer given as text or as a JSON number; 0 otherwise.
int replyVersionCode(const QJsonObject &reply);

// Whether an offered version is the one the user chose to skip (a stored 0 means none).
bool isSkippedVersion(int versionCode, int skipVersion);

// A package address is taken only over http or https and from the update server itself (same
// scheme, host and port as the check address): the answer that names the file also names the
// digest it is checked against. Only a Debian package is taken (see isDebianPackage).
bool isAcceptablePackageUrl(const QUrl &package, const QUrl &checkUrl);

// Whether the address names a Debian package (its file ends in ".deb", any letter case): the
// downloaded file goes to the desktop's opener, which would run anything else it is handed (a
// ".desktop" file, a script).
bool isDebianPackage(const QUrl &package);

// The check address for the "Update/ServerAddress" setting: "<scheme>://<server>/app_update.php",
// plain http unless the setting starts with "https://" ("http://" is also taken); empty for an
// empty setting.
QString updateCheckUrlFor(const QString &serverAddress);

// What an answer of the update server means.
struct UpdateReplyDecision
{
    enum class Outcome {
        ParseError,     // not JSON: "version check failed", then "already newest version"
        NotObject,      // JSON, not an object: nothing
        AlreadyNewest,  // "code" not 0, or "needUpdate" not true
        NoPackage,      // offered, but without a usable package address or digest
        SkipVersion,    // the offered version is the skipped one
        NewVersion,     // offer it
    };
    Outcome outcome = Outcome::ParseError;
    bool replacesPackage = false;  // "code" 0: the package address and digest are taken over
    QString packageUrl;            // trimmed "packageUrl"
    QString md5Code;
    int versionCode = 0;
    bool packageAccepted = false;   // packageUrl passes isAcceptablePackageUrl
    bool notDebianPackage = false;  // refused because it is no Debian package
};
UpdateReplyDecision evaluateUpdateReply(const QByteArray &body, int skipVersion, const QUrl &checkUrl);

// The release notes as shown: percent escapes decoded, read as UTF-8 up to the first zero byte.
QString decodeUpdateNotes(const QString &updateInfo);

// ---- download -------------------------------------------------------------------------------

// "PelliwaySender_<yyyyMMddhhmmss>" plus the extension of the package address's file (letters
// and digits only, at most 16), none when it has none.
QString packageFileName(const QDateTime &now, const QUrl &package);

// "Accept-Ranges" says byte ranges ("bytes" in any letter case).
bool acceptsByteRanges(const QByteArray &acceptRanges);

// "Content-Length" as a count; 0 when missing or not a non-negative number.
qint64 parseContentLength(const QByteArray &value);

// The "Range" header asking for everything from offset on.
QByteArray rangeHeader(qint64 offset);

// Whether the answer to a GET that asked for the range from offset continues the part file: 206
// with "Content-Range: bytes <offset>-<last>/<total or *>". A GET without a range (offset 0, no
// range asked) and a 200 to a range from 0 are always a fresh file.
bool resumeAnswerMatches(bool rangeAsked, int status, const QByteArray &contentRange, qint64 offset);

// The largest package taken, whatever a server announces: a server that announces terabytes must
// not fill the disk.
constexpr qint64 kMaxPackageBytes = qint64(1) << 30;

// The most bytes the whole file may reach: what the GET's answer announces ("Content-Length", -1
// when absent) after the offset it continues from, else what the HEAD announced (0: nothing), and
// never more than maxBytes, whatever is announced. A server that sends more is cut off there.
qint64 downloadLimit(qint64 offset, qint64 getLength, qint64 headLength, qint64 maxBytes);

// 2xx.
bool isSuccessStatus(int status);

// MD5 digests compared as hexadecimal text without regard to letter case; an empty one never
// matches.
bool md5Matches(const QByteArray &fileDigestHex, const QString &expected);

// ---- progress dialog ------------------------------------------------------------------------

// Bytes, KB, MB or GB: each step divides the truncated count by 1024; at most GB.
struct SizeUnit
{
    int unit = 0;      // 0 Bytes, 1 KB, 2 MB, 3 GB
    double value = 0;  // the count in that unit (unit 0: the count itself)
};
SizeUnit sizeUnit(qint64 n);

// The progress dialog's size text, through its translations ("%L1 Bytes", "%L1 KB", ...).
QString updateSizeText(qint64 n);

// The bar's percentage; -1 when there is no usable total (0 or less), which leaves the bar as it
// is. Clamped to 0..100.
int progressPercent(qint64 read, qint64 total);

// The offer dialog: a quarter of the screen's width, 4:3.
QSize offerDialogSize(int screenWidth);

// The progress dialog: a quarter of the screen's width, a twelfth of it high.
QSize progressDialogSize(int screenWidth);
