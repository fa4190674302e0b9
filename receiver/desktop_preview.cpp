#include "desktop_preview.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QResizeEvent>

desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent) {}
desktop_preview::~desktop_preview() = default;
void desktop_preview::setMainWindow(QWidget *w) { mainWindow = w; }
void desktop_preview::startPreview(const QString &castIp) { previewAddress = castIp; }
void desktop_preview::stopPreview() { previewAddress.clear(); }
bool desktop_preview::isPreviewing() const { return loader != nullptr; }
void desktop_preview::showImage(const QByteArray &) {}
void desktop_preview::resizeEvent(QResizeEvent *e) { QWidget::resizeEvent(e); }
void desktop_preview::closeEvent(QCloseEvent *e) { e->ignore(); stopPreview(); }
void desktop_preview::mousePressEvent(QMouseEvent *e) { QWidget::mousePressEvent(e); }
void desktop_preview::mouseMoveEvent(QMouseEvent *e) { QWidget::mouseMoveEvent(e); }
void desktop_preview::mouseReleaseEvent(QMouseEvent *e) { QWidget::mouseReleaseEvent(e); }
void desktop_preview::closeButtonEvent(bool) { close(); }
void desktop_preview::toggleFullscreen() {}
void desktop_preview::showNormalWindow() {}
void desktop_preview::showToolBar() {}
void desktop_preview::hideToolBar() {}
void desktop_preview::showRightMenu() {}
void desktop_preview::hideRightMenu() {}
void desktop_preview::onMenuClicked(int) {}
void desktop_preview::on_btn_close_clicked() { close(); }
void desktop_preview::on_btn_mini_clicked() { showMinimized(); }
void desktop_preview::applyFullscreenLook() {}
void desktop_preview::placeToolbarAndArrow() {}
QPoint desktop_preview::picturePos(const QPoint &p) const { return p; }
