/*
 * Shows a frameless, topmost question scaled once from the primary screen, and turns its two
 * buttons into the dialog's result.
 */
#include "previewconfirmdialog.h"
#include "ui_previewconfirmdialog.h"

#include "dialogmetrics.h"
#include "foundation/windowplacement.h"
#include "foundation/windowshape.h"

PreviewConfirmDialog::PreviewConfirmDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::PreviewConfirmDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(this, {m_ui->widget_shandow});
    m_scale = dialogmetrics::scaleForLargerSide(dialogmetrics::primaryScreenSize());
    // At scale 1 the form's own size stays. At 1.5 the dialog becomes 990 by 472, as 472.5 is
    // truncated.
    if (m_scale != 1.0f)
        resize(dialogSize(m_scale));
    for (QWidget *w : {static_cast<QWidget *>(m_ui->btn_cancel), static_cast<QWidget *>(m_ui->btn_ok),
                       static_cast<QWidget *>(m_ui->label_tip)})
        dialogmetrics::setPixelFont(w, int(m_scale * 22));
}

PreviewConfirmDialog::~PreviewConfirmDialog() = default;

QSize PreviewConfirmDialog::dialogSize(float scale)
{
    return QSize(int(660 * scale), int(315 * scale));
}

// setupUi connects the button slots by name, so renaming a slot or its button breaks the link
// without a compile error.
void PreviewConfirmDialog::on_btn_cancel_clicked()
{
    reject();
}

void PreviewConfirmDialog::on_btn_ok_clicked()
{
    accept();
    emit btnOKClickedSingal();
}

void PreviewConfirmDialog::setVisible(bool visible)
{
    // Only a change from hidden to visible centres it; showing it again leaves its position alone.
    if (visible && !isVisible())
        windowplacement::centreOnPrimaryMonitor(this);
    QDialog::setVisible(visible);
}
