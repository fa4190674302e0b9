/*
 * Scales a two-button failure dialog to the desktop's width and passes its clicks on as signals.
 * The constructor takes its sizes from sizingFor and makes the dialog its own event filter. The
 * click slots only emit, so the dialog stays open until the code connected to the signals closes
 * it.
 */
#include "dialogsendlogfail.h"
#include "ui_dialogsendlogfail.h"

#include "dialogmetrics.h"

#include <QKeyEvent>

using dialogmetrics::setPixelFont;

DialogSendLogFail::DialogSendLogFail(QWidget *parent) : QDialog(parent), m_ui(new Ui::DialogSendLogFail)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    installEventFilter(this);
    const Sizing s = sizingFor(dialogmetrics::desktopWidth());
    resize(s.size);
    setPixelFont(m_ui->btn_retry, s.buttonPixels);
    setPixelFont(m_ui->btn_save_log_local, s.buttonPixels);
    setPixelFont(m_ui->label_message, s.messagePixels);
    // Room around the button texts, which the buttons' style leaves without padding.
    const int buttonWidth = int(100 * s.size.width() / 350.0);
    m_ui->btn_retry->setMinimumWidth(buttonWidth);
    m_ui->btn_save_log_local->setMinimumWidth(buttonWidth);
}

DialogSendLogFail::~DialogSendLogFail() = default;

DialogSendLogFail::Sizing DialogSendLogFail::sizingFor(int desktopWidth)
{
    Sizing s;
    // 18% of the desktop width, at least 350: 1920 gives 350 x 100 with texts of 13 and 15 pixels,
    // 3840 gives 691 x 197 with 25 and 29.
    const double w = qMax(desktopWidth * 0.18, 350.0);
    s.size = QSize(int(w), int(w * 2 / 7));
    const double scale = w / 350.0;
    s.buttonPixels = int(scale * 13);
    s.messagePixels = int(scale * 15);
    return s;
}

bool DialogSendLogFail::eventFilter(QObject *watched, QEvent *event)
{
    // QDialog rejects itself on Escape; returning true ends the key press before it gets that far.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QDialog::eventFilter(watched, event);
}

void DialogSendLogFail::on_btn_retry_clicked()
{
    emit signal_retry();
}

void DialogSendLogFail::on_btn_save_log_local_clicked()
{
    emit signal_save_local();
}
