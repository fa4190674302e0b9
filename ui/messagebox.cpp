/*
 * Builds a frameless message box whose text size follows the primary screen. The constructor does
 * all the layout: fonts first, then the position from the form's size; setText only fills the
 * middle label.
 */
#include "messagebox.h"
#include "ui_messagebox.h"

#include "dialogmetrics.h"
#include "foundation/windowplacement.h"

messageBox::messageBox(QWidget *parent) : QDialog(parent), m_ui(new Ui::messageBox)
{
    m_ui->setupUi(this);
    m_ui->label_title->setText(tr("Quorix"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    // Closing destroys the object, so it must be created with new and not used after it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(m_ui->btn_ok, &QPushButton::clicked, this, &QWidget::close);

    const QRect screen = windowplacement::primaryMonitor();
    const int pixels = pixelSizeFor(screen.size());
    for (QWidget *w : {static_cast<QWidget *>(m_ui->btn_ok), static_cast<QWidget *>(m_ui->label_title),
                       static_cast<QWidget *>(m_ui->label_top), static_cast<QWidget *>(m_ui->label_middle),
                       static_cast<QWidget *>(m_ui->label_bottom)}) {
        QFont font = w->font();
        font.setFamily(QStringLiteral("微软雅黑"));
        w->setFont(dialogmetrics::pixelFont(font, pixels, QFont::Normal));
    }
    move(positionFor(screen, size()));
}

messageBox::~messageBox() = default;

int messageBox::pixelSizeFor(const QSize &screen)
{
    const int w = screen.width();
    const int h = screen.height();
    int base = 440;
    // Landscape screens count from a height of 1050: 1080 gives 720, base 452 and 15 pixels.
    // Otherwise half the width counts from 440 up: 1080 wide gives base 540 and 18 pixels. Smaller
    // screens keep base 440, which is 15 pixels.
    if (h < w) {
        const double third = h / 1.5;
        if (third >= 700)
            base = int(third * 440 / 700);
    } else if (w / 2 > 439) {
        base = w / 2;
    }
    return base * 15 / 440;
}

QPoint messageBox::positionFor(const QRect &screen, const QSize &boxSize)
{
    return windowplacement::centredOn(screen, boxSize);
}

void messageBox::setText(const QString &message)
{
    m_ui->label_middle->setText(message);
}

void messageBox::on_btn_close_clicked()
{
}
