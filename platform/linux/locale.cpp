/*
 * Turns locale names from Linux environment variables into numeric language ids, with the
 * sub-language shifted above the primary language. userDefaultUILanguage() takes the first usable
 * name from the environment and hands it to the parser, which looks up language and territory in a
 * constant table. The parser never reads the environment, so it converts names from elsewhere too.
 * An empty or neutral name yields 1033 at once, while an unlisted language yields 0, which only
 * the last step turns into 1033.
 */
#include "platform/locale.h"

#include <QHash>
#include <QStringList>

#include <cstdlib>

namespace platform {
namespace locale {

namespace {

// The OR works only while primary stays below 0x400; the largest in the table is 0x3e. For de_AT,
// (3 << 10) | 7 gives 3079.
int makeLangId(int primary, int sub)
{
    return (sub << 10) | primary;
}

struct Language
{
    int primary;
    // Used when the name has no territory or an unlisted one. It need not belong to a listed
    // territory: plain "es" gets 1 and so 1034, while es_ES gets 3 and so 3082.
    int defaultSub;
    // territory -> sub-language
    QHash<QString, int> territories;
};

// Built on the first call and constant afterwards, so iterators into it stay valid between calls.
// Language keys are lower case and territory keys upper case, and callers must fold case before a
// lookup.
const QHash<QString, Language> &languages()
{
    static const QHash<QString, Language> table = {
        {QStringLiteral("ar"),
         {0x01,
          0x01,
          {{"SA", 1},
           {"IQ", 2},
           {"EG", 3},
           {"LY", 4},
           {"DZ", 5},
           {"MA", 6},
           {"TN", 7},
           {"OM", 8},
           {"YE", 9},
           {"SY", 10},
           {"JO", 11},
           {"LB", 12},
           {"KW", 13},
           {"AE", 14},
           {"BH", 15},
           {"QA", 16}}}},
        {QStringLiteral("bg"), {0x02, 0x01, {}}},
        {QStringLiteral("ca"), {0x03, 0x01, {}}},
        {QStringLiteral("zh"), {0x04, 0x02, {{"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5}}}},
        {QStringLiteral("cs"), {0x05, 0x01, {}}},
        {QStringLiteral("da"), {0x06, 0x01, {}}},
        {QStringLiteral("de"), {0x07, 0x01, {{"DE", 1}, {"CH", 2}, {"AT", 3}, {"LU", 4}, {"LI", 5}}}},
        {QStringLiteral("el"), {0x08, 0x01, {}}},
        {QStringLiteral("en"),
         {0x09,
          0x01,
          {{"US", 1},
           {"GB", 2},
           {"AU", 3},
           {"CA", 4},
           {"NZ", 5},
           {"IE", 6},
           {"ZA", 7},
           {"JM", 8},
           {"BZ", 10},
           {"TT", 11},
           {"ZW", 12},
           {"PH", 13},
           {"IN", 16},
           {"MY", 17},
           {"SG", 18}}}},
        {QStringLiteral("es"),
         {0x0a, 0x01, {{"ES", 3},  {"MX", 2},  {"GT", 4},  {"CR", 5},  {"PA", 6},  {"DO", 7},  {"VE", 8},
                       {"CO", 9},  {"PE", 10}, {"AR", 11}, {"EC", 12}, {"CL", 13}, {"UY", 14}, {"PY", 15},
                       {"BO", 16}, {"SV", 17}, {"HN", 18}, {"NI", 19}, {"PR", 20}, {"US", 21}}}},
        {QStringLiteral("fi"), {0x0b, 0x01, {}}},
        {QStringLiteral("fr"), {0x0c, 0x01, {{"FR", 1}, {"BE", 2}, {"CA", 3}, {"CH", 4}, {"LU", 5}, {"MC", 6}}}},
        {QStringLiteral("he"), {0x0d, 0x01, {}}},
        {QStringLiteral("hu"), {0x0e, 0x01, {}}},
        {QStringLiteral("is"), {0x0f, 0x01, {}}},
        {QStringLiteral("it"), {0x10, 0x01, {{"IT", 1}, {"CH", 2}}}},
        {QStringLiteral("ja"), {0x11, 0x01, {}}},
        {QStringLiteral("ko"), {0x12, 0x01, {}}},
        {QStringLiteral("nl"), {0x13, 0x01, {{"NL", 1}, {"BE", 2}}}},
        {QStringLiteral("nb"), {0x14, 0x01, {}}},
        {QStringLiteral("no"), {0x14, 0x01, {}}},
        {QStringLiteral("nn"), {0x14, 0x02, {}}},
        {QStringLiteral("pl"), {0x15, 0x01, {}}},
        {QStringLiteral("pt"), {0x16, 0x02, {{"BR", 1}, {"PT", 2}}}},
        {QStringLiteral("ro"), {0x18, 0x01, {}}},
        {QStringLiteral("ru"), {0x19, 0x01, {}}},
        {QStringLiteral("hr"), {0x1a, 0x01, {}}},
        {QStringLiteral("sk"), {0x1b, 0x01, {}}},
        {QStringLiteral("sq"), {0x1c, 0x01, {}}},
        {QStringLiteral("sv"), {0x1d, 0x01, {{"SE", 1}, {"FI", 2}}}},
        {QStringLiteral("th"), {0x1e, 0x01, {}}},
        {QStringLiteral("tr"), {0x1f, 0x01, {}}},
        {QStringLiteral("ur"), {0x20, 0x01, {}}},
        {QStringLiteral("id"), {0x21, 0x01, {}}},
        {QStringLiteral("uk"), {0x22, 0x01, {}}},
        {QStringLiteral("be"), {0x23, 0x01, {}}},
        {QStringLiteral("sl"), {0x24, 0x01, {}}},
        {QStringLiteral("et"), {0x25, 0x01, {}}},
        {QStringLiteral("lv"), {0x26, 0x01, {}}},
        {QStringLiteral("lt"), {0x27, 0x01, {}}},
        {QStringLiteral("fa"), {0x29, 0x01, {}}},
        {QStringLiteral("vi"), {0x2a, 0x01, {}}},
        {QStringLiteral("ms"), {0x3e, 0x01, {}}},
        {QStringLiteral("hi"), {0x39, 0x01, {}}},
    };
    return table;
}

}  // namespace

int langIdFromLocaleName(const QString &name)
{
    // language[_territory][.codeset][@modifier]
    QString base = name.trimmed();
    const int at = base.indexOf(QLatin1Char('@'));
    if (at >= 0)
        base.truncate(at);
    const int dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX"))
        return 1033;
    // Lets "de-AT" take the same path as "de_AT".
    base.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = base.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A name of separators alone, such as "_", leaves no parts for at(0).
    if (parts.isEmpty())
        return 1033;
    const QString language = parts.at(0).toLower();
    const auto it = languages().constFind(language);
    if (it == languages().constEnd())
        return 0;
    int sub = it->defaultSub;
    if (parts.size() > 1) {
        // Scripts ("zh_Hant_TW") sit between language and territory; territories are 2 letters.
        for (int i = parts.size() - 1; i >= 1; --i) {
            // Going backwards also skips trailing parts: en_US_POSIX passes over POSIX and takes
            // US. Part 0 is not tried, since a two-letter language would pass for a territory.
            const QString territory = parts.at(i).toUpper();
            if (territory.size() != 2)
                continue;
            // An unlisted territory still keeps the language: en_DK gets sub 1 and ends as 1033.
            sub = it->territories.value(territory, it->defaultSub);
            break;
        }
    }
    return makeLangId(it->primary, sub);
}

QString uiLocaleNameFromEnvironment()
{
    // The order is the priority: the first variable with a usable value wins.
    const char *vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char *var : vars) {
        const QString value = QString::fromLocal8Bit(std::getenv(var));
        if (value.isEmpty())
            continue;
        if (qstrcmp(var, "LANGUAGE") == 0) {
            // LANGUAGE holds a list, so "de:en" gives "de". A value of colons alone is passed over
            // and LC_ALL is tried next.
            const QStringList names = value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (!names.isEmpty())
                return names.first();
            continue;
        }
        return value;
    }
    return QString();
}

int userDefaultUILanguage()
{
    const int id = langIdFromLocaleName(uiLocaleNameFromEnvironment());
    return id != 0 ? id : 1033;
}

}  // namespace locale
}  // namespace platform
