/*
 * Sizes a message box from the screen width and blocks in exec until it is closed, with Escape
 * filtered out.
 */
#include "dialogconfirm.h"
#include "ui_dialogconfirm.h"

#include "dialogmetrics.h"

#include <QKeyEvent>

DialogConfirm::DialogConfirm(QWidget *parent) : QDialog(parent), m_ui(new Ui::DialogConfirm)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    installEventFilter(this);
    const Sizing s = sizingFor(dialogmetrics::primaryScreenWidth());
    setFixedSize(s.size);
    m_scale = s.size.width() / 300.0f;
    dialogmetrics::setPixelFont(m_ui->btn_confirm, s.buttonPixels);
    dialogmetrics::setPixelFont(m_ui->label_message, s.messagePixels);
    m_ui->label_message->setWordWrap(true);
}

DialogConfirm::~DialogConfirm() = default;

DialogConfirm::Sizing DialogConfirm::sizingFor(int screenWidth)
{
    Sizing s;
    // A 1920-pixel screen gives 299.52, raised to 300; 2560 gives 399 by 199 with 17 and 18 pixel
    // fonts, fractions cut off.
    const double wide = qMax(screenWidth * 0.156, 300.0);
    const int w = int(wide);
    s.size = QSize(w, int(w * 0.5));
    const double scale = w / 300.0;
    s.buttonPixels = int(scale * 13);
    s.messagePixels = int(scale * 14);
    return s;
}

void DialogConfirm::showMessage(const QString &message)
{
    m_ui->label_message->setText(message);
    exec();
}

QString DialogConfirm::message() const
{
    return m_ui->label_message->text();
}

bool DialogConfirm::eventFilter(QObject *watched, QEvent *event)
{
    // QDialog would reject on Escape and so end exec; consuming the key here, through the filter
    // the constructor installs, keeps the message up.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QDialog::eventFilter(watched, event);
}

void DialogConfirm::on_btn_confirm_clicked()
{
    accept();
}
