#include "foundation/rotate_widget.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QtTest>

class TestRotateWidget : public QObject
{
    Q_OBJECT
private slots:
    void init() { Rotate_Widget::setAngle(0); }
    void imageGeometry_data();
    void imageGeometry();
    void angleSequenceWrapsAfterFullTurn();
    void resizeScalesTheLoadingImage();
    void paintBeforeResizeDrawsNothingButAdvances();
    void turnsClockwiseAboutIntegerCentre();
    void twoVisibleSpinnersShareTheAngle();
};

void TestRotateWidget::imageGeometry_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<QPoint>("centre");
    QTest::newRow("odd size, wide") << QSize(41, 31) << QSize(30, 30) << QPoint(20, 15);
    QTest::newRow("form size") << QSize(91, 91) << QSize(90, 90) << QPoint(45, 45);
    QTest::newRow("larger than image") << QSize(201, 120) << QSize(119, 119) << QPoint(100, 60);
    QTest::newRow("tall") << QSize(20, 61) << QSize(19, 19) << QPoint(10, 30);
}

void TestRotateWidget::imageGeometry()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, scaled);
    QFETCH(QPoint, centre);
    QCOMPARE(Rotate_Widget::scaledImageSize(QSize(90, 90), widget), scaled);
    QCOMPARE(Rotate_Widget::rotationCentre(widget), centre);
}

void TestRotateWidget::angleSequenceWrapsAfterFullTurn()
{
    QList<int> drawn;
    for (int i = 0; i < 37; ++i)
        drawn.append(Rotate_Widget::advanceAngle());
    for (int i = 0; i < 36; ++i)
        QCOMPARE(drawn.at(i), (i + 1) * 10);
    QCOMPARE(drawn.at(36), 10);
    QCOMPARE(Rotate_Widget::angle(), 10);
}

void TestRotateWidget::resizeScalesTheLoadingImage()
{
    QVERIFY2(!QPixmap(QStringLiteral(":/res/res/loading.png")).isNull(), "loading image missing");
    Rotate_Widget w;
    QVERIFY(w.image().isNull());
    QResizeEvent event(QSize(41, 31), QSize());
    QCoreApplication::sendEvent(&w, &event);
    QCOMPARE(w.image().size(), QSize(30, 30));

    // The widget gets its geometry from the form; a child stays a child.
    QWidget parent;
    auto *child = new Rotate_Widget(&parent);
    QVERIFY(!child->isWindow());
    QVERIFY(child->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(child->testAttribute(Qt::WA_NoSystemBackground));
    auto *timer = child->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 20);
}

void TestRotateWidget::paintBeforeResizeDrawsNothingButAdvances()
{
    QImage canvas(41, 31, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        Rotate_Widget::drawRotated(p, canvas.size(), QPixmap(), 90);
    }
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            QCOMPARE(qAlpha(canvas.pixel(x, y)), 0);

    // A real paint steps the angle once. (render() delivers the pending resize first, so the
    // widget has its picture by then: the empty picture is covered by the drawing above.)
    Rotate_Widget w;
    QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    w.render(&target);
    QCOMPARE(Rotate_Widget::angle(), 10);
}

void TestRotateWidget::turnsClockwiseAboutIntegerCentre()
{
    // A 30 x 30 image whose top-left quarter is red, drawn as a 41 x 31 spinner draws it.
    QPixmap image(30, 30);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(0, 0, 15, 15, Qt::red);
    }
    auto render = [&](int angle) {
        QImage canvas(41, 31, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        Rotate_Widget::drawRotated(p, canvas.size(), image, angle);
        p.end();
        return canvas;
    };
    const QImage straight = render(360);
    // Centre (20, 15): the image covers x 5..34, y 0..29; red is x 5..19, y 0..14.
    QCOMPARE(QColor(straight.pixel(6, 1)), QColor(Qt::red));
    QCOMPARE(QColor(straight.pixel(18, 13)), QColor(Qt::red));
    QCOMPARE(qAlpha(straight.pixel(22, 17)), 0);
    QCOMPARE(qAlpha(straight.pixel(4, 1)), 0);

    // 90 degrees clockwise: the red quarter moves to the top right of the centre.
    const QImage turned = render(90);
    QCOMPARE(QColor(turned.pixel(33, 1)), QColor(Qt::red));
    QCOMPARE(QColor(turned.pixel(22, 13)), QColor(Qt::red));
    QCOMPARE(qAlpha(turned.pixel(6, 1)), 0);
    QCOMPARE(qAlpha(turned.pixel(22, 17)), 0);
}

void TestRotateWidget::twoVisibleSpinnersShareTheAngle()
{
    QWidget window;
    window.resize(300, 200);
    auto *a = new Rotate_Widget(&window);
    auto *b = new Rotate_Widget(&window);
    a->setGeometry(10, 10, 91, 91);
    b->setGeometry(150, 10, 91, 91);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(a->image().size(), QSize(90, 90));

    // Let the timers run: the angle moves on its own while the spinners are shown.
    const int before = Rotate_Widget::angle();
    QVERIFY(QTest::qWaitFor([&] { return Rotate_Widget::angle() != before; }, 10000));

    // One synchronous paint of each advances the shared angle by 20. Updates the timers asked
    // for are flushed first: a repaint paints every dirty region of the window, not only its own.
    window.setUpdatesEnabled(true);
    window.repaint();
    Rotate_Widget::setAngle(0);
    a->repaint();
    b->repaint();
    QCOMPARE(Rotate_Widget::angle(), 20);

    // Hidden spinners are not painted, so the angle stays where it is.
    window.hide();
    const int still = Rotate_Widget::angle();
    QTest::qWait(100);
    QCOMPARE(Rotate_Widget::angle(), still);
}

QTEST_MAIN(TestRotateWidget)
#include "tst_rotatewidget.moc"
