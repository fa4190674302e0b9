/*
 * Holds the updater's rules without keeping state: results depend on the arguments and, for size
 * texts, on the installed translation and locale. The check address and form build the request,
 * and evaluateUpdateReply() turns the answer into one outcome with the help of the version,
 * address and package tests. Later functions serve the download: they name the file, decide
 * whether a partial file may be continued, cap its size and compare digests. The last group
 * formats progress and sizes the dialogs.
 */
#include "updaterules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>
#include <limits>

QByteArray updateCheckForm(const QString &appKey, const QString &versionNumber, const QString &mac)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("app_key"), appKey);
    form.addQueryItem(QStringLiteral("version_code"), versionNumber);
    form.addQueryItem(QStringLiteral("mac_address"), mac);
    return form.query(QUrl::FullyEncoded).toUtf8();
}

QString updateCheckMac(const QString &mac)
{
    QString out = mac.toUpper();
    out.remove(QLatin1Char(':'));
    return out;
}

// Text "12" and number 12 both give 12; "0x10", 12.5 and 3000000000 give 0.
int replyVersionCode(const QJsonObject &reply)
{
    const QJsonValue v = reply.value(QLatin1String("versionCode"));
    if (v.isString()) {
        bool ok = false;
        const int code = v.toString().toInt(&ok, 10);
        return ok ? code : 0;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // JSON numbers arrive as doubles. The range is tested before the cast because converting a
        // double outside int's range is undefined.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min()
            && d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return 0;
}

bool isSkippedVersion(int versionCode, int skipVersion)
{
    // An unreadable version code is also 0; without the first test it would count as skipped
    // whenever nothing is skipped.
    return skipVersion != 0 && versionCode == skipVersion;
}

namespace {

// Fills in the scheme's default port, so an http address without a port equals the same one with
// ":80".
int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : 80);
}

}  // namespace

bool isAcceptablePackageUrl(const QUrl &package, const QUrl &checkUrl)
{
    // An empty or invalid check address refuses every package, since there is no server to compare
    // with.
    if (!package.isValid() || !checkUrl.isValid() || package.host().isEmpty())
        return false;
    const QString scheme = package.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return scheme == checkUrl.scheme().toLower() && package.host().compare(checkUrl.host(), Qt::CaseInsensitive) == 0
           && effectivePort(package) == effectivePort(checkUrl) && isDebianPackage(package);
}

bool isDebianPackage(const QUrl &package)
{
    // Looks at the path alone, so a query string has no influence, and at the text after the last
    // dot: "a.deb.sh" is refused.
    return QFileInfo(package.path()).suffix().compare(QLatin1String("deb"), Qt::CaseInsensitive) == 0;
}

QString updateCheckUrlFor(const QString &serverAddress)
{
    QString server = serverAddress.trimmed();
    if (server.isEmpty())
        return QString();
    QString scheme = QStringLiteral("http://");
    for (const QString &given : {QStringLiteral("https://"), QStringLiteral("http://")}) {
        if (server.startsWith(given, Qt::CaseInsensitive)) {
            scheme = given;
            server.remove(0, given.size());
            break;
        }
    }
    return scheme + server + QStringLiteral("/app_update.php");
}

UpdateReplyDecision evaluateUpdateReply(const QByteArray &body, int skipVersion, const QUrl &checkUrl)
{
    UpdateReplyDecision d;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        d.outcome = UpdateReplyDecision::Outcome::ParseError;
        return d;
    }
    if (!doc.isObject()) {
        d.outcome = UpdateReplyDecision::Outcome::NotObject;
        return d;
    }
    const QJsonObject reply = doc.object();
    // The conversion through QVariant takes a number or numeric text. A missing "code" converts to
    // 0 and so passes as success.
    if (reply.value(QLatin1String("code")).toVariant().toInt() != 0) {
        d.outcome = UpdateReplyDecision::Outcome::AlreadyNewest;
        return d;
    }
    // From here on the fields are filled whatever the outcome, so the caller can take over the
    // package and log a refusal even when nothing is offered.
    d.replacesPackage = true;
    d.packageUrl = reply.value(QLatin1String("packageUrl")).toString().trimmed();
    d.md5Code = reply.value(QLatin1String("md5Code")).toString().trimmed();
    const QUrl package(d.packageUrl, QUrl::TolerantMode);
    d.packageAccepted = isAcceptablePackageUrl(package, checkUrl);
    d.notDebianPackage = !d.packageUrl.isEmpty() && !isDebianPackage(package);
    // Only a JSON true counts; the text "true" or the number 1 reads as false. The server decides
    // whether an update is needed; no version numbers are compared.
    const bool needUpdate = reply.value(QLatin1String("needUpdate")).toBool(false);
    d.versionCode = replyVersionCode(reply);
    // The order matters: a skipped version that also lacks a usable package reports NoPackage, not
    // SkipVersion.
    if (!needUpdate)
        d.outcome = UpdateReplyDecision::Outcome::AlreadyNewest;
    else if (!d.packageAccepted || d.md5Code.isEmpty())
        d.outcome = UpdateReplyDecision::Outcome::NoPackage;
    else if (isSkippedVersion(d.versionCode, skipVersion))
        d.outcome = UpdateReplyDecision::Outcome::SkipVersion;
    else
        d.outcome = UpdateReplyDecision::Outcome::NewVersion;
    return d;
}

QString decodeUpdateNotes(const QString &updateInfo)
{
    // Escapes are decoded to bytes first, because a character such as "%C3%A9" spans several of
    // them and a zero byte arrives as "%00". Cutting or reading as UTF-8 earlier would miss both.
    QByteArray bytes = QByteArray::fromPercentEncoding(updateInfo.toUtf8(), '%');
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

QString packageFileName(const QDateTime &now, const QUrl &package)
{
    QString name = QStringLiteral("PelliwaySender_") + now.toString(QStringLiteral("yyyyMMddhhmmss"));
    // The suffix comes from the server; one that fails the pattern is dropped and the name stays
    // without an extension.
    const QString suffix = QFileInfo(package.path()).suffix();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    if (plain.match(suffix).hasMatch())
        name += QLatin1Char('.') + suffix;
    return name;
}

bool acceptsByteRanges(const QByteArray &acceptRanges)
{
    return acceptRanges.trimmed().toLower() == "bytes";
}

qint64 parseContentLength(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return 0;
    // Tested digit by digit because toLongLong() would also accept a sign. A count too large for
    // 64 bits fails the conversion and gives 0 as well.
    for (char c : v)
        if (c < '0' || c > '9')
            return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

QByteArray rangeHeader(qint64 offset)
{
    return QByteArrayLiteral("bytes=") + QByteArray::number(offset) + '-';
}

bool resumeAnswerMatches(bool rangeAsked, int status, const QByteArray &contentRange, qint64 offset)
{
    // Without a range request the status is not judged here. A 200 to a range from 0 carries the
    // whole file, whereas at a later offset it would append the file's start to the part already
    // stored.
    if (!rangeAsked || (offset == 0 && status == 200))
        return true;
    if (status != 206)
        return false;
    // At most 18 digits a number, so the conversions below cannot overflow.
    static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(contentRange));
    if (!m.hasMatch())
        return false;
    const qint64 first = m.captured(1).toLongLong();
    const qint64 last = m.captured(2).toLongLong();
    if (first != offset || last < first)
        return false;
    // Positions count from 0, so the last one must lie below the total: for offset 1000, "bytes
    // 1000-4999/5000" passes and "bytes 1000-5000/5000" does not.
    if (m.captured(3) != QLatin1String("*") && last >= m.captured(3).toLongLong())
        return false;
    return true;
}

qint64 downloadLimit(qint64 offset, qint64 getLength, qint64 headLength, qint64 maxBytes)
{
    qint64 announced = maxBytes;
    // The GET's length covers just the remaining bytes: offset 400 and length 600 give 1000.
    // Comparing with maxBytes - offset avoids a sum that could overflow for a huge announced
    // length.
    if (getLength >= 0)
        announced = getLength > maxBytes - offset ? maxBytes : offset + getLength;
    else if (headLength > 0)
        announced = headLength;
    return qMin(announced, maxBytes);
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status < 300;
}

bool md5Matches(const QByteArray &fileDigestHex, const QString &expected)
{
    const QString want = expected.trimmed();
    // Without this an empty expected digest would equal an empty computed one.
    if (want.isEmpty() || fileDigestHex.isEmpty())
        return false;
    return QString::fromLatin1(fileDigestHex).compare(want, Qt::CaseInsensitive) == 0;
}

// 1572864 becomes 1536 KB, then 1.5 MB, and stops because 1 / 1024 is 0. Counts below 1024,
// negative ones included, stay in bytes. The cap at unit 3 also keeps updateSizeText()'s table
// index in range.
SizeUnit sizeUnit(qint64 n)
{
    SizeUnit s;
    s.value = static_cast<double>(n);
    if (n / 1024 > 0) {
        while (s.unit < 3) {
            s.value = static_cast<double>(n) * (1.0 / 1024);
            n = static_cast<qint64>(s.value);
            ++s.unit;
            if (n / 1024 <= 0)
                break;
        }
    }
    return s;
}

QString updateSizeText(qint64 n)
{
    const SizeUnit s = sizeUnit(n);
    static const char *const keys[] = {"%L1 Bytes", "%L1 KB", "%L1 MB", "%L1 GB"};
    const QString text = QCoreApplication::translate("UpdateProgressDialog", keys[s.unit]);
    // Bytes are printed from the whole number, without the two decimals of the larger units.
    if (s.unit == 0)
        return text.arg(n, 0, 10);
    return text.arg(s.value, 0, 'f', 2);
}

int progressPercent(qint64 read, qint64 total)
{
    if (total <= 0)
        return -1;
    if (read <= 0)
        return 0;
    if (read >= total)
        return 100;
    // read < total here, so read * 100 cannot overflow unless read is above 2^63 / 100.
    if (read > std::numeric_limits<qint64>::max() / 100)
        return static_cast<int>(read / (total / 100));
    // Multiplied before dividing, as read / total alone would be 0. The result is rounded down:
    // 999 of 1000 gives 99.
    return static_cast<int>(read * 100 / total);
}

QSize offerDialogSize(int screenWidth)
{
    // A width of 1920 gives 480 by 360.
    const int w = screenWidth / 4;
    return QSize(w, w * 3 / 4);
}

QSize progressDialogSize(int screenWidth)
{
    return QSize(screenWidth / 4, screenWidth / 12);
}
