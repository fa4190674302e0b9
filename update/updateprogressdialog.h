#pragma once

#include <QDialog>
#include <QScopedPointer>
#include <QString>

class QAbstractButton;

namespace Ui {
class UpdateProgressDialog;
}

// Shows the download's progress, the file check and failures; its Cancel ends the program in
// every state. Escape only hides it (the dialog's own reject()).
class UpdateProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget *parent = nullptr);
    ~UpdateProgressDialog() override;

    QString labelText() const;
    int barValue() const;

signals:
    // Cancel: emitted right before the program is asked to end, so a running download can drop
    // its part file.
    void EventCancel();

public slots:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 read, qint64 total);
    void EventDownloadError();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    // The verified package could not be handed to the desktop's opener: the label names the
    // file, so the user can install it by hand.
    void EventInstallerOpenFailed(const QString &file);

public:
    // Shown in the middle of the primary monitor, each time anew.
    void setVisible(bool visible) override;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    QScopedPointer<Ui::UpdateProgressDialog> m_ui;
};
