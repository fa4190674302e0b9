#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class PreviewConfirmDialog;
}

// Asks, while a cast runs, whether to end it and show the receiver's screen instead. OK hides
// the dialog and then emits btnOKClickedSingal; Cancel (or Escape) only hides it.
class PreviewConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewConfirmDialog(QWidget *parent = nullptr);
    ~PreviewConfirmDialog() override;

    // The dialog at a scale (dialogmetrics::scaleForLargerSide of the primary screen).
    static QSize dialogSize(float scale);

    // Opens in the middle of the primary monitor.
    void setVisible(bool visible) override;

signals:
    void btnOKClickedSingal();

private slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();

private:
    QScopedPointer<Ui::PreviewConfirmDialog> m_ui;
    float m_scale = 1.0f;
};
