/*
 * Presents an update's download in a small window: the slots turn each stage into label text and,
 * while bytes arrive, into a bar position. The widgets are the only state, so the label keeps the
 * last message until another slot replaces it. A new download resets label and bar before the
 * window shows. The formatting and the percentage come from the rules functions, and a click in
 * the button box asks the program to end.
 */
#include "updateprogressdialog.h"
#include "ui_updateprogressdialog.h"

#include "updaterules.h"

#include "foundation/qslog/qslog.h"
#include "foundation/windowplacement.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>

UpdateProgressDialog::UpdateProgressDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::UpdateProgressDialog)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    m_ui->setupUi(this);
    // The form may hold no Cancel button, in which case the box answers null.
    if (QPushButton *cancel = m_ui->buttonBox->button(QDialogButtonBox::Cancel))
        cancel->setText(tr("Cancel"));
    // Comes after setupUi(), which may apply a size from the form.
    resize(progressDialogSize(windowplacement::primaryMonitor().width()));
}

// Defined here because the scoped pointer needs the complete Ui class to delete it.
UpdateProgressDialog::~UpdateProgressDialog() = default;

QString UpdateProgressDialog::labelText() const
{
    return m_ui->progressLable->text();
}

int UpdateProgressDialog::barValue() const
{
    return m_ui->progressBar->value();
}

void UpdateProgressDialog::EventDownloadStart()
{
    updaterLog("UpdateProgressDialog show");
    m_ui->progressLable->setText(tr("Updating"));
    m_ui->progressBar->setValue(0);
    show();
}

void UpdateProgressDialog::EventDownloadProgress(qint64 read, qint64 total)
{
    // For 1536 of 3072 bytes the untranslated label reads "Updating(1.50 KB/3.00 KB)" and the bar
    // goes to 50. With an unknown total the percentage is -1: the text still changes, the bar
    // stays.
    m_ui->progressLable->setText(tr("Updating") + QLatin1Char('(') + updateSizeText(read) + QLatin1Char('/')
                                 + updateSizeText(total) + QLatin1Char(')'));
    const int percent = progressPercent(read, total);
    if (percent >= 0)
        m_ui->progressBar->setValue(percent);
}

void UpdateProgressDialog::EventDownloadError()
{
    m_ui->progressLable->setText(tr("DownloadError"));
}

void UpdateProgressDialog::EventCheckingFile()
{
    m_ui->progressLable->setText(tr("CheckingFile"));
}

void UpdateProgressDialog::EventCheckingFileFailed()
{
    m_ui->progressLable->setText(tr("CheckingFileFailed"));
}

void UpdateProgressDialog::EventInstallerOpenFailed(const QString &file)
{
    // The label wraps: a long path breaks after one of its "/".
    m_ui->progressLable->setText(tr("OpenInstallerFailed %1").arg(QDir::toNativeSeparators(file)));
}

// Neither hides the dialog nor changes its text.
void UpdateProgressDialog::EventDownloadFinish(QString file)
{
    Q_UNUSED(file);
    updaterLog("UpdateProgressDialog EventDownloadFinish");
}

void UpdateProgressDialog::setVisible(bool visible)
{
    // Placed only on the change from hidden to shown, so a repeated show() leaves a visible dialog
    // where it is.
    if (visible && !isVisible())
        windowplacement::centreOnPrimaryMonitor(this);
    QDialog::setVisible(visible);
}

// The button box emits clicked() before rejected(): Cancel first asks the event loop to end, then
// the form's connection to reject() hides the dialog.
void UpdateProgressDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    Q_UNUSED(button);
    updaterLog("UpdateProgressDialog closeEvent");
    emit EventCancel();
    QCoreApplication::exit(0);
}
