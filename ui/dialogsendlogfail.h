#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class DialogSendLogFail;
}

// Shown when a log upload failed: Retry brings the feedback form back, Save log opens the folder
// that holds the log. Escape does not dismiss it.
class DialogSendLogFail : public QDialog
{
    Q_OBJECT
public:
    explicit DialogSendLogFail(QWidget *parent = nullptr);
    ~DialogSendLogFail() override;

    struct Sizing
    {
        QSize size;
        int buttonPixels = 0;
        int messagePixels = 0;
    };
    // desktopWidth: all screens together.
    static Sizing sizingFor(int desktopWidth);

signals:
    void signal_retry();
    void signal_save_local();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_btn_retry_clicked();
    void on_btn_save_log_local_clicked();

private:
    QScopedPointer<Ui::DialogSendLogFail> m_ui;
};
