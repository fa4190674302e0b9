#include "windowshape.h"

#include "shaperules.h"

#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

namespace {

// One watch for every window of the program; it ends with the application object.
platform::sysinfo::CompositorWatch *compositorWatch()
{
    static QPointer<platform::sysinfo::CompositorWatch> watch;
    if (!watch)
        watch = new platform::sysinfo::CompositorWatch(QCoreApplication::instance());
    return watch;
}

}  // namespace

WindowShape *WindowShape::follow(QWidget *window, const QList<QWidget *> &painted)
{
    return new WindowShape(window, painted);
}

WindowShape *WindowShape::follow(QWidget *window)
{
    return new WindowShape(window, {window});
}

WindowShape::WindowShape(QWidget *window, const QList<QWidget *> &painted) : QObject(window), m_window(window)
{
    // Changes come in bursts (a layout moves several widgets): one shape after them.
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &WindowShape::apply);
    connect(compositorWatch(), &platform::sysinfo::CompositorWatch::changed, this, &WindowShape::apply);
    window->installEventFilter(this);
    for (QWidget *widget : painted) {
        m_painted.append(widget);
        // A widget also moves and hides with its parents.
        for (QWidget *w = widget; w && w != window; w = w->parentWidget())
            watch(w);
    }
    if (window->isVisible())
        apply();
}

void WindowShape::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, &m_soon, QOverload<>::of(&QTimer::start));
}

QRegion WindowShape::paintedShape() const
{
    // Each picture by itself: where two shadows overlap, their sum would count as painted.
    QRegion shape;
    for (const QPointer<QWidget> &widget : m_painted) {
        if (!widget || (widget != m_window && !widget->isVisibleTo(m_window)) || widget->size().isEmpty())
            continue;
        QImage picture(widget->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        widget->render(&picture, QPoint(), QRegion(), QWidget::IgnoreMask);
        shape += shaperules::paintedRegion(picture).translated(widget->mapTo(m_window, QPoint(0, 0)));
    }
    return shape;
}

void WindowShape::apply()
{
    m_soon.stop();
    if (!shaperules::needsShape(compositorWatch()->state())) {
        if (m_shaped)
            m_window->clearMask();
        m_shaped = false;
        return;
    }
    if (!m_window->isVisible())
        return;  // shaped when it shows
    m_window->setMask(paintedShape());
    m_shaped = true;
}

bool WindowShape::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_window) {
        // The window gets its shape before it is mapped or drawn at its new size, so it never
        // shows black; its layout has placed the children by the time the filter sees either.
        if (type == QEvent::Show || type == QEvent::Resize)
            apply();
        else if (type == QEvent::ScreenChangeInternal)
            m_soon.start();
    } else if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize) {
        m_soon.start();
    }
    return QObject::eventFilter(watched, event);
}
