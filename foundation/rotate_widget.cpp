/*
 * Draws a spinning image: a 20 ms timer asks for repaints, and each paint advances an angle shared
 * by the process and draws the pixmap scaled at the last resize. The angle moves per paint, not
 * per elapsed time, so two spinners painted in turn each move in steps of 20 degrees.
 */
#include "rotate_widget.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace {
int g_angle = 0;  // GUI thread only
const char kLoadingImage[] = ":/res/res/loading.png";
}  // namespace

Rotate_Widget::Rotate_Widget(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->start(20);
    // Only hints: with a parent the spinner stays a child widget.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(m_timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
}

Rotate_Widget::~Rotate_Widget() = default;

int Rotate_Widget::angle()
{
    return g_angle;
}

void Rotate_Widget::setAngle(int degrees)
{
    g_angle = degrees;
}

int Rotate_Widget::advanceAngle()
{
    g_angle += 10;
    const int drawn = g_angle;
    // A stored 350 is drawn as 360 while the stored angle goes back to 0, so the next call gives
    // 10.
    if (g_angle >= 360)
        g_angle = 0;
    return drawn;
}

QSize Rotate_Widget::scaledImageSize(const QSize &imageSize, const QSize &widgetSize)
{
    return imageSize.scaled(widgetSize.width() - 1, widgetSize.height() - 1, Qt::KeepAspectRatio);
}

QPoint Rotate_Widget::rotationCentre(const QSize &widgetSize)
{
    return QPoint(widgetSize.width() / 2, widgetSize.height() / 2);
}

void Rotate_Widget::drawRotated(QPainter &painter, const QSize &widgetSize, const QPixmap &image, int angleDegrees)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(rotationCentre(widgetSize));
    painter.rotate(angleDegrees);
    // The origin is now the widget's centre, so starting half the image's size left and above puts
    // its middle there.
    if (!image.isNull())
        painter.drawPixmap(-image.width() / 2, -image.height() / 2, image);
}

void Rotate_Widget::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    const QPixmap source(QString::fromLatin1(kLoadingImage));
    // Below 2 pixels a side the scaled size would be zero or negative; the null pixmap makes
    // drawRotated paint nothing.
    if (source.isNull() || size.width() < 2 || size.height() < 2) {
        m_image = QPixmap();
        return;
    }
    m_image = source.scaled(size.width() - 1, size.height() - 1, Qt::KeepAspectRatio, Qt::FastTransformation);
}

void Rotate_Widget::paintEvent(QPaintEvent *)
{
    const int drawn = advanceAngle();
    QPainter painter(this);
    drawRotated(painter, size(), m_image, drawn);
}
