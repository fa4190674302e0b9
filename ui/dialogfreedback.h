#pragma once

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QScopedPointer>

#include <memory>

class DialogConfirm;
class DialogSendLogFail;
class QNetworkAccessManager;
class QNetworkReply;
namespace Ui {
class DialogFreedBack;
}

// The feedback form: a problem description, the enterprise and a contact, uploaded together with
// the PC's description and the program's log in one multipart POST to the feedback server.
// Nothing in the program opens it.
class DialogFreedBack : public QDialog
{
    Q_OBJECT
public:
    explicit DialogFreedBack(QWidget *parent = nullptr);
    ~DialogFreedBack() override;

    struct Sizing
    {
        QSize size;
        int titlePixels = 0;
        int textPixels = 0;
    };
    static Sizing sizingFor(int screenWidth);

    // "<adapter address>_<yyyyMMdd>.txt"; characters other than letters and digits are left out
    // of the address, which is "000000000000" when there is none.
    static QString uploadFileName(const QString &adapterAddress, const QDate &date);

    // Whether an upload is under way (a second submit is ignored meanwhile).
    bool uploading() const { return m_busy; }
    DialogConfirm *confirmDialog() const { return m_confirm.get(); }
    DialogSendLogFail *failureDialog() const { return m_fail.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_btn_send_log_clicked();
    void on_btn_save_log_clicked();
    void on_btn_close_clicked();
    void onReply(QNetworkReply *reply);
    void uploadError();

private:
    void clearTexts();

    QString m_dongle = QStringLiteral("null");
    QString m_adapterAddress = QStringLiteral("000000000000");
    QScopedPointer<Ui::DialogFreedBack> m_ui;
    // Dialogs of their own, without a parent; the confirmation goes first, then the failure.
    std::unique_ptr<DialogSendLogFail> m_fail;
    std::unique_ptr<DialogConfirm> m_confirm;
    float m_scale = 1.0f;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_busy = false;
};
