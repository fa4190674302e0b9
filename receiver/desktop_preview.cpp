/*
 * Shows a receiver's live picture and sends input back to it, in one reusable window. startPreview
 * creates an ImageLoader, a PreviewDecoder and a desktop_eventhelper; image bytes go from the
 * loader's thread into the decoder, whose pictureReady signal ends in showPicture. In the other
 * direction, a mouse press fixes the gesture as a window drag or a touch, and touches reach the
 * sender in picture coordinates. Closing the window ends in stopPreview, which hides it for the
 * next preview, and stopWorkers takes the loader down before the decoder it feeds.
 */
#include "desktop_preview.h"

#include "desktop_eventhelper.h"
#include "desktop_preview_toolbar.h"
#include "imageloader.h"
#include "previewdecoder.h"
#include "previewgeometry.h"
#include "previewwire.h"
#include "foundation/qslog/qslog.h"
#include "foundation/windowplacement.h"
#include "ui_desktop_preview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// The constant is named after the state the window is in, the image after the state a click leads
// to.
const char kResizeStyleFull[] = "QPushButton#btn_resize {border-image: url(:/res/res/menu_normal.png);}";
const char kResizeStyleNormal[] = "QPushButton#btn_resize {border-image: url(:/res/res/menu_fullscreen.png);}";
const char kArrowStyle[] = "background-color:transparent;border-image: url(:/res/res/icon_arrow_left.png);";
constexpr int kAnimationMs = 200;

}  // namespace

// resizeEvent uses the buttons, the toolbar and both animations without null checks, so all of
// them must exist before the window gets its first resize event.
desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent), m_ui(new Ui::desktop_preview)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);

    m_btnResize = new QPushButton(this);
    m_btnResize->setObjectName(QStringLiteral("btn_resize"));
    m_btnResize->setFixedSize(32, 32);
    m_btnResize->setStyleSheet(QLatin1String(kResizeStyleFull));
    m_btnResize->raise();
    connect(m_btnResize, &QPushButton::clicked, this, &desktop_preview::toggleFullscreen);

    m_arrowButton = new QPushButton(this);
    m_arrowButton->setObjectName(QStringLiteral("btn_arrow"));
    m_arrowButton->setFixedSize(45, 99);
    m_arrowButton->setStyleSheet(QLatin1String(kArrowStyle));
    m_arrowButton->move(previewgeometry::arrowPos(size(), m_arrowButton->size()));

    m_toolbar = new desktop_preview_toolbar(this);
    m_toolbar->resize(75, 320);
    m_toolbar->hide();

    m_showAnimation = new QPropertyAnimation(m_toolbar, "pos", this);
    m_showAnimation->setDuration(kAnimationMs);
    m_showAnimation->setEasingCurve(QEasingCurve::Linear);
    m_hideAnimation = new QPropertyAnimation(m_toolbar, "pos", this);
    m_hideAnimation->setDuration(kAnimationMs);
    m_hideAnimation->setEasingCurve(QEasingCurve::Linear);

    connect(m_arrowButton, &QPushButton::clicked, this, &desktop_preview::showToolBar);
    connect(m_toolbar, &desktop_preview_toolbar::onMenuClicked, this, &desktop_preview::onMenuClicked);
    // The arrow returns when the toolbar has slid away completely. An animation stopped early
    // emits no finished(), so a slide interrupted by showToolBar does not bring the arrow back.
    connect(m_hideAnimation, &QPropertyAnimation::finished, this, &desktop_preview::showRightMenu);

    setGeometry(previewgeometry::normalGeometry(windowplacement::primaryMonitor()));
}

// The decoder is a child of the window and is called from the loader's thread, so the loader is
// stopped here, before the base class deletes the children.
desktop_preview::~desktop_preview()
{
    stopWorkers();
}

void desktop_preview::setMainWindow(QWidget *window)
{
    m_mainWindow = window;
}

void desktop_preview::startPreview(const QString &castIp)
{
    if (m_loader && castIp != m_previewAddress) {
        // Another receiver: its pictures and touches must not mix with this one's.
        stopWorkers();
        // A QLabel holds either text or a pixmap, so this also drops the previous receiver's last
        // picture.
        m_ui->imageLabel->setText(tr("Loading..."));
    }
    m_previewAddress = castIp;
    if (!m_loader) {
        m_loader = std::make_unique<ImageLoader>(castIp);
        m_decoder = new PreviewDecoder(this);
        connect(m_decoder, &PreviewDecoder::pictureReady, this, &desktop_preview::showPicture);
        // Straight from the loader's thread into the decoder: nothing queues on the GUI thread.
        PreviewDecoder *decoder = m_decoder;
        // The direct connection runs the lambda on the loader's thread although the decoder lives
        // on the GUI thread. It captures a local pointer so that this thread never reads
        // m_decoder, which the GUI thread sets to null in stopWorkers.
        connect(
            m_loader.get(), &ImageLoader::imageLoadSuccess, decoder,
            [decoder](const QByteArray &image) { decoder->submit(image); }, Qt::DirectConnection);
        connect(
            m_loader.get(), &ImageLoader::imageLoadFailed, this, [] {}, Qt::QueuedConnection);
        m_loader->start();
    }
    if (!m_sender) {
        m_sender = std::make_unique<desktop_eventhelper>(castIp);
        m_sender->start();
    }
    // Also brings the window back when the running preview was minimised.
    showNormal();
    raise();
    activateWindow();
    if (m_mainWindow)
        m_mainWindow->hide();
    QLOG_DEBUG() << "desktop_preview::startPreview";
}

// Can be called with nothing running, as the destructor does after stopPreview: null workers are
// skipped and deleting a null decoder does nothing.
void desktop_preview::stopWorkers()
{
    if (m_loader) {
        m_loader->stop();
        m_loader.reset();
    }
    // After the loader: nothing submits any more. Its delivery still queued goes with it. A child
    // of the window, deleted here so that a new preview gets a fresh one.
    delete m_decoder;
    // Null tells showImage and decoder() that no preview runs.
    m_decoder = nullptr;
    if (m_sender) {
        m_sender->stop();
        m_sender.reset();
    }
}

void desktop_preview::stopPreview()
{
    stopWorkers();
    m_previewAddress.clear();
    // A button still held when the preview ends must not go on dragging or touching in the next
    // one.
    m_gesture = Gesture::None;
    hide();
    if (m_mainWindow)
        m_mainWindow->show();
    m_ui->imageLabel->setText(tr("Loading..."));
    QLOG_DEBUG() << "desktop_preview::stopPreview";
}

// The loader stands for the whole preview, since startPreview makes it and stopWorkers deletes it
// together with the others.
bool desktop_preview::isPreviewing() const
{
    return m_loader != nullptr;
}

void desktop_preview::showImage(const QByteArray &image)
{
    if (m_decoder)
        m_decoder->submit(image);
}

void desktop_preview::showPicture(const QImage &picture)
{
    m_ui->imageLabel->setPixmap(QPixmap::fromImage(picture));
}

// With the label's top left at (0, 40), a window position of (100, 90) becomes (100, 50). The
// result is not clamped: a pointer that leaves the label during a touch gives negative or too
// large values, which go to the sender as they are.
QPoint desktop_preview::picturePos(const QPoint &windowPos) const
{
    return windowPos - m_ui->imageLabel->geometry().topLeft();
}

void desktop_preview::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    if (previewgeometry::pressStartsDrag(m_fullScreen, pos.y(), m_ui->imageLabel->geometry().top())) {
        m_gesture = Gesture::Drag;
        // The grip point inside the window, kept for moving by hand: pressed at (500, 300) with
        // the window at (400, 280) it is (100, 20), so a pointer at (510, 305) puts the window at
        // (410, 285).
        m_dragOffset = event->globalPos() - this->pos();
        m_systemMoveTried = false;
        m_systemMove = false;
        event->accept();
        return;
    }
    m_gesture = Gesture::Touch;
    if (m_sender) {
        const QPoint p = picturePos(pos);
        m_sender->sendTouchPress(m_ui->imageLabel, p.x(), p.y());
    }
}

void desktop_preview::mouseMoveEvent(QMouseEvent *event)
{
    if (m_gesture == Gesture::Drag) {
        // Under a window manager the drag is its job (it knows the other windows and the
        // screen edges): it takes over at the first move the pointer really makes. Otherwise
        // the window follows the pointer by hand.
        if (!m_systemMoveTried && event->spontaneous() && windowHandle()) {
            // Asked once per drag. If the platform refuses, m_systemMove stays false and the
            // window follows the pointer by hand until the button goes up.
            m_systemMoveTried = true;
            m_systemMove = windowHandle()->startSystemMove();
        }
        if (!m_systemMove)
            move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    if (m_gesture == Gesture::Touch && m_sender) {
        const QPoint p = picturePos(event->pos());
        m_sender->sendTouchMove(m_ui->imageLabel, p.x(), p.y());
    }
}

void desktop_preview::mouseReleaseEvent(QMouseEvent *event)
{
    // Copied first, because the reset below would hide from the later branches which gesture is
    // ending.
    const Gesture g = m_gesture;
    // buttons() holds the buttons still down after this release, so the gesture is forgotten when
    // the last one goes up.
    if (event->buttons() == Qt::NoButton) {
        m_gesture = Gesture::None;
        m_systemMove = false;
        m_systemMoveTried = false;
    }
    if (g == Gesture::Drag) {
        event->accept();
        return;
    }
    if (g == Gesture::Touch && m_sender) {
        const QPoint p = picturePos(event->pos());
        m_sender->sendTouchRelease(m_ui->imageLabel, p.x(), p.y());
    }
}

void desktop_preview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_btnResize->move(previewgeometry::resizeButtonPos(width(), m_fullScreen));
    applyFullscreenLook();
    QLOG_DEBUG() << "Resize event..." << event;
    placeToolbarAndArrow();
}

// Puts the side controls back to rest for the new size: toolbar hidden, arrow visible. Running
// slides are stopped because their end points belong to the old size, so resizing also folds away
// an open toolbar.
void desktop_preview::placeToolbarAndArrow()
{
    m_toolbarHiddenPos = previewgeometry::toolbarHiddenPos(size(), m_toolbar->size());
    m_toolbarShownPos = previewgeometry::toolbarShownPos(size(), m_toolbar->size());
    m_showAnimation->stop();
    m_hideAnimation->stop();
    m_toolbar->move(m_toolbarShownPos);
    m_toolbar->hide();
    m_arrowButton->move(previewgeometry::arrowPos(size(), m_arrowButton->size()));
    m_arrowButton->show();
    m_arrowButton->raise();
}

void desktop_preview::closeEvent(QCloseEvent *event)
{
    // Cleared before showNormal, because the resize that follows reads the flag to choose the look
    // and the button's place.
    m_fullScreen = false;
    showNormal();
    applyFullscreenLook();
    stopPreview();
    // An accepted close would let Qt close the widget; ignoring it leaves the window to
    // stopPreview, which has already hidden it.
    event->ignore();
}

// Minimised with its button and restored by the window manager (a task bar), the window would
// otherwise come back as an icon when the next preview shows it.
void desktop_preview::changeEvent(QEvent *event)
{
    windowplacement::forgetIconicStartOnRestore(this, event);
    QWidget::changeEvent(event);
}

void desktop_preview::closeButtonEvent(bool)
{
    close();
}

// The flag changes before the window does, so a resizeEvent caused by the switch already sees the
// new state.
void desktop_preview::toggleFullscreen()
{
    if (m_fullScreen) {
        m_fullScreen = false;
        showNormal();
        // The window system may carry out showNormal later and overwrite a geometry set at once,
        // hence the delay. With this window as context, the timer call is dropped if the window is
        // deleted first.
        QTimer::singleShot(100, this, &desktop_preview::showNormalWindow);
    } else {
        m_fullScreen = true;
        showFullScreen();
    }
    applyFullscreenLook();
}

// The place comes from the primary monitor, so a position the user dragged the window to before
// full screen is not restored.
void desktop_preview::showNormalWindow()
{
    setGeometry(previewgeometry::normalGeometry(windowplacement::primaryMonitor()));
}

void desktop_preview::applyFullscreenLook()
{
    if (m_fullScreen) {
        m_btnResize->setStyleSheet(QLatin1String(kResizeStyleFull));
        m_ui->widget_preview_title->hide();
    } else {
        m_btnResize->setStyleSheet(QLatin1String(kResizeStyleNormal));
        m_ui->widget_preview_title->show();
    }
    m_btnResize->raise();
}

void desktop_preview::showToolBar()
{
    // Both animations drive the toolbar's pos, so the opposite one must stop before this one
    // starts.
    m_hideAnimation->stop();
    m_showAnimation->setStartValue(m_toolbarHiddenPos);
    m_showAnimation->setEndValue(m_toolbarShownPos);
    // Starting sets pos to the start value at once. Done before show(), it keeps the toolbar from
    // flashing at the shown position, where placeToolbarAndArrow left it.
    m_showAnimation->start();
    m_toolbar->show();
    m_toolbar->raise();
    m_arrowButton->hide();
}

// The toolbar is not hidden at the end; it rests at the hidden position, and the finished signal
// brings back the arrow.
void desktop_preview::hideToolBar()
{
    m_showAnimation->stop();
    m_hideAnimation->setStartValue(m_toolbarShownPos);
    m_hideAnimation->setEndValue(m_toolbarHiddenPos);
    m_hideAnimation->start();
}

void desktop_preview::showRightMenu()
{
    m_arrowButton->show();
}

void desktop_preview::hideRightMenu()
{
    m_arrowButton->hide();
}

void desktop_preview::onMenuClicked(int hint)
{
    QLOG_DEBUG() << "Menu clicked " << hint;
    switch (hint) {
    case desktop_preview_toolbar::kHintBack:
        if (m_sender)
            m_sender->sendKeyEvent(previewwire::kKeyBack);
        break;
    case desktop_preview_toolbar::kHintHome:
        if (m_sender)
            m_sender->sendKeyEvent(previewwire::kKeyHome);
        break;
    // Closes the toolbar, not the preview.
    case desktop_preview_toolbar::kHintClose:
        hideToolBar();
        break;
    default:
        break;
    }
}

// setupUi connects slots of this form by name, so the slot and the form's button must be renamed
// together. close() leads to closeEvent, which stops the preview.
void desktop_preview::on_btn_close_clicked()
{
    close();
}

void desktop_preview::on_btn_mini_clicked()
{
    // The workers keep running while the window is minimised.
    showMinimized();
}
