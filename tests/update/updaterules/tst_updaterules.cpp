// The updater's rules: the answer of the update server, the check's form, the package's name,
// ranges and digest, and the progress dialog's texts and sizes.

#include "update/updaterules.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <limits>

using Outcome = UpdateReplyDecision::Outcome;
// Calls the updater's decision and formatting functions with fixed inputs and compares what they
// return; no network, file or window takes part. The table tests come in pairs: a method ending in
// _data declares typed columns and named rows, and Qt Test then runs the method of the same name
// once per row, which fetches the cells by column name and checks the result. The reply tests
// share kCheck, kPkg and reply(), so a row's verdict depends on how its package address compares
// with kCheck. The default locale set in initTestCase holds for the whole run; apart from it the
// tests keep no state and do not depend on their order.
Q_DECLARE_METATYPE(Outcome)

class TestUpdateRules : public QObject
{
    Q_OBJECT
private slots:
    // The size texts expect a comma between thousands and a point before decimals ("2,048.00 GB").
    // Fixing the default locale before the first test keeps the machine's own language settings
    // out of the results.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void replyTable_data();
    void replyTable();
    void replyKeepsPackageOnlyForCodeZero();
    void replyRandomInput();
    void versionCode_data();
    void versionCode();
    void packageOrigin_data();
    void packageOrigin();
    void checkAddress_data();
    void checkAddress();
    void downloadLimit_data();
    void downloadLimit();
    void form_data();
    void form();
    void notes_data();
    void notes();
    void fileName_data();
    void fileName();
    void ranges();
    void contentLength_data();
    void contentLength();
    void resumeAnswer_data();
    void resumeAnswer();
    void md5_data();
    void md5();
    void sizeText_data();
    void sizeText();
    void percent_data();
    void percent();
    void dialogSizes();
};

// The address the check is taken to have gone to. Accepted packages in the reply tests need its
// scheme, host and port 8080; the refused origins differ from it in one of these.
static const QUrl kCheck(QStringLiteral("http://upd.example:8080/app_update.php"));
// Holds its own JSON quotes, so it can be put in as a complete member value. It shares host and
// port with kCheck and ends in .deb; changing any of these turns the NewVersion rows into
// NoPackage.
static const char kPkg[] = "\"http://upd.example:8080/pkg/a.deb\"";

// Adds only the outer braces; the caller is responsible for commas and quoting. Percent signs
// inside members survive, because arg() does not search the text it has just inserted.
static QByteArray reply(const QString &members)
{
    return QStringLiteral("{%1}").arg(members).toUtf8();
}

void TestUpdateRules::replyTable_data()
{
    QTest::addColumn<QByteArray>("body");
    // The version code the user chose to pass over; 0 stands for none.
    QTest::addColumn<int>("skip");
    // The enum can be a column because it is declared as a metatype above. The test method
    // compares it as int, so a failure prints numbers and not names.
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("versionCode");

    // A complete offer except for its version code. It ends in a comma so that a row can append
    // versionCode directly.
    const QString offer = QStringLiteral("\"needUpdate\":true,\"packageUrl\":%1,\"md5Code\":\"abc\",").arg(kPkg);
    // Text that is not complete JSON is a ParseError, while valid JSON whose top level is an array
    // is NotObject. Both leave the version code at 0.
    QTest::newRow("parse error") << QByteArray("{\"code\":0,") << 0 << Outcome::ParseError << 0;
    QTest::newRow("empty body") << QByteArray() << 0 << Outcome::ParseError << 0;
    QTest::newRow("array") << QByteArray("[1,2]") << 0 << Outcome::NotObject << 0;
    // A code other than 0 outranks an otherwise complete offer, and the version code is not
    // reported: the answer says "72", the decision holds 0. The same goes for the code written as
    // text.
    QTest::newRow("code 1") << reply("\"code\":1," + offer + "\"versionCode\":\"72\"") << 0 << Outcome::AlreadyNewest
                            << 0;
    QTest::newRow("code \"1\"") << reply("\"code\":\"1\"," + offer + "\"versionCode\":\"72\"") << 0
                                << Outcome::AlreadyNewest << 0;
    // A missing code counts as 0, so the offer stands.
    QTest::newRow("code missing") << reply(offer + "\"versionCode\":\"72\"") << 0 << Outcome::NewVersion << 72;
    QTest::newRow("code \"0\"") << reply("\"code\":\"0\"," + offer + "\"versionCode\":\"72\"") << 0
                                << Outcome::NewVersion << 72;
    // Only the JSON boolean true announces an update. This row and the next three give false, the
    // text "true", the number 1 and no member at all; each ends as AlreadyNewest, yet the version
    // code 72 is still read.
    QTest::newRow("needUpdate false") << reply(
        QStringLiteral("\"code\":0,\"needUpdate\":false,\"packageUrl\":%1,\"md5Code\":\"abc\",\"versionCode\":\"72\"")
            .arg(kPkg)) << 0 << Outcome::AlreadyNewest
                                      << 72;
    QTest::newRow("needUpdate \"true\"") << reply(
        QStringLiteral(
            "\"code\":0,\"needUpdate\":\"true\",\"packageUrl\":%1,\"md5Code\":\"abc\",\"versionCode\":\"72\"")
            .arg(kPkg)) << 0 << Outcome::AlreadyNewest
                                         << 72;
    QTest::newRow("needUpdate 1") << reply(
        QStringLiteral("\"code\":0,\"needUpdate\":1,\"packageUrl\":%1,\"md5Code\":\"abc\",\"versionCode\":\"72\"")
            .arg(kPkg)) << 0 << Outcome::AlreadyNewest
                                  << 72;
    QTest::newRow("needUpdate missing") << reply(
        QStringLiteral("\"code\":0,\"packageUrl\":%1,\"md5Code\":\"abc\",\"versionCode\":\"72\"").arg(kPkg))
                                        << 0 << Outcome::AlreadyNewest << 72;
    QTest::newRow("\"72\" skip 0") << reply("\"code\":0," + offer + "\"versionCode\":\"72\"") << 0
                                   << Outcome::NewVersion << 72;
    QTest::newRow("\"72\" skip 72") << reply("\"code\":0," + offer + "\"versionCode\":\"72\"") << 72
                                    << Outcome::SkipVersion << 72;
    // Skipping works by equality, not by order: with 73 skipped, an offered 72 is still shown.
    QTest::newRow("\"72\" skip 73") << reply("\"code\":0," + offer + "\"versionCode\":\"72\"") << 73
                                    << Outcome::NewVersion << 72;
    QTest::newRow("72 skip 0") << reply("\"code\":0," + offer + "\"versionCode\":72") << 0 << Outcome::NewVersion << 72;
    QTest::newRow("72 skip 72") << reply("\"code\":0," + offer + "\"versionCode\":72") << 72 << Outcome::SkipVersion
                                << 72;
    // chopped(1) removes the comma that ends offer, otherwise the object would not parse. The
    // version code falls back to 0, and since 0 never counts as skipped, the offer is made even
    // though skip is 0 too.
    QTest::newRow("versionCode missing") << reply("\"code\":0," + offer.chopped(1)) << 0 << Outcome::NewVersion << 0;
    // Text that is not wholly a number gives 0 and does not withdraw the offer.
    QTest::newRow("versionCode text") << reply("\"code\":0," + offer + "\"versionCode\":\"7x\"") << 0
                                      << Outcome::NewVersion << 0;
    // The doubled backslash leaves a JSON escape in the body, so the parser delivers a real tab
    // after the blank. Surrounding white space must go before the address is judged, and the
    // stored address must be the trimmed one.
    QTest::newRow("trimmed url") << reply(
        "\"code\":0,\"needUpdate\":true,\"packageUrl\":\"  http://upd.example:8080/pkg/a.deb "
        "\\t\",\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                                 << 0 << Outcome::NewVersion << 72;
    QTest::newRow("foreign host") << reply("\"code\":0,\"needUpdate\":true,\"packageUrl\":\"http://evil.example:8080/"
                                           "a.deb\",\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                                  << 0 << Outcome::NoPackage << 72;
    // Without a port, http means 80, which is not the 8080 of kCheck; the same host name is not
    // enough.
    QTest::newRow("foreign port") << reply("\"code\":0,\"needUpdate\":true,\"packageUrl\":\"http://upd.example/"
                                           "a.deb\",\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                                  << 0 << Outcome::NoPackage << 72;
    // Scheme, host and port all match here, so the refusal comes from the file ending alone.
    QTest::newRow("desktop entry") << reply("\"code\":0,\"needUpdate\":true,\"packageUrl\":\"http://upd.example:8080/"
                                            "pkg/a.desktop\",\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                                   << 0 << Outcome::NoPackage << 72;
    QTest::newRow("file url") << reply("\"code\":0,\"needUpdate\":true,\"packageUrl\":\"file:///etc/"
                                       "passwd\",\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                              << 0 << Outcome::NoPackage << 72;
    QTest::newRow("url missing") << reply("\"code\":0,\"needUpdate\":true,\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                                 << 0 << Outcome::NoPackage << 72;
    // A number in place of the address is treated like a missing one: NoPackage, with the version
    // code still read.
    QTest::newRow("url not text") << reply(
        "\"code\":0,\"needUpdate\":true,\"packageUrl\":5,\"md5Code\":\"abc\",\"versionCode\":\"72\"")
                                  << 0 << Outcome::NoPackage << 72;
    // The address is acceptable, but without a digest the download could not be compared with
    // anything. An empty or missing md5Code therefore gives NoPackage.
    QTest::newRow("md5 empty") << reply(
        QStringLiteral("\"code\":0,\"needUpdate\":true,\"packageUrl\":%1,\"md5Code\":\"\",\"versionCode\":\"72\"")
            .arg(kPkg)) << 0 << Outcome::NoPackage
                               << 72;
    QTest::newRow("md5 missing") << reply(
        QStringLiteral("\"code\":0,\"needUpdate\":true,\"packageUrl\":%1,\"versionCode\":\"72\"").arg(kPkg))
                                 << 0 << Outcome::NoPackage << 72;
}

// The address is compared only for the row named "trimmed url". Renaming that row would drop the
// comparison without any failure.
void TestUpdateRules::replyTable()
{
    QFETCH(QByteArray, body);
    QFETCH(int, skip);
    QFETCH(Outcome, outcome);
    QFETCH(int, versionCode);
    const UpdateReplyDecision d = evaluateUpdateReply(body, skip, kCheck);
    QCOMPARE(int(d.outcome), int(outcome));
    QCOMPARE(d.versionCode, versionCode);
    if (QByteArray(QTest::currentDataTag()) == "trimmed url")
        QCOMPARE(d.packageUrl, QStringLiteral("http://upd.example:8080/pkg/a.deb"));
}

// Code 0 sets replacesPackage even when needUpdate is false and no version code is given, so it is
// independent of whether an update is offered. Code 3 and an answer that is not an object leave it
// unset.
void TestUpdateRules::replyKeepsPackageOnlyForCodeZero()
{
    UpdateReplyDecision d = evaluateUpdateReply(
        reply(QStringLiteral("\"code\":0,\"needUpdate\":false,\"packageUrl\":%1,\"md5Code\":\"ABC\"").arg(kPkg)), 0,
        kCheck);
    QVERIFY(d.replacesPackage);
    QVERIFY(d.packageAccepted);
    // The digest is handed on in the server's spelling; ignoring case is left to md5Matches().
    QCOMPARE(d.md5Code, QStringLiteral("ABC"));
    d = evaluateUpdateReply(reply(QStringLiteral("\"code\":3,\"packageUrl\":%1").arg(kPkg)), 0, kCheck);
    QVERIFY(!d.replacesPackage);
    d = evaluateUpdateReply("[]", 0, kCheck);
    QVERIFY(!d.replacesPackage);
}

void TestUpdateRules::replyRandomInput()
{
    // Answers come from the network: any bytes give a decision, never a crash.
    QRandomGenerator rng(20261217);
    const QByteArray seed = reply(QStringLiteral("\"code\":0,\"needUpdate\":true,\"packageUrl\":%1,\"md5Code\":\"abc\","
                                                 "\"versionCode\":\"72\",\"updateInfo\":\"%%41%%00x\"")
                                      .arg(kPkg));
    // Each round starts again from the seed and makes 1 to 8 edits, so damage does not pile up
    // over the rounds. The generator's fixed start value makes a failing round repeatable.
    for (int i = 0; i < 3000; ++i) {
        QByteArray body = seed;
        const int edits = 1 + int(rng.bounded(8));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which lets an insertion append at the end. Removing
            // and overwriting need an existing byte and do nothing there.
            const int at = int(rng.bounded(body.size() + 1));
            switch (rng.bounded(3)) {
            case 0:
                body.insert(at, char(rng.bounded(256)));
                break;
            case 1:
                if (at < body.size())
                    body.remove(at, 1);
                break;
            default:
                if (at < body.size())
                    body[at] = char(rng.bounded(256));
                break;
            }
        }
        // The skipped code runs from 0 to 99, so 72 comes up now and then as well as values that
        // do not match.
        const UpdateReplyDecision d = evaluateUpdateReply(body, int(rng.bounded(100)), kCheck);
        // Takes ParseError as the lowest and NewVersion as the highest outcome. Reordering the
        // enum or returning a value outside that span fails here. An offer must also come with an
        // accepted package and a digest, whatever the bytes were.
        QVERIFY(d.outcome >= Outcome::ParseError && d.outcome <= Outcome::NewVersion);
        if (d.outcome == Outcome::NewVersion)
            QVERIFY(d.packageAccepted && !d.md5Code.isEmpty());
        // The result is dropped on purpose: the call only has to return for arbitrary text. Bytes
        // that are not valid UTF-8 become replacement characters on the way in.
        decodeUpdateNotes(QString::fromUtf8(body));
    }
}

void TestUpdateRules::versionCode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("code");
    QTest::newRow("text") << QByteArray("{\"versionCode\":\"72\"}") << 72;
    QTest::newRow("number") << QByteArray("{\"versionCode\":72}") << 72;
    // A fraction is not cut down to 72; it gives 0, as does a number too large for an int.
    QTest::newRow("fraction") << QByteArray("{\"versionCode\":72.5}") << 0;
    QTest::newRow("huge") << QByteArray("{\"versionCode\":1e30}") << 0;
    // Read as base 16 this would be 72. Expecting 0 pins the text form to decimal.
    QTest::newRow("hex text") << QByteArray("{\"versionCode\":\"0x48\"}") << 0;
    QTest::newRow("bool") << QByteArray("{\"versionCode\":true}") << 0;
    QTest::newRow("missing") << QByteArray("{}") << 0;
    // The sign is kept, so a caller can receive a code below 0.
    QTest::newRow("negative") << QByteArray("{\"versionCode\":\"-3\"}") << -3;
}

void TestUpdateRules::versionCode()
{
    QFETCH(QByteArray, json);
    QFETCH(int, code);
    QCOMPARE(replyVersionCode(QJsonDocument::fromJson(json).object()), code);
    // These three checks use no cell of the row and simply repeat for each one. Two zeros are
    // equal and still not a skip, because 0 means that no version was chosen.
    QVERIFY(!isSkippedVersion(0, 0));
    QVERIFY(isSkippedVersion(72, 72));
    QVERIFY(!isSkippedVersion(72, 0));
}

void TestUpdateRules::packageOrigin_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same") << "http://u.example:81/p.deb"
                          << "http://u.example:81/app_update.php" << true;
    // Port 80 written out and port 80 implied by http are the same origin.
    QTest::newRow("default port") << "http://u.example:80/p.deb"
                                  << "http://u.example/app_update.php" << true;
    QTest::newRow("host case") << "http://U.Example/p.deb"
                               << "http://u.example/app_update.php" << true;
    QTest::newRow("https both") << "https://u.example/p.deb"
                                << "https://u.example/app_update.php" << true;
    QTest::newRow("scheme differs") << "https://u.example/p.deb"
                                    << "http://u.example/app_update.php" << false;
    QTest::newRow("other host") << "http://v.example/p.deb"
                                << "http://u.example/app_update.php" << false;
    QTest::newRow("other port") << "http://u.example:8080/p.deb"
                                << "http://u.example/app_update.php" << false;
    // Both sides agree on scheme and host, yet the package is refused: equality alone does not do,
    // the scheme must be http or https.
    QTest::newRow("ftp") << "ftp://u.example/p.deb"
                         << "ftp://u.example/app_update.php" << false;
    QTest::newRow("file") << "file:///tmp/p.deb"
                          << "http://u.example/app_update.php" << false;
    // A relative address is not completed from the check's address; it has no scheme or host of
    // its own and fails.
    QTest::newRow("relative") << "/p.deb"
                              << "http://u.example/app_update.php" << false;
    QTest::newRow("empty") << ""
                           << "http://u.example/app_update.php" << false;
    QTest::newRow("no check") << "http://u.example/p.deb"
                              << "" << false;
    // Everything before the @ is a user name, so the host here is v.example. Comparing the address
    // as text by its beginning would get this wrong.
    QTest::newRow("userinfo host") << "http://u.example@v.example/p.deb"
                                   << "http://u.example/app_update.php" << false;
    QTest::newRow("https check, http package") << "http://u.example/p.deb"
                                               << "https://u.example/app_update.php" << false;
    QTest::newRow("deb upper case") << "http://u.example/p.DEB"
                                    << "http://u.example/app_update.php" << true;
    // The ending is taken from the path, so a query after it does no harm. The row with .deb only
    // in the query shows the other side: its path ends in .sh and is refused.
    QTest::newRow("deb with a query") << "http://u.example/p.deb?v=72"
                                      << "http://u.example/app_update.php" << true;
    QTest::newRow("desktop entry") << "http://u.example/p.desktop"
                                   << "http://u.example/app_update.php" << false;
    QTest::newRow("script") << "http://u.example/install.sh"
                            << "http://u.example/app_update.php" << false;
    QTest::newRow("no extension") << "http://u.example/pkg"
                                  << "http://u.example/app_update.php" << false;
    // The ending must close the path; .deb further inside the name does not count.
    QTest::newRow("deb inside the name") << "http://u.example/p.deb.exe"
                                         << "http://u.example/app_update.php" << false;
    QTest::newRow("deb only in the query") << "http://u.example/run.sh?x=.deb"
                                           << "http://u.example/app_update.php" << false;
}

void TestUpdateRules::checkAddress_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("url");
    // An empty or blank setting gives an empty address and not one built around an empty host.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "  "
                           << "";
    // A host without a scheme gets http, and the fixed path app_update.php is appended in each
    // case with a host.
    QTest::newRow("host: plain http") << "u.example"
                                      << "http://u.example/app_update.php";
    QTest::newRow("host and port") << "u.example:8080"
                                   << "http://u.example:8080/app_update.php";
    QTest::newRow("https") << "https://u.example"
                           << "https://u.example/app_update.php";
    QTest::newRow("https, port, case") << "HTTPS://u.example:8443"
                                       << "https://u.example:8443/app_update.php";
    QTest::newRow("http given") << "http://u.example"
                                << "http://u.example/app_update.php";
    QTest::newRow("trimmed") << " https://u.example "
                             << "https://u.example/app_update.php";
}

void TestUpdateRules::checkAddress()
{
    QFETCH(QString, setting);
    QFETCH(QString, url);
    QCOMPARE(updateCheckUrlFor(setting), url);
    // Without an address there is no origin to compare a package with, so the checks below would
    // have no meaning.
    if (url.isEmpty())
        return;
    // An https check takes an https package from the same server, and nothing over plain http.
    const QUrl check(url, QUrl::TolerantMode);
    QVERIFY(check.isValid());
    // Only the path is replaced, so scheme, host and port stay those of the check, including 8443
    // in the row that gives it.
    QUrl same = check;
    same.setPath(QStringLiteral("/pkg/a.deb"));
    QVERIFY(isAcceptablePackageUrl(same, check));
    // Works in both directions: an https check is tried with an http package and an http check
    // with an https one. Host and any written port are kept, so the scheme is what the refusal has
    // to rest on.
    QUrl otherScheme = same;
    otherScheme.setScheme(check.scheme().toLower() == QLatin1String("https") ? QStringLiteral("http")
                                                                             : QStringLiteral("https"));
    QVERIFY(!isAcceptablePackageUrl(otherScheme, check));
}

void TestUpdateRules::downloadLimit_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("getLength");
    QTest::addColumn<qint64>("headLength");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("GET announces") << qint64(0) << qint64(1000) << qint64(0) << qint64(1000);
    // A resumed GET announces only the remaining bytes, so the offset is added: 400 + 600 = 1000
    // for the whole file.
    QTest::newRow("resumed GET announces the rest") << qint64(400) << qint64(600) << qint64(1000) << qint64(1000);
    QTest::newRow("GET announces, HEAD said more") << qint64(0) << qint64(1000) << qint64(5000) << qint64(1000);
    // For the GET, 0 is an announced length and gives a limit of 0, while -1 means nothing was
    // announced and lets the HEAD's length count.
    QTest::newRow("GET announces nothing") << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("only the HEAD announces") << qint64(0) << qint64(-1) << qint64(2000) << qint64(2000);
    // A HEAD length of 0 counts as no announcement. With neither length known the bound itself is
    // the limit, 1 << 30 or 1,073,741,824 bytes.
    QTest::newRow("nobody announces") << qint64(0) << qint64(-1) << qint64(0) << qint64(1 << 30);
    // Whatever a server announces, a package is never larger than the bound.
    QTest::newRow("GET announces 10 TB") << qint64(0) << qint64(10) * 1000 * 1000 * 1000 * 1000 << qint64(0)
                                         << qint64(1 << 30);
    QTest::newRow("resumed GET announces past the bound")
        << qint64(1000) << (qint64(1) << 30) << qint64(0) << qint64(1 << 30);
    // Adding 1000 to the largest 64-bit count would overflow, so the bound has to be applied
    // without forming that sum first.
    QTest::newRow("resumed GET announces the largest count")
        << qint64(1000) << std::numeric_limits<qint64>::max() << qint64(0) << qint64(1 << 30);
    // The cast on the first factor makes the whole product 64 bits wide; as plain int it would
    // overflow.
    QTest::newRow("only the HEAD announces 10 TB")
        << qint64(0) << qint64(-1) << qint64(10) * 1000 * 1000 * 1000 * 1000 << qint64(1 << 30);
    QTest::newRow("exactly the bound") << qint64(0) << qint64(1 << 30) << qint64(0) << qint64(1 << 30);
}

void TestUpdateRules::downloadLimit()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, getLength);
    QFETCH(qint64, headLength);
    QFETCH(qint64, limit);
    // The leading :: selects the free function. Inside the class the bare name finds the test
    // method, which takes no arguments.
    QCOMPARE(::downloadLimit(offset, getLength, headLength, kMaxPackageBytes), limit);
}

void TestUpdateRules::packageOrigin()
{
    QFETCH(QString, package);
    QFETCH(QString, check);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptablePackageUrl(QUrl(package, QUrl::TolerantMode), QUrl(check, QUrl::TolerantMode)), accepted);
}

void TestUpdateRules::form_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QByteArray>("body");
    // The separators are dropped and the letters raised: aa:bb:cc:00:11:22 is sent as
    // AABBCC001122.
    QTest::newRow("with mac")
        << "A1i5N2s2N9x4K9e8S4i4B0h3Z8r7Q9l8"
        << "aa:bb:cc:00:11:22"
        << QByteArray("app_key=A1i5N2s2N9x4K9e8S4i4B0h3Z8r7Q9l8&version_code=71&mac_address=AABBCC001122");
    // Without a hardware address the field is still sent, with an empty value, so the form keeps
    // its three fields.
    QTest::newRow("no mac") << "k"
                            << "" << QByteArray("app_key=k&version_code=71&mac_address=");
    QTest::newRow("digits mac") << "k"
                                << "0a1b2c3d4e5f" << QByteArray("app_key=k&version_code=71&mac_address=0A1B2C3D4E5F");
    // A raw & or = in the key would be read as the start of another field or value, so both are
    // escaped, as are the blank and the percent sign. The plus sign goes out unchanged.
    QTest::newRow("encoded key") << "a b&c=d+e%"
                                 << "" << QByteArray("app_key=a%20b%26c%3Dd+e%25&version_code=71&mac_address=");
}

void TestUpdateRules::form()
{
    QFETCH(QString, key);
    QFETCH(QString, mac);
    QFETCH(QByteArray, body);
    QCOMPARE(updateCheckForm(key, QStringLiteral("71"), updateCheckMac(mac)), body);
}

void TestUpdateRules::notes_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Fixes."
                           << "Fixes.";
    // Escapes are decoded to bytes and read as UTF-8, so three of them make one character here,
    // and %0A becomes a line break.
    QTest::newRow("escapes") << "%E6%9B%B4%E6%96%B0%0Aline" << QString::fromUtf8("更新\nline");
    // A decoded zero byte ends the notes; what follows it is not shown.
    QTest::newRow("zero ends") << "before%00after"
                               << "before";
    QTest::newRow("html stays text") << "<b>bold</b>"
                                     << "<b>bold</b>";
    // A percent sign with no hex digits after it is kept as text, so unescaped notes survive
    // decoding.
    QTest::newRow("percent at the end") << "up 50%"
                                        << "up 50%";
    QTest::newRow("unicode") << QString::fromUtf8("新版本") << QString::fromUtf8("新版本");
}

void TestUpdateRules::notes()
{
    QFETCH(QString, info);
    QFETCH(QString, shown);
    QCOMPARE(decodeUpdateNotes(info), shown);
}

void TestUpdateRules::fileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    // Only the ending is taken from the address. The server's own file name, version included,
    // gives way to a fixed prefix and the time.
    QTest::newRow("deb") << "http://u/pkg/client_1.5.0.212_amd64.deb"
                         << "PelliwaySender_20261217081502.deb";
    // The query does not reach the ending, and the ending keeps its case.
    QTest::newRow("AppImage") << "http://u/pkg/Client.AppImage?x=1"
                              << "PelliwaySender_20261217081502.AppImage";
    QTest::newRow("none") << "http://u/pkg/client"
                          << "PelliwaySender_20261217081502";
    // The ending contains encoded slashes. It is dropped as a whole, so no path step can get into
    // the local file name.
    QTest::newRow("odd suffix") << "http://u/pkg/a.d%2F..%2Fb"
                                << "PelliwaySender_20261217081502";
    // An ending of 17 letters is dropped too, which leaves the name without one.
    QTest::newRow("long suffix") << "http://u/pkg/a.abcdefghijklmnopq"
                                 << "PelliwaySender_20261217081502";
    QTest::newRow("dir only") << "http://u/pkg/"
                              << "PelliwaySender_20261217081502";
}

void TestUpdateRules::fileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    // A fixed time gives a fixed name; single digits are padded, so 8:15:02 becomes 081502.
    const QDateTime at(QDate(2026, 12, 17), QTime(8, 15, 2));
    QCOMPARE(packageFileName(at, QUrl(url)), name);
}

void TestUpdateRules::ranges()
{
    QVERIFY(acceptsByteRanges("bytes"));
    QVERIFY(acceptsByteRanges("Bytes"));
    QVERIFY(acceptsByteRanges(" BYTES "));
    QVERIFY(!acceptsByteRanges("none"));
    QVERIFY(!acceptsByteRanges(""));
    // The value has to be bytes alone, apart from case and surrounding blanks; a list that merely
    // contains it is refused.
    QVERIFY(!acceptsByteRanges("bytes, none"));
    QCOMPARE(rangeHeader(0), QByteArray("bytes=0-"));
    // The end is left open, which asks for everything from the offset on. The offset must not pass
    // through a 32-bit type.
    QCOMPARE(rangeHeader(5000000000LL), QByteArray("bytes=5000000000-"));
}

void TestUpdateRules::contentLength_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("length");
    QTest::newRow("plain") << QByteArray("1234") << qint64(1234);
    QTest::newRow("over 32 bits") << QByteArray("5000000000") << qint64(5000000000LL);
    // A missing, negative, malformed or too large value gives 0. That is the same value
    // downloadLimit() takes from a HEAD that announced nothing.
    QTest::newRow("missing") << QByteArray() << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << qint64(0);
    QTest::newRow("junk") << QByteArray("12ab") << qint64(0);
    QTest::newRow("overflow") << QByteArray("99999999999999999999999") << qint64(0);
}

void TestUpdateRules::contentLength()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, length);
    QCOMPARE(parseContentLength(value), length);
}

void TestUpdateRules::resumeAnswer_data()
{
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("matches");
    QTest::newRow("no range asked") << false << 200 << QByteArray() << qint64(0) << true;
    // At offset 0 nothing has been stored yet, so a plain 200 with the whole file fits as well as
    // a 206 that starts at 0.
    QTest::newRow("fresh, 200") << true << 200 << QByteArray() << qint64(0) << true;
    QTest::newRow("fresh, 206") << true << 206 << QByteArray("bytes 0-99/100") << qint64(0) << true;
    QTest::newRow("resume ok") << true << 206 << QByteArray("bytes 40-99/100") << qint64(40) << true;
    // A server may leave the total open with an asterisk; the start alone then decides.
    QTest::newRow("resume unknown total") << true << 206 << QByteArray("bytes 40-99/*") << qint64(40) << true;
    // A 200 carries the file from its first byte. Appending that after the 40 bytes already stored
    // would spoil the package.
    QTest::newRow("resume ignored, 200") << true << 200 << QByteArray() << qint64(40) << false;
    QTest::newRow("wrong start") << true << 206 << QByteArray("bytes 0-99/100") << qint64(40) << false;
    QTest::newRow("no content-range") << true << 206 << QByteArray() << qint64(40) << false;
    // Range positions count from 0 and include the end, so the last byte of 100 is 99 and an end
    // of 100 lies outside the file.
    QTest::newRow("end past total") << true << 206 << QByteArray("bytes 40-100/100") << qint64(40) << false;
    QTest::newRow("junk") << true << 206 << QByteArray("bytes x-y/z") << qint64(40) << false;
    QTest::newRow("beyond 32 bits") << true << 206 << QByteArray("bytes 5000000000-5000000099/5000000100")
                                    << qint64(5000000000LL) << true;
}

void TestUpdateRules::resumeAnswer()
{
    QFETCH(bool, asked);
    QFETCH(int, status);
    QFETCH(QByteArray, range);
    QFETCH(qint64, offset);
    QFETCH(bool, matches);
    QCOMPARE(resumeAnswerMatches(asked, status, range, offset), matches);
}

void TestUpdateRules::md5_data()
{
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << QByteArray("9e107d9d372bb6826bd81d3542a419d6") << "9e107d9d372bb6826bd81d3542a419d6"
                          << true;
    QTest::newRow("upper") << QByteArray("9e107d9d372bb6826bd81d3542a419d6") << "9E107D9D372BB6826BD81D3542A419D6"
                           << true;
    // White space around the expected digest, the line break included, is ignored, as is the case
    // of its letters.
    QTest::newRow("blanks") << QByteArray("9e107d9d372bb6826bd81d3542a419d6") << " 9e107d9d372bb6826bd81d3542a419d6\n"
                            << true;
    QTest::newRow("differs") << QByteArray("9e107d9d372bb6826bd81d3542a419d6") << "9e107d9d372bb6826bd81d3542a419d7"
                             << false;
    // The full length has to agree; matching first characters are not enough.
    QTest::newRow("prefix") << QByteArray("9e107d9d372bb6826bd81d3542a419d6") << "9e107d9d" << false;
    // An absent expected value counts as a mismatch, so a package without a digest cannot pass the
    // check.
    QTest::newRow("empty") << QByteArray("d41d8cd98f00b204e9800998ecf8427e") << "" << false;
}

void TestUpdateRules::md5()
{
    QFETCH(QByteArray, digest);
    QFETCH(QString, expected);
    QFETCH(bool, matches);
    QCOMPARE(md5Matches(digest, expected), matches);
}

void TestUpdateRules::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 Bytes";
    QTest::newRow("1023") << qint64(1023) << "1,023 Bytes";
    // 1024 is the first count shown in the next unit. From there on two decimals are given, while
    // plain byte counts have none.
    QTest::newRow("1024") << qint64(1024) << "1.00 KB";
    QTest::newRow("1536") << qint64(1536) << "1.50 KB";
    QTest::newRow("1572864") << qint64(1572864) << "1.50 MB";
    // each step divides the truncated count: 1.5 MB + 1 KB - 1 shows the MB of 1536 KB
    QTest::newRow("truncated step") << qint64(1572864 + 1023) << "1.50 MB";
    QTest::newRow("1.25 GB") << qint64(1342177280) << "1.25 GB";
    // GB is the largest unit, so bigger counts grow in front of it, with thousands grouped.
    QTest::newRow("2048 GB") << qint64(2048) * 1024 * 1024 * 1024 << "2,048.00 GB";
    QTest::newRow("-1") << qint64(-1) << "-1 Bytes";
    // Negative counts are not scaled, whatever their size: -5000 stays in bytes.
    QTest::newRow("-5000") << qint64(-5000) << "-5,000 Bytes";
}

void TestUpdateRules::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(updateSizeText(bytes), text);
}

void TestUpdateRules::percent_data()
{
    QTest::addColumn<qint64>("read");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("0 of 100") << qint64(0) << qint64(100) << 0;
    // The result is cut off, not rounded, and it stops at 100 when more was read than announced.
    QTest::newRow("1 of 3") << qint64(1) << qint64(3) << 33;
    QTest::newRow("all") << qint64(100) << qint64(100) << 100;
    QTest::newRow("more than all") << qint64(150) << qint64(100) << 100;
    // Without a usable total there is no percentage; -1 says so and cannot be mistaken for
    // progress.
    QTest::newRow("total 0") << qint64(10) << qint64(0) << -1;
    QTest::newRow("total -1") << qint64(10) << qint64(-1) << -1;
    // Multiplying the bytes read by 100 first would overflow 64 bits here, and the result must
    // still be 50.
    QTest::newRow("huge") << qint64(4611686018427387904LL) << qint64(9223372036854775807LL) << 50;
    QTest::newRow("beyond 32 bits") << qint64(3000000000LL) << qint64(6000000000LL) << 50;
}

void TestUpdateRules::percent()
{
    QFETCH(qint64, read);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(progressPercent(read, total), percent);
}

// The argument is a screen width. A quarter of it is the dialog's width, cut to whole pixels; the
// offer is three quarters as high as it is wide, the progress dialog one third. For 1366 the width
// is 341, and 341 * 3 / 4 gives 255. Working from the uncut width would give 256, so the height
// follows from the cut one.
void TestUpdateRules::dialogSizes()
{
    QCOMPARE(offerDialogSize(1920), QSize(480, 360));
    QCOMPARE(offerDialogSize(2560), QSize(640, 480));
    QCOMPARE(offerDialogSize(1366), QSize(341, 255));
    QCOMPARE(progressDialogSize(1920), QSize(480, 160));
    QCOMPARE(progressDialogSize(2560), QSize(640, 213));
}

// Runs with a core application only, so no display is needed; a test here must not create widgets.
QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
