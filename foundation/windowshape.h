#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>

class QWidget;

// Gives a translucent frameless window the shape of what it paints while no compositing manager
// runs, since the X server then shows its see-through pixels black; takes the shape away while
// one runs. Follows the compositing manager as it starts and stops, and the window as it is
// shown, resized, moved to a screen of another scale, and as the painted widgets come and go.
// GUI thread only.
class WindowShape : public QObject
{
    Q_OBJECT
public:
    // The window's shape is what each widget of `painted` paints itself (its picture or frame,
    // without its children), where and while it shows. The follower is a child of the window.
    static WindowShape *follow(QWidget *window, const QList<QWidget *> &painted);
    // A window shaped by its own painting (a menu's frame).
    static WindowShape *follow(QWidget *window);

    // What the painted widgets paint now, in the window's coordinates.
    QRegion paintedShape() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowShape(QWidget *window, const QList<QWidget *> &painted);
    void watch(QWidget *widget);
    void apply();

    QWidget *m_window;
    QList<QPointer<QWidget>> m_painted;
    QTimer m_soon;
    bool m_shaped = false;
};
