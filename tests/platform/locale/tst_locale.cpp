/*
 * Checks the number platform::locale gives for a locale name, and which environment variable
 * supplies that name. The first table feeds names straight to langIdFromLocaleName; the second
 * sets four variables and asks userDefaultUILanguage. The variables belong to the whole process,
 * so each row sets or clears all four and nothing is left over from the row before.
 */
#include "platform/locale.h"

#include <QtTest>

#include <cstdlib>

class TestLocale : public QObject
{
    Q_OBJECT
private slots:
    void langId_data();
    void langId();
    void environmentOrder_data();
    void environmentOrder();
};

void TestLocale::langId_data()
{
    QTest::addColumn<QString>("name");
    // The low ten bits of an id are the language and the bits above them the territory: German is
    // 7, so 1031 is 1 * 1024 + 7, Swiss German 2055 is 2 * 1024 + 7 and Austrian 3079 is 3 * 1024
    // + 7.
    QTest::addColumn<int>("langId");
    QTest::newRow("US English") << "en_US.UTF-8" << 1033;
    QTest::newRow("British English") << "en_GB.UTF-8" << 2057;
    QTest::newRow("English alone") << "en" << 1033;
    QTest::newRow("C") << "C" << 1033;
    QTest::newRow("C.UTF-8") << "C.UTF-8" << 1033;
    QTest::newRow("POSIX") << "POSIX" << 1033;
    QTest::newRow("empty") << "" << 1033;
    QTest::newRow("Simplified Chinese") << "zh_CN.UTF-8" << 2052;
    QTest::newRow("Chinese alone is Simplified") << "zh" << 2052;
    QTest::newRow("Taiwan") << "zh_TW.UTF-8" << 1028;
    QTest::newRow("Hong Kong") << "zh_HK" << 3076;
    QTest::newRow("Singapore") << "zh_SG" << 4100;
    QTest::newRow("Macau") << "zh_MO" << 5124;
    QTest::newRow("Thai") << "th_TH.UTF-8" << 1054;
    QTest::newRow("Indonesian") << "id_ID.UTF-8" << 1057;
    QTest::newRow("German") << "de_DE.UTF-8" << 1031;
    QTest::newRow("Swiss German") << "de_CH.UTF-8" << 2055;
    QTest::newRow("Austrian German") << "de_AT.UTF-8" << 3079;
    QTest::newRow("German euro modifier") << "de_DE@euro" << 1031;
    QTest::newRow("French") << "fr_FR.UTF-8" << 1036;
    QTest::newRow("Canadian French") << "fr_CA.UTF-8" << 3084;
    QTest::newRow("Italian") << "it_IT.UTF-8" << 1040;
    QTest::newRow("Swiss Italian") << "it_CH.UTF-8" << 2064;
    QTest::newRow("Spanish (Spain)") << "es_ES.UTF-8" << 3082;
    QTest::newRow("Spanish (Mexico)") << "es_MX.UTF-8" << 2058;
    QTest::newRow("Spanish (Puerto Rico)") << "es_PR" << 20490;
    QTest::newRow("Spanish (US)") << "es_US" << 21514;
    // The language alone need not equal its home territory: es gives 1034, es_ES gives 3082.
    QTest::newRow("Spanish alone") << "es" << 1034;
    QTest::newRow("unknown territory keeps the language") << "de_BE.UTF-8" << 1031;
    QTest::newRow("BCP 47 dash") << "pt-BR" << 1046;
    // The script must be passed over to reach TW; stopping at the language would give 2052.
    QTest::newRow("script before territory") << "zh_Hant_TW" << 1028;
    QTest::newRow("lower-case territory") << "fr_be" << 2060;
    QTest::newRow("Japanese") << "ja_JP.UTF-8" << 1041;
    // An unknown language gives 0 here, while an unknown territory, as in de_BE, falls back to the
    // language's own id.
    QTest::newRow("language without an id") << "tlh_XX" << 0;
}

void TestLocale::langId()
{
    QFETCH(QString, name);
    QFETCH(int, langId);
    QCOMPARE(platform::locale::langIdFromLocaleName(name), langId);
}

void TestLocale::environmentOrder_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("langId");
    // Taking the second entry or LC_ALL would give 1031, and LANG 1033, so 1036 can only come from
    // fr.
    QTest::newRow("LANGUAGE first of its list") << "fr:de"
                                                << "de_DE.UTF-8"
                                                << ""
                                                << "en_US" << 1036;
    // An empty name by itself reads as 1033, so the empty entry before it_IT has to be skipped,
    // not looked up.
    QTest::newRow("LANGUAGE with empty entries") << ":it_IT:"
                                                 << ""
                                                 << ""
                                                 << "" << 1040;
    QTest::newRow("LC_ALL over LC_MESSAGES") << ""
                                             << "th_TH"
                                             << "de_DE"
                                             << "en_US" << 1054;
    QTest::newRow("LC_MESSAGES over LANG") << ""
                                           << ""
                                           << "zh_CN.UTF-8"
                                           << "de_DE" << 2052;
    QTest::newRow("LANG last") << ""
                               << ""
                               << ""
                               << "es_MX.UTF-8" << 2058;
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << "" << 1033;
    // The 0 that langIdFromLocaleName gives for an unknown language does not reach the caller
    // here; it becomes 1033.
    QTest::newRow("unknown language reads as English") << ""
                                                       << ""
                                                       << ""
                                                       << "tlh" << 1033;
}

void TestLocale::environmentOrder()
{
    QFETCH(QString, language);
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(int, langId);
    // An empty column removes the variable instead of setting it to an empty string, so "" in a
    // row means not set.
    const auto set = [](const char *name, const QString &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    };
    set("LANGUAGE", language);
    set("LC_ALL", lcAll);
    set("LC_MESSAGES", lcMessages);
    set("LANG", lang);
    QCOMPARE(platform::locale::userDefaultUILanguage(), langId);
}

QTEST_GUILESS_MAIN(TestLocale)
#include "tst_locale.moc"
