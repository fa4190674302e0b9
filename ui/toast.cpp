/*
 * Shows short notices in a single shared window, whichever thread asks. A message arrives as a
 * signal, is laid out afresh for its text, fades in and starts a one-shot timer; the timer, a
 * mouse press or a touch starts the fade-out, which hides the window at its end. The two fades
 * drive the same opacity property, so starting one first stops the other.
 */
#include "toast.h"
#include "ui_toast.h"

#include "dialogmetrics.h"
#include "foundation/qslog/qslog.h"
#include "foundation/windowplacement.h"
#include "foundation/windowshape.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QMutex>
#include <QPropertyAnimation>
#include <QThread>

namespace {

QAtomicPointer<Toast> g_toast;

}  // namespace

Toast *Toast::instance()
{
    if (Toast *existing = g_toast.loadAcquire())
        return existing;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // A widget belongs to the GUI thread: have it made there. The lock is not held while
        // waiting, so a GUI thread making the toast at the same time cannot dead-lock with us.
        QLOG_WARN() << "Toast::instance first called off the GUI thread";
        // Blocks until the GUI thread's event loop has run the lambda, so that loop must be
        // running and must not itself be waiting for this thread.
        QMetaObject::invokeMethod(
            app, [] { instance(); }, Qt::BlockingQueuedConnection);
        return g_toast.loadAcquire();
    }
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // Checked again under the lock, as another caller may have made the toast since the first
    // look.
    if (!g_toast.loadAcquire())
        g_toast.storeRelease(new Toast(nullptr));
    return g_toast.loadAcquire();
}

Toast::Toast(QWidget *parent) : QDialog(parent), m_ui(new Ui::Toast)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    WindowShape::follow(this, {m_ui->widget_main});
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Toast::fadeOut);
    // winId also creates the native window if there is none yet.
    QLOG_DEBUG() << "Toast Handle " << QString::number(quintptr(winId()));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The toast lives in the GUI thread, so the automatic connection queues a signal emitted from
    // another thread and runs showMessage here.
    connect(this, &Toast::showMessageSignal, this, &Toast::showMessage);
    applyLayout();
}

Toast::~Toast() = default;

Toast::Layout Toast::layoutFor(const QRect &screen)
{
    Layout l;
    // A fifth of the screen's width, at least 350, and a seventh of that in height. On 1920 by
    // 1080 the panel is 384 by 54 with 27 px text, at offset 768, 684; two thirds of the free
    // height lie above it.
    const double wide = screen.width() * 0.2;
    const int w = wide > 350 ? int(wide) : 350;
    const int h = int(w * 5 / 35.0);
    l.size = QSize(w, h);
    l.pixelSize = int(w / 350.0 * 25);
    l.pos = windowplacement::onMonitor(screen, QPoint((screen.width() - w) / 2, int((screen.height() - h) / 1.5)));
    return l;
}

Toast::Layout Toast::fitText(const QRect &screen, const Layout &layout, int textWidth, int lineHeight)
{
    // The label's padding (10 px a side) and room for the panel's rounded corners.
    const int frame = 2 * 10 + 2 * 20;
    if (textWidth + frame <= layout.size.width())
        return layout;
    Layout l = layout;
    const int widest = qMax(layout.size.width(), int(screen.width() * 0.9));
    const int w = qMin(textWidth + frame, widest);
    // Division rounded up. On a 1920 px wide screen, text 2000 wide with 33 px lines gets a panel
    // 1728 wide, leaving 1668 for text: 2 lines, 86 px high. The qMax guards against dividing by
    // zero with a very narrow layout.
    const int lines = (textWidth + (w - frame) - 1) / qMax(1, w - frame);
    const int h = qMax(layout.size.height(), lines * lineHeight + 2 * 10);
    l.size = QSize(w, h);
    l.pos = windowplacement::onMonitor(screen, QPoint((screen.width() - w) / 2, int((screen.height() - h) / 1.5)));
    return l;
}

QString Toast::text() const
{
    return m_ui->message->text();
}

void Toast::applyLayout(const QString &text)
{
    const QRect screen = windowplacement::primaryMonitor();
    Layout l = layoutFor(screen);
    // Has to come before the metrics below, which measure with the label's current font.
    dialogmetrics::setPixelFont(m_ui->message, l.pixelSize, QFont::Bold);
    if (!text.isEmpty()) {
        // Long texts (and most translations of the notice) need more than the panel's one line.
        const QFontMetrics metrics(m_ui->message->font());
        l = fitText(screen, l, metrics.horizontalAdvance(text), metrics.lineSpacing());
    }
    resize(l.size);
    move(l.pos);
}

void Toast::toast(const QString &message)
{
    // Emitted rather than calling showMessage directly, so that this too may be used from any
    // thread.
    emit showMessageSignal(message, kDefaultMs);
}

void Toast::showMessage(const QString &message, int millsecond)
{
    QLOG_DEBUG() << "Toast showMessage:" << message;
    // Starts from the basic layout each time, so a long message does not leave the next one with
    // an oversized panel.
    applyLayout(message);
    m_ui->message->setText(message);
    fadeIn();
    m_timer.stop();
    // Replaces the previous message's remaining time. The fade-in counts towards it: of 2000 ms,
    // the first 350 are spent fading.
    m_timer.start(millsecond);
}

void Toast::fadeIn()
{
    // A fade-out still under way would hide the new message when it ends: stop it.
    if (m_fadeOut) {
        disconnect(m_fadeOut, nullptr, this, nullptr);
        m_fadeOut->stop();  // deletes itself
        // Deletion on stop is deferred to the event loop, so the QPointer would stay set for now
        // and make fadeOut return early.
        m_fadeOut = nullptr;
    }
    if (m_fadeIn) {
        m_fadeIn->stop();
        m_fadeIn = nullptr;
    }
    show();
    setWindowOpacity(0);
    QLOG_DEBUG() << "Toast fade in with title is " + windowTitle()
                        + " Handle: " + QString::number(quintptr(winId()), 16);
    auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setDuration(kFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(0.7);
    m_fadeIn = animation;
    showNormal();
    raise();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Toast::fadeOut()
{
    if (m_fadeOut)
        return;  // one fade-out at a time; the first one hides the toast
    if (m_fadeIn) {
        m_fadeIn->stop();
        m_fadeIn = nullptr;
    }
    auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setDuration(kFadeMs);
    // Must equal the end value in fadeIn, or a fully shown toast would jump in brightness.
    animation->setStartValue(0.7);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, &QWidget::hide);
    // Clears itself once the finished animation is deleted, which lets the next fade-out start.
    m_fadeOut = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool Toast::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Accepting the touch keeps Qt from also turning it into mouse events. Touches arrive only
        // because the constructor set WA_AcceptTouchEvents.
        fadeOut();
        event->accept();
        return true;
    default:
        return QDialog::event(event);
    }
}

void Toast::mousePressEvent(QMouseEvent *event)
{
    fadeOut();
    event->accept();
}
