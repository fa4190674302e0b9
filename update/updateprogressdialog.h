#pragma once

#include <QDialog>
#include <QScopedPointer>
#include <QString>

class QAbstractButton;

namespace Ui {
class UpdateProgressDialog;
}

// Shows the download's progress, the file check and failures; its Cancel gives up the update.
class UpdateProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget *parent = nullptr);
    ~UpdateProgressDialog() override;

    QString labelText() const;
    int barValue() const;

signals:
    // Cancel during the download: the download is dropped, then the program ends.
    void EventCancel();
    // Cancel once nothing more can happen (the file check failed, the installer did not open):
    // back to the main window.
    void EventBackToMainWindow();

public slots:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 read, qint64 total);
    void EventDownloadError();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    void EventInstallerOpenFailed();

    // Escape: like Cancel.
    void reject() override;

public:
    // Shown in the middle of the primary monitor, each time anew.
    void setVisible(bool visible) override;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    void cancel();

    QScopedPointer<Ui::UpdateProgressDialog> m_ui;
    bool m_ended = false;    // nothing more will come: Cancel goes back to the main window
    bool m_handled = false;  // Cancel already acted (the button box also emits rejected())
};
