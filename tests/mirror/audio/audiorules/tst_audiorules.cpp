/*
 * Runs the decision functions of audiorules on fixed inputs and compares the results with tables
 * of expected ones. Qt Test pairs a slot with the one of the same name ending in _data, then calls
 * the test once per row; QFETCH takes a value by its column name, so name and type must agree in
 * both. Two of the rules carry state from call to call in a variable the caller holds, so their
 * rows describe whole sequences of steps and not single calls.
 */
#include "mirror/audio/audiorules.h"

#include <QtTest>

#include <vector>

class TestAudioRules : public QObject
{
    Q_OBJECT

private slots:
    void selectVirtualOutput_data();
    void selectVirtualOutput();
    void muteKeepsCapture_data();
    void muteKeepsCapture();
    void soundSettingSequence_data();
    void soundSettingSequence();
    void firstTwoChannels_data();
    void firstTwoChannels();
    void digitalSilence();
    void silenceHangover_data();
    void silenceHangover();
    void castOutputId_data();
    void castOutputId();
    void freeCastOutputId();
    void restoreRecord_data();
    void restoreRecord();
    void encoderChunk_data();
    void encoderChunk();
};

void TestAudioRules::selectVirtualOutput_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("expected");
    // The result is an index into the list, and -1 stands for no match; an empty list gives the
    // same answer.
    QTest::newRow("none") << QStringList{"Built-in Audio Analog Stereo", "HDMI"} << -1;
    QTest::newRow("empty") << QStringList{} << -1;
    QTest::newRow("cable any case") << QStringList{"Speakers", "Line 1 (VIRTUAL Audio Cable)"} << 1;
    QTest::newRow("screenshare") << QStringList{"Speakers", "ScreenShare Output"} << 1;
    // The first match in the server's order wins, whichever of the two words it carries.
    QTest::newRow("screenshare first") << QStringList{"screenshare", "Virtual Audio Cable"} << 0;
    QTest::newRow("cable first") << QStringList{"Virtual Audio Cable", "screenshare"} << 0;
    // The whole phrase has to stand in one name; it is not pieced together from two entries.
    QTest::newRow("words apart do not count") << QStringList{"Virtual Audio", "Cable"} << -1;
}

void TestAudioRules::selectVirtualOutput()
{
    QFETCH(QStringList, names);
    QFETCH(int, expected);
    QCOMPARE(audiorules::selectVirtualOutput(names), expected);
}

void TestAudioRules::muteKeepsCapture_data()
{
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<bool>("expected");
    // The four rows are the full truth table. With another output the mute has no bearing on the
    // capture, whatever the second flag says.
    QTest::newRow("other output") << false << false << true;
    QTest::newRow("other output hw") << false << true << true;
    // The one case that gives false: the captured output itself would be muted, and in software.
    QTest::newRow("same output software mute") << true << false << false;
    QTest::newRow("same output hardware mute") << true << true << true;
}

void TestAudioRules::muteKeepsCapture()
{
    QFETCH(bool, same);
    QFETCH(bool, hardware);
    QFETCH(bool, expected);
    QCOMPARE(audiorules::muteKeepsCapture(same, hardware), expected);
}

// Each step: the option, the output's mute as read (-1 unknown), whether muting is allowed, then
// the expected mute change (-1 none, 0 unmute, 1 mute) and delivery.
void TestAudioRules::soundSettingSequence_data()
{
    // The four lists run in step: entry i of each belongs to call i, so they need equal lengths,
    // as the test loops over values and indexes the others with the same i. The mutes are readings
    // supplied by the row, not the outcome of the change expected one step before.
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<QVector<int>>("mutes");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QVector<int>>("changes");
    QTest::addColumn<QVector<int>>("delivers");

    QTest::newRow("on: mute once, then deliver")
        << QVector<int>{1, 1, 1} << QVector<int>{0, 1, 1} << true << QVector<int>{1, -1, -1} << QVector<int>{1, 1, 1};
    // An output found muted needs no change, yet its sound is delivered.
    QTest::newRow("already muted") << QVector<int>{1} << QVector<int>{1} << true << QVector<int>{-1} << QVector<int>{1};
    QTest::newRow("off at start unmutes, sends nothing")
        << QVector<int>{0, 0} << QVector<int>{1, 0} << true << QVector<int>{0, -1} << QVector<int>{0, 0};
    QTest::newRow("off then on") << QVector<int>{0, 1, 1} << QVector<int>{0, 0, 1} << true << QVector<int>{-1, 1, -1}
                                 << QVector<int>{0, 1, 1};
    // Only 0 stops delivery in these rows. 2 is delivered like 1, but it does not ask for a mute,
    // so an output read as muted is unmuted.
    QTest::newRow("other value unmutes but sends")
        << QVector<int>{2} << QVector<int>{1} << true << QVector<int>{0} << QVector<int>{1};
    // With the mute unknown it is left alone both for on and for off; delivery still follows the
    // option.
    QTest::newRow("mute unreadable") << QVector<int>{1, 0} << QVector<int>{-1, -1} << true << QVector<int>{-1, -1}
                                     << QVector<int>{1, 0};
    QTest::newRow("mute not allowed keeps sound")
        << QVector<int>{1, 0, 1} << QVector<int>{0, 0, 0} << false << QVector<int>{-1, -1, -1} << QVector<int>{1, 0, 1};
    // The permission covers muting alone. Were unmuting refused too, an output read as muted would
    // stay so after the option goes off.
    QTest::newRow("not allowed may still unmute")
        << QVector<int>{0} << QVector<int>{1} << false << QVector<int>{0} << QVector<int>{0};
}

void TestAudioRules::soundSettingSequence()
{
    QFETCH(QVector<int>, values);
    QFETCH(QVector<int>, mutes);
    QFETCH(bool, allowed);
    QFETCH(QVector<int>, changes);
    QFETCH(QVector<int>, delivers);
    // Starts at a value no row uses as an option, so the first step differs from what came before.
    // The same variable goes into each call and carries the previous option along.
    int last = -1;
    for (int i = 0; i < values.size(); ++i) {
        const audiorules::SoundStep s = audiorules::soundSetting(values[i], last, mutes[i], allowed);
        // Folds two fields into the table's one number: mute counts only when setMute is true,
        // otherwise the step reads as -1.
        QCOMPARE(s.setMute ? int(s.mute) : -1, changes[i]);
        QCOMPARE(int(s.deliver), delivers[i]);
        // The call itself must store the new option in last; the loop does not assign it.
        QCOMPARE(last, values[i]);
    }
}

void TestAudioRules::firstTwoChannels_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("outChannels");
    QTest::newRow("mono") << 1 << 1;
    QTest::newRow("stereo") << 2 << 2;
    // Further channels are dropped, not mixed into the first two: the check below wants the
    // original sample values.
    QTest::newRow("5.1") << 6 << 2;
    QTest::newRow("7.1") << 8 << 2;
}

void TestAudioRules::firstTwoChannels()
{
    QFETCH(int, channels);
    QFETCH(int, outChannels);
    const int frames = 480;
    std::vector<float> in(size_t(frames * channels));
    // Each sample spells out its place: frame 3, channel 1 holds 31. Channels stay below 10, so no
    // two samples are alike, and the values are small enough for a float to hold exactly.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            in[size_t(f * channels + c)] = float(f * 10 + c);
    // Room for two channels even for mono. The filling of -1 occurs nowhere in the input, so a
    // sample left unwritten shows up in the comparison.
    std::vector<float> out(size_t(frames * 2), -1.0f);
    QCOMPARE(audiorules::keepFirstTwoChannels(in.data(), frames, channels, out.data()), outChannels);
    // The output is packed by its own channel count. For 5.1, frame 2, channel 1 comes from index
    // 13 and lands at index 5, with the value 21.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < outChannels; ++c)
            QCOMPARE(out[size_t(f * outChannels + c)], float(f * 10 + c));
}

void TestAudioRules::digitalSilence()
{
    std::vector<float> x(960, 0.0f);
    QVERIFY(audiorules::isDigitalSilence(x.data(), x.size()));
    // A length of zero counts as silence.
    QVERIFY(audiorules::isDigitalSilence(x.data(), 0));
    x[959] = 1e-9f;  // the quietest real sound still counts
    QVERIFY(!audiorules::isDigitalSilence(x.data(), x.size()));
    // Negative zero equals zero as a number though its sign bit is set, so a comparison of raw
    // bytes would get this wrong.
    x[959] = -0.0f;
    QVERIFY(audiorules::isDigitalSilence(x.data(), x.size()));
}

// s = silent packet with no stream playing, z = silent packet while a stream plays, x = sound;
// what passes (x) and what is held back (-), with a hang-over of 3 packets.
void TestAudioRules::silenceHangover_data()
{
    QTest::addColumn<QString>("packets");
    QTest::addColumn<QString>("expected");
    // After the second x three silent packets pass and two are held back; the later x starts a
    // fresh count of three.
    QTest::newRow("sound, then hang-over") << "ssxxsssssxsss"
                                           << "--xxxxx--xxxx";
    QTest::newRow("a stream playing zeros") << "sszzzzzzzzzss"
                                            << "--xxxxxxxxxxx";
    // Silent packets of a playing stream also refill the hang-over: three s pass after the last z,
    // the fourth does not.
    QTest::newRow("stream ends, hang-over after it") << "zzzzssss"
                                                     << "xxxxxxx-";
    QTest::newRow("stream plays again") << "zzssssszzsss"
                                        << "xxxxx--xxxxx";
    QTest::newRow("sound while a stream plays") << "zxzxz"
                                                << "xxxxx";
}

void TestAudioRules::silenceHangover()
{
    QFETCH(QString, packets);
    QFETCH(QString, expected);
    const int hangover = 3;
    // A count equal to the hang-over means it is used up, which is why the first row expects its
    // leading silence to be held back. The calls update the variable, so it must outlive the
    // loop's single steps.
    int run = hangover;  // idle at the start
    QString got;
    // Both s and z are passed as silent; z differs only in the flag for a playing stream.
    for (QChar c : packets)
        got += audiorules::passPacket(c != 'x', c == 'z', run, hangover) ? QChar('x') : QChar('-');
    QCOMPARE(got, expected);
}

void TestAudioRules::castOutputId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("expected");
    QTest::newRow("as made") << QString(audiorules::kCastOutputId) << true;
    // The id may be followed by a suffix, but the rows below limit its characters and the total
    // length.
    QTest::newRow("server's suffix") << QString(audiorules::kCastOutputId) + ".2" << true;
    QTest::newRow("the PC's output") << "alsa_output.pci-0000_00_1f.3.analog-stereo" << false;
    // The id must stand at the start; finding it further in is not enough.
    QTest::newRow("prefix inside") << QString("x") + audiorules::kCastOutputId << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space") << QString(audiorules::kCastOutputId) + " x" << false;
    QTest::newRow("quote") << QString(audiorules::kCastOutputId) + "'" << false;
    QTest::newRow("non-ASCII") << QString(audiorules::kCastOutputId) + QChar(0xe9) << false;
    QTest::newRow("too long") << QString(audiorules::kCastOutputId) + QString(60, 'a') << false;
}

void TestAudioRules::castOutputId()
{
    QFETCH(QString, id);
    QFETCH(bool, expected);
    QCOMPARE(audiorules::isCastOutputId(id), expected);
}

void TestAudioRules::freeCastOutputId()
{
    const QString cast = audiorules::kCastOutputId;
    QCOMPARE(audiorules::freeCastOutputId({"lab_sink"}), cast);
    QCOMPARE(audiorules::freeCastOutputId({"lab_sink", cast}), cast + ".2");
    // The order of the taken names does not matter: the plain id, .2 and .3 are in use, so the
    // next number is 4.
    QCOMPARE(audiorules::freeCastOutputId({cast + ".2", cast, cast + ".3"}), cast + ".4");
    // A name made here must also pass the check for such names, suffix included.
    QVERIFY(audiorules::isCastOutputId(audiorules::freeCastOutputId({cast, cast + ".2"})));
}

// What an untrusted record yields: only usable values; the unusable ones named.
void TestAudioRules::restoreRecord_data()
{
    // A missing or unusable entry leaves its field at an empty string, false or -1. Only the
    // unusable ones are listed in problems, as the row with an empty map shows.
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("defaultChanged");
    QTest::addColumn<int>("savedMute");
    QTest::addColumn<QString>("castOutput");
    QTest::addColumn<int>("castModule");
    QTest::addColumn<QStringList>("problems");

    const QString cast = audiorules::kCastOutputId;
    QTest::newRow("as written") << QVariantMap{{"device", "lab_sink"}, {"defaultChanged", "true"},
                                               {"savedMute", "0"},     {"muteChanged", "true"},
                                               {"castOutput", cast},   {"castModule", "17"}}
                                << "lab_sink" << true << 0 << cast << 17 << QStringList{};
    QTest::newRow("earlier version's keys")
        << QVariantMap{{"device", "lab_sink"}, {"defaultChanged", "true"}, {"savedMute", "1"}, {"muteChanged", "true"}}
        << "lab_sink" << true << 1 << QString() << -1 << QStringList{};
    QTest::newRow("empty") << QVariantMap{} << QString() << false << -1 << QString() << -1 << QStringList{};
    // Entries are judged one by one: the refused castOutput does not take castModule 3 down with
    // it.
    QTest::newRow("another output as cast output")
        << QVariantMap{{"device", "lab_sink"}, {"castOutput", "alsa_output.usb"}, {"castModule", "3"}} << "lab_sink"
        << false << -1 << QString() << 3 << QStringList{"castOutput"};
    // The id is well formed, but it may not equal the device; the device is kept and castOutput
    // dropped.
    QTest::newRow("cast output is the device") << QVariantMap{{"device", cast}, {"castOutput", cast}} << cast << false
                                               << -1 << QString() << -1 << QStringList{"castOutput"};
    QTest::newRow("bad numbers") << QVariantMap{{"savedMute", "7"}, {"castModule", "-5"}} << QString() << false << -1
                                 << QString() << -1 << QStringList{"savedMute", "castModule"};
    // Numbers are read as decimal: "0x10" is refused, not taken as 16.
    QTest::newRow("not numbers") << QVariantMap{{"savedMute", "yes"}, {"castModule", "0x10"}} << QString() << false
                                 << -1 << QString() << -1 << QStringList{"savedMute", "castModule"};
    QTest::newRow("flag not a flag") << QVariantMap{{"device", "lab_sink"}, {"defaultChanged", "maybe"}} << "lab_sink"
                                     << false << -1 << QString() << -1 << QStringList{"defaultChanged"};
    // The name is refused whole; the line break is not stripped to make it usable.
    QTest::newRow("control character in device") << QVariantMap{{"device", QStringLiteral("lab\nsink")}} << QString()
                                                 << false << -1 << QString() << -1 << QStringList{"device"};
    QTest::newRow("huge device") << QVariantMap{{"device", QString(5000, 'a')}} << QString() << false << -1 << QString()
                                 << -1 << QStringList{"device"};
}

void TestAudioRules::restoreRecord()
{
    QFETCH(QVariantMap, values);
    QFETCH(QString, device);
    QFETCH(bool, defaultChanged);
    QFETCH(int, savedMute);
    QFETCH(QString, castOutput);
    QFETCH(int, castModule);
    QFETCH(QStringList, problems);
    const audiorules::RestoreRecord r = audiorules::readRestoreRecord(values);
    QCOMPARE(r.device, device);
    QCOMPARE(r.defaultChanged, defaultChanged);
    QCOMPARE(r.savedMute, savedMute);
    QCOMPARE(r.castOutput, castOutput);
    QCOMPARE(r.castModule, castModule);
    // Compares order as well as content, so problems must name savedMute before castModule.
    QCOMPARE(r.problems, problems);
}

void TestAudioRules::encoderChunk_data()
{
    QTest::addColumn<int>("buffered");
    QTest::addColumn<int>("lastBytes");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing buffered") << 0 << 3840 << 0;
    QTest::newRow("less than a packet") << 3839 << 3840 << 0;
    QTest::newRow("one packet") << 3840 << 3840 << 3840;
    // One packet per call, though 10000 bytes would hold two of 3840; the rest stays for later
    // calls.
    QTest::newRow("more") << 10000 << 3840 << 3840;
    // No packet described yet: taking zero bytes forever would spin without end.
    QTest::newRow("packet size 0") << 100 << 0 << 0;
    QTest::newRow("packet size negative") << 100 << -4 << 0;
}

void TestAudioRules::encoderChunk()
{
    QFETCH(int, buffered);
    QFETCH(int, lastBytes);
    QFETCH(int, expected);
    QCOMPARE(audiorules::encoderChunkBytes(buffered, lastBytes), expected);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAudioRules)
#include "tst_audiorules.moc"
