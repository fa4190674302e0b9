/*
 * Shows short notices in one reusable box of fixed size. showTip replaces the text and returns at
 * once without waiting for an answer; the buttons only hide the box, so the same object serves the
 * next notice.
 */
#include "minimessagebox.h"
#include "ui_minimessagebox.h"

#include "dialogmetrics.h"
#include "foundation/windowplacement.h"

using dialogmetrics::setPixelFont;

MiniMessagebox::MiniMessagebox(QWidget *parent) : QDialog(parent), m_ui(new Ui::MiniMessagebox)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    const Sizing s = sizingFor(dialogmetrics::primaryScreenWidth());
    // Long messages wrap inside the box; its size stays what the rule gives.
    resize(s.size);
    setFixedSize(s.size);
    // Ignored makes the layout disregard the label's size hint, so a long text cannot claim more
    // room than the box has.
    m_ui->label_tip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setPixelFont(m_ui->label_title, s.titlePixels, QFont::Bold);
    setPixelFont(m_ui->label_tip, s.tipPixels, QFont::Normal);
    setPixelFont(m_ui->btn_ok, s.tipPixels, QFont::Normal);
    m_ui->label_tip->setWordWrap(true);
}

MiniMessagebox::~MiniMessagebox() = default;

MiniMessagebox::Sizing MiniMessagebox::sizingFor(int screenWidth)
{
    Sizing s;
    const double wide = screenWidth * 0.178;
    // 1920 gives 341, below the minimum, so 343 x 160 with 18 and 16 pixels; 2560 gives 455 x 212
    // with 23 and 21.
    const int w = wide > 343 ? int(wide) : 343;
    s.size = QSize(w, w * 160 / 343);
    const double scale = w / 343.0;
    s.titlePixels = int(scale * 18);
    s.tipPixels = int(scale * 16);
    return s;
}

QString MiniMessagebox::tipText() const
{
    return m_ui->label_tip->text();
}

void MiniMessagebox::showTip(const QString &text)
{
    m_ui->label_tip->setText(text);
    show();
    raise();
    activateWindow();
}

void MiniMessagebox::on_btn_ok_clicked()
{
    hide();
}

void MiniMessagebox::on_btn_close_clicked()
{
    hide();
}

void MiniMessagebox::setVisible(bool visible)
{
    // show() ends up here too. Centring only when the box was hidden keeps it where the user moved
    // it if another tip arrives meanwhile.
    if (visible && !isVisible())
        windowplacement::centreOnPrimaryMonitor(this);
    QDialog::setVisible(visible);
}
