// The compositor watch on the lab's X server, which runs no compositing manager: a stand-in one
// starts, and stops in each of the ways a compositing manager can.

#include "platform/sysinfo.h"
#include "tests/support/labneeds.h"

#include <QSignalSpy>
#include <QtTest>

// Xlib after Qt: its macros (Bool, Status) would break Qt's headers.
#include "tests/support/fakecompositor.h"

using platform::sysinfo::Compositor;
using platform::sysinfo::CompositorWatch;

class TestCompositorWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void followsTheOwner_data();
    void followsTheOwner();
};

void TestCompositorWatch::initTestCase()
{
    QCOMPARE(platform::sysinfo::compositorState(), Compositor::Absent);
}

void TestCompositorWatch::followsTheOwner_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("gives the selection up") << 0;
    QTest::newRow("its window goes") << 1;
    QTest::newRow("its connection closes") << 2;
}

void TestCompositorWatch::followsTheOwner()
{
    QFETCH(int, how);
    CompositorWatch watch;
    QSignalSpy changed(&watch, &CompositorWatch::changed);
    QCOMPARE(watch.state(), Compositor::Absent);

    FakeCompositor compositor;
    QVERIFY(compositor.owns());
    QTRY_COMPARE(watch.state(), Compositor::Present);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(platform::sysinfo::compositorState(), Compositor::Present);

    if (how == 0)
        compositor.disown();
    else if (how == 1)
        compositor.destroyOwner();
    else
        compositor.close();
    QTRY_COMPARE(watch.state(), Compositor::Absent);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(platform::sysinfo::compositorState(), Compositor::Absent);

    // Another compositing manager later: noticed as well.
    FakeCompositor next;
    QTRY_COMPARE(watch.state(), Compositor::Present);
    QCOMPARE(changed.count(), 3);
}

NORVALT_LAB_GUILESS_MAIN(TestCompositorWatch, labneeds::kDisplay)
#include "tst_compositorwatch.moc"
