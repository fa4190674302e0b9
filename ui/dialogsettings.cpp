/*
 * Reads service addresses from the settings, with built-in defaults, and turns a server address
 * into the upload URL. The readers only trim; feedbackUploadUrl does the checking and returns an
 * empty QUrl for what it refuses, so its callers must test for that.
 */
#include "dialogsettings.h"

#include "foundation/settings.h"

namespace {

const char kDefaultWebsite[] = "https://www.norvalt.example/";
const char kDefaultFeedbackServer[] = "http://feedback.norvalt.example";
const char kUploadPath[] = "/CalveroRestfulServices/YXuploadLogFile.json";

QString readText(const QString &key, const char *fallback)
{
    const QString value = readSetting(key).toString().trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

}  // namespace

QString readWebsiteUrl()
{
    return readText(QStringLiteral("/url/website_url"), kDefaultWebsite);
}

QString readFeedbackServer()
{
    return readText(QStringLiteral("/url/feedback_url"), kDefaultFeedbackServer);
}

QUrl feedbackUploadUrl(const QString &server)
{
    QString base = server.trimmed();
    // Without a scheme QUrl would take the host in "host:8080" for one. "host:8080/old?x=1" keeps
    // its host and port, while its path and query are replaced below.
    if (!base.contains(QLatin1String("://")))
        base.prepend(QLatin1String("http://"));
    QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    url.setPath(QLatin1String(kUploadPath));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}
