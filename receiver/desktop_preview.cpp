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

const char kResizeStyleFull[] = "QPushButton#btn_resize {border-image: url(:/res/res/menu_normal.png);}";
const char kResizeStyleNormal[] = "QPushButton#btn_resize {border-image: url(:/res/res/menu_fullscreen.png);}";
const char kArrowStyle[] = "background-color:transparent;border-image: url(:/res/res/icon_arrow_left.png);";
constexpr int kAnimationMs = 200;

}  // namespace

desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);

    btn_resize = new QPushButton(this);
    btn_resize->setObjectName(QStringLiteral("btn_resize"));
    btn_resize->setFixedSize(32, 32);
    btn_resize->setStyleSheet(QLatin1String(kResizeStyleFull));
    btn_resize->raise();
    connect(btn_resize, SIGNAL(clicked()), this, SLOT(toggleFullscreen()));

    arrowButton = new QPushButton(this);
    arrowButton->setObjectName(QStringLiteral("btn_arrow"));
    arrowButton->setFixedSize(45, 99);
    arrowButton->setStyleSheet(QLatin1String(kArrowStyle));
    arrowButton->move(previewgeometry::arrowPos(size(), arrowButton->size()));

    toolbar = new desktop_preview_toolbar(this);
    toolbar->resize(75, 320);
    toolbar->hide();

    showAnimation = new QPropertyAnimation(toolbar, "pos", this);
    showAnimation->setDuration(kAnimationMs);
    showAnimation->setEasingCurve(QEasingCurve::Linear);
    hideAnimation = new QPropertyAnimation(toolbar, "pos", this);
    hideAnimation->setDuration(kAnimationMs);
    hideAnimation->setEasingCurve(QEasingCurve::Linear);

    connect(arrowButton, SIGNAL(clicked()), this, SLOT(showToolBar()));
    connect(toolbar, SIGNAL(onMenuClicked(int)), this, SLOT(onMenuClicked(int)));
    connect(hideAnimation, SIGNAL(finished()), this, SLOT(showRightMenu()));

    setGeometry(previewgeometry::normalGeometry(windowplacement::primaryMonitor()));
}

desktop_preview::~desktop_preview()
{
    stopWorkers();
}

void desktop_preview::setMainWindow(QWidget *window)
{
    mainWindow = window;
}

void desktop_preview::startPreview(const QString &castIp)
{
    if (loader && castIp != previewAddress) {
        // Another receiver: its pictures and touches must not mix with this one's.
        stopWorkers();
        ui->imageLabel->setText(tr("Loading..."));
    }
    previewAddress = castIp;
    if (!loader) {
        loader = std::make_unique<ImageLoader>(castIp);
        pictureDecoder = new PreviewDecoder(this);
        connect(pictureDecoder, &PreviewDecoder::pictureReady, this, &desktop_preview::showPicture);
        // Straight from the loader's thread into the decoder: nothing queues on the GUI thread.
        PreviewDecoder *decoder = pictureDecoder;
        connect(
            loader.get(), &ImageLoader::imageLoadSuccess, decoder,
            [decoder](const QByteArray &image) { decoder->submit(image); }, Qt::DirectConnection);
        connect(
            loader.get(), &ImageLoader::imageLoadFailed, this, [] {}, Qt::QueuedConnection);
        loader->start();
    }
    if (!sender) {
        sender = std::make_unique<desktop_eventhelper>(castIp);
        sender->start();
    }
    showNormal();
    raise();
    activateWindow();
    if (mainWindow)
        mainWindow->hide();
    QLOG_DEBUG() << "desktop_preview::startPreview";
}

void desktop_preview::stopWorkers()
{
    if (loader) {
        loader->stop();
        loader.reset();
    }
    // After the loader: nothing submits any more. Its delivery still queued goes with it. A child
    // of the window, deleted here so that a new preview gets a fresh one.
    delete pictureDecoder;
    pictureDecoder = nullptr;
    if (sender) {
        sender->stop();
        sender.reset();
    }
}

void desktop_preview::stopPreview()
{
    stopWorkers();
    previewAddress.clear();
    gesture = Gesture::None;
    hide();
    if (mainWindow)
        mainWindow->show();
    ui->imageLabel->setText(tr("Loading..."));
    QLOG_DEBUG() << "desktop_preview::stopPreview";
}

bool desktop_preview::isPreviewing() const
{
    return loader != nullptr;
}

void desktop_preview::showImage(const QByteArray &image)
{
    if (pictureDecoder)
        pictureDecoder->submit(image);
}

void desktop_preview::showPicture(const QImage &picture)
{
    ui->imageLabel->setPixmap(QPixmap::fromImage(picture));
}

QPoint desktop_preview::picturePos(const QPoint &windowPos) const
{
    return windowPos - ui->imageLabel->geometry().topLeft();
}

void desktop_preview::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    if (previewgeometry::pressStartsDrag(fullScreenFlag, pos.y(), ui->imageLabel->geometry().top())) {
        gesture = Gesture::Drag;
        dragOffset = event->globalPos() - this->pos();
        systemMoveTried = false;
        systemMove = false;
        event->accept();
        return;
    }
    gesture = Gesture::Touch;
    if (sender) {
        const QPoint p = picturePos(pos);
        sender->sendTouchPress(ui->imageLabel, p.x(), p.y());
    }
}

void desktop_preview::mouseMoveEvent(QMouseEvent *event)
{
    if (gesture == Gesture::Drag) {
        // Under a window manager the drag is its job (it knows the other windows and the
        // screen edges): it takes over at the first move the pointer really makes. Otherwise
        // the window follows the pointer by hand.
        if (!systemMoveTried && event->spontaneous() && windowHandle()) {
            systemMoveTried = true;
            systemMove = windowHandle()->startSystemMove();
        }
        if (!systemMove)
            move(event->globalPos() - dragOffset);
        event->accept();
        return;
    }
    if (gesture == Gesture::Touch && sender) {
        const QPoint p = picturePos(event->pos());
        sender->sendTouchMove(ui->imageLabel, p.x(), p.y());
    }
}

void desktop_preview::mouseReleaseEvent(QMouseEvent *event)
{
    const Gesture g = gesture;
    if (event->buttons() == Qt::NoButton) {
        gesture = Gesture::None;
        systemMove = false;
        systemMoveTried = false;
    }
    if (g == Gesture::Drag) {
        event->accept();
        return;
    }
    if (g == Gesture::Touch && sender) {
        const QPoint p = picturePos(event->pos());
        sender->sendTouchRelease(ui->imageLabel, p.x(), p.y());
    }
}

void desktop_preview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    btn_resize->move(previewgeometry::resizeButtonPos(width(), fullScreenFlag));
    applyFullscreenLook();
    QLOG_DEBUG() << "Resize event..." << event;
    placeToolbarAndArrow();
}

void desktop_preview::placeToolbarAndArrow()
{
    toolbarHiddenPos = previewgeometry::toolbarHiddenPos(size(), toolbar->size());
    toolbarShownPos = previewgeometry::toolbarShownPos(size(), toolbar->size());
    showAnimation->stop();
    hideAnimation->stop();
    toolbar->move(toolbarShownPos);
    toolbar->hide();
    arrowButton->move(previewgeometry::arrowPos(size(), arrowButton->size()));
    arrowButton->show();
    arrowButton->raise();
}

void desktop_preview::closeEvent(QCloseEvent *event)
{
    fullScreenFlag = false;
    showNormal();
    applyFullscreenLook();
    stopPreview();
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

void desktop_preview::toggleFullscreen()
{
    if (fullScreenFlag) {
        fullScreenFlag = false;
        showNormal();
        QTimer::singleShot(100, this, SLOT(showNormalWindow()));
    } else {
        fullScreenFlag = true;
        showFullScreen();
    }
    applyFullscreenLook();
}

void desktop_preview::showNormalWindow()
{
    setGeometry(previewgeometry::normalGeometry(windowplacement::primaryMonitor()));
}

void desktop_preview::applyFullscreenLook()
{
    if (fullScreenFlag) {
        btn_resize->setStyleSheet(QLatin1String(kResizeStyleFull));
        ui->widget_preview_title->hide();
    } else {
        btn_resize->setStyleSheet(QLatin1String(kResizeStyleNormal));
        ui->widget_preview_title->show();
    }
    btn_resize->raise();
}

void desktop_preview::showToolBar()
{
    hideAnimation->stop();
    showAnimation->setStartValue(toolbarHiddenPos);
    showAnimation->setEndValue(toolbarShownPos);
    showAnimation->start();
    toolbar->show();
    toolbar->raise();
    arrowButton->hide();
}

void desktop_preview::hideToolBar()
{
    showAnimation->stop();
    hideAnimation->setStartValue(toolbarShownPos);
    hideAnimation->setEndValue(toolbarHiddenPos);
    hideAnimation->start();
}

void desktop_preview::showRightMenu()
{
    arrowButton->show();
}

void desktop_preview::hideRightMenu()
{
    arrowButton->hide();
}

void desktop_preview::onMenuClicked(int hint)
{
    QLOG_DEBUG() << "Menu clicked " << hint;
    switch (hint) {
    case desktop_preview_toolbar::HintBack:
        if (sender)
            sender->sendKeyEvent(previewwire::KeyBack);
        break;
    case desktop_preview_toolbar::HintHome:
        if (sender)
            sender->sendKeyEvent(previewwire::KeyHome);
        break;
    case desktop_preview_toolbar::HintClose:
        hideToolBar();
        break;
    default:
        break;
    }
}

void desktop_preview::on_btn_close_clicked()
{
    close();
}

void desktop_preview::on_btn_mini_clicked()
{
    showMinimized();
}
