#pragma once

#include <QPixmap>
#include <QWidget>

class QPainter;
class QTimer;

// The small busy indicator of the forms: the loading image turned about the widget's centre in
// 10 degree steps, repainted every 20 ms. Forms create it by class name and give it its geometry.
class Rotate_Widget : public QWidget
{
    Q_OBJECT
public:
    explicit Rotate_Widget(QWidget *parent = nullptr);
    ~Rotate_Widget() override;

    // The rotation angle shared by every spinner of the process.
    static int angle();
    static void setAngle(int degrees);
    // Steps the shared angle for one paint; returns the angle to draw (10, 20, ..., 360, 10, ...).
    static int advanceAngle();

    // The size of the loading image once scaled for a widget of widgetSize (one pixel smaller
    // each way, aspect ratio kept).
    static QSize scaledImageSize(const QSize &imageSize, const QSize &widgetSize);
    // The point the image turns around: integer halves of the widget's size.
    static QPoint rotationCentre(const QSize &widgetSize);
    // Draws image turned by angleDegrees about the centre of a widget of widgetSize.
    static void drawRotated(QPainter &painter, const QSize &widgetSize, const QPixmap &image, int angleDegrees);

    const QPixmap &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_image;
    QTimer *m_timer = nullptr;
};
