#include "mirror/audio/audiorules.h"

#include <QtTest>

#include <vector>

class tst_audiorules : public QObject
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
    void silenceHangover();
    void encoderChunk_data();
    void encoderChunk();
};

void tst_audiorules::selectVirtualOutput_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << QStringList{"Built-in Audio Analog Stereo", "HDMI"} << -1;
    QTest::newRow("empty") << QStringList{} << -1;
    QTest::newRow("cable any case") << QStringList{"Speakers", "Line 1 (VIRTUAL Audio Cable)"} << 1;
    QTest::newRow("screenshare") << QStringList{"Speakers", "ScreenShare Output"} << 1;
    // The first match in the server's order wins, whichever of the two words it carries.
    QTest::newRow("screenshare first") << QStringList{"screenshare", "Virtual Audio Cable"} << 0;
    QTest::newRow("cable first") << QStringList{"Virtual Audio Cable", "screenshare"} << 0;
    QTest::newRow("words apart do not count") << QStringList{"Virtual Audio", "Cable"} << -1;
}

void tst_audiorules::selectVirtualOutput()
{
    QFETCH(QStringList, names);
    QFETCH(int, expected);
    QCOMPARE(audiorules::selectVirtualOutput(names), expected);
}

void tst_audiorules::muteKeepsCapture_data()
{
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<bool>("expected");
    QTest::newRow("other output") << false << false << true;
    QTest::newRow("other output hw") << false << true << true;
    QTest::newRow("same output software mute") << true << false << false;
    QTest::newRow("same output hardware mute") << true << true << true;
}

void tst_audiorules::muteKeepsCapture()
{
    QFETCH(bool, same);
    QFETCH(bool, hardware);
    QFETCH(bool, expected);
    QCOMPARE(audiorules::muteKeepsCapture(same, hardware), expected);
}

// Each step: the option, the output's mute as read (-1 unknown), whether muting is allowed, then
// the expected mute change (-1 none, 0 unmute, 1 mute) and delivery.
void tst_audiorules::soundSettingSequence_data()
{
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<QVector<int>>("mutes");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QVector<int>>("changes");
    QTest::addColumn<QVector<int>>("delivers");

    QTest::newRow("on: mute once, then deliver")
        << QVector<int>{1, 1, 1} << QVector<int>{0, 1, 1} << true << QVector<int>{1, -1, -1} << QVector<int>{1, 1, 1};
    QTest::newRow("already muted") << QVector<int>{1} << QVector<int>{1} << true << QVector<int>{-1} << QVector<int>{1};
    QTest::newRow("off at start unmutes, sends nothing")
        << QVector<int>{0, 0} << QVector<int>{1, 0} << true << QVector<int>{0, -1} << QVector<int>{0, 0};
    QTest::newRow("off then on") << QVector<int>{0, 1, 1} << QVector<int>{0, 0, 1} << true << QVector<int>{-1, 1, -1}
                                 << QVector<int>{0, 1, 1};
    QTest::newRow("other value unmutes but sends")
        << QVector<int>{2} << QVector<int>{1} << true << QVector<int>{0} << QVector<int>{1};
    QTest::newRow("mute unreadable") << QVector<int>{1, 0} << QVector<int>{-1, -1} << true << QVector<int>{-1, -1}
                                     << QVector<int>{1, 0};
    QTest::newRow("mute not allowed keeps sound")
        << QVector<int>{1, 0, 1} << QVector<int>{0, 0, 0} << false << QVector<int>{-1, -1, -1} << QVector<int>{1, 0, 1};
    QTest::newRow("not allowed may still unmute")
        << QVector<int>{0} << QVector<int>{1} << false << QVector<int>{0} << QVector<int>{0};
}

void tst_audiorules::soundSettingSequence()
{
    QFETCH(QVector<int>, values);
    QFETCH(QVector<int>, mutes);
    QFETCH(bool, allowed);
    QFETCH(QVector<int>, changes);
    QFETCH(QVector<int>, delivers);
    int last = -1;
    for (int i = 0; i < values.size(); ++i) {
        const audiorules::SoundStep s = audiorules::soundSetting(values[i], last, mutes[i], allowed);
        QCOMPARE(s.setMute ? int(s.mute) : -1, changes[i]);
        QCOMPARE(int(s.deliver), delivers[i]);
        QCOMPARE(last, values[i]);
    }
}

void tst_audiorules::firstTwoChannels_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("outChannels");
    QTest::newRow("mono") << 1 << 1;
    QTest::newRow("stereo") << 2 << 2;
    QTest::newRow("5.1") << 6 << 2;
    QTest::newRow("7.1") << 8 << 2;
}

void tst_audiorules::firstTwoChannels()
{
    QFETCH(int, channels);
    QFETCH(int, outChannels);
    const int frames = 480;
    std::vector<float> in(size_t(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            in[size_t(f * channels + c)] = float(f * 10 + c);
    std::vector<float> out(size_t(frames * 2), -1.0f);
    QCOMPARE(audiorules::keepFirstTwoChannels(in.data(), frames, channels, out.data()), outChannels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < outChannels; ++c)
            QCOMPARE(out[size_t(f * outChannels + c)], float(f * 10 + c));
}

void tst_audiorules::digitalSilence()
{
    std::vector<float> x(960, 0.0f);
    QVERIFY(audiorules::isDigitalSilence(x.data(), x.size()));
    QVERIFY(audiorules::isDigitalSilence(x.data(), 0));
    x[959] = 1e-9f;  // the quietest real sound still counts
    QVERIFY(!audiorules::isDigitalSilence(x.data(), x.size()));
    x[959] = -0.0f;
    QVERIFY(audiorules::isDigitalSilence(x.data(), x.size()));
}

void tst_audiorules::silenceHangover()
{
    const int hangover = 3;
    int run = hangover;  // idle at the start
    // s = silent packet, x = sound; what passes.
    const QString packets = QStringLiteral("ssxxsssssxsss");
    const QString expected = QStringLiteral("--xxxxx--xxxx");
    QString got;
    for (QChar c : packets)
        got += audiorules::passPacket(c == 's', run, hangover) ? QChar('x') : QChar('-');
    QCOMPARE(got, expected);
}

void tst_audiorules::encoderChunk_data()
{
    QTest::addColumn<int>("buffered");
    QTest::addColumn<int>("lastBytes");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing buffered") << 0 << 3840 << 0;
    QTest::newRow("less than a packet") << 3839 << 3840 << 0;
    QTest::newRow("one packet") << 3840 << 3840 << 3840;
    QTest::newRow("more") << 10000 << 3840 << 3840;
    // No packet described yet: taking zero bytes forever would spin without end.
    QTest::newRow("packet size 0") << 100 << 0 << 0;
    QTest::newRow("packet size negative") << 100 << -4 << 0;
}

void tst_audiorules::encoderChunk()
{
    QFETCH(int, buffered);
    QFETCH(int, lastBytes);
    QFETCH(int, expected);
    QCOMPARE(audiorules::encoderChunkBytes(buffered, lastBytes), expected);
}

QTEST_GUILESS_MAIN(tst_audiorules)
#include "tst_audiorules.moc"
