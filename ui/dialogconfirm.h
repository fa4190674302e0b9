#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class DialogConfirm;
}

// One message with one confirm button, run modally; Escape does not dismiss it.
class DialogConfirm : public QDialog
{
    Q_OBJECT
public:
    explicit DialogConfirm(QWidget *parent = nullptr);
    ~DialogConfirm() override;

    // Sets the message and runs the dialog modally.
    void showMessage(const QString &message);
    QString message() const;

    struct Sizing
    {
        QSize size;
        int buttonPixels = 0;
        int messagePixels = 0;
    };
    static Sizing sizingFor(int screenWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_btn_confirm_clicked();

private:
    QScopedPointer<Ui::DialogConfirm> m_ui;
    float m_scale = 1.0f;
};
