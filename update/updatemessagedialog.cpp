/*
 * Shows the offer of a new version and turns the user's choice into a signal or the end of the
 * program. Slot_EventNewVersion() parses the server's answer, leaves out a version already
 * skipped, fills in the notes and shows the dialog. The buttons then hide it and emit what
 * UpdateManager listens for.
 */
#include "updatemessagedialog.h"
#include "ui_updatemessagedialog.h"

#include "skipversion.h"
#include "updaterules.h"

#include "foundation/logtext.h"
#include "foundation/qslog/qslog.h"
#include "foundation/windowplacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

UpdateMessageDialog::UpdateMessageDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::UpdateMessageDialog)
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowCloseButtonHint);
    m_ui->setupUi(this);
    setWindowTitle(tr("updateTip"));
    resize(offerDialogSize(windowplacement::primaryMonitor().width()));
}

UpdateMessageDialog::~UpdateMessageDialog() = default;

void UpdateMessageDialog::on_BtnOk_clicked()
{
    // hide() and not reject(): a rejected signal would make UpdateManager consider showing the
    // main window again just as the download begins.
    hide();
    emit EventdownLoadVersion();
}

void UpdateMessageDialog::on_BtnCancel_clicked()
{
    hide();
    if (!m_forceUpdate)
        emit EventCancel();
    else
        QCoreApplication::exit(0);
}

void UpdateMessageDialog::on_BtnIgnore_clicked()
{
    hide();
    // The code from the latest answer is stored, so that the next offer of that version is stopped
    // by isSkippedVersion().
    setSkipVersionNumber(m_versionCode);
    emit EventIgnore();
}

void UpdateMessageDialog::setVisible(bool visible)
{
    // Centred only when going from hidden to visible, so a repeated show() leaves the dialog where
    // the user moved it.
    if (visible && !isVisible())
        windowplacement::centreOnPrimaryMonitor(this);
    QDialog::setVisible(visible);
}

void UpdateMessageDialog::closeEvent(QCloseEvent *event)
{
    // Not QDialog's closeEvent: its reject() would report the dialog as merely dismissed.
    event->accept();
    QCoreApplication::exit(0);
}

void UpdateMessageDialog::Slot_EventNewVersion(QByteArray data)
{
    QLOG_INFO() << "Update Result:" << logtext::Head{data};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // Valid JSON that is no object, such as an array, also ends here without a dialog.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject reply = doc.object();
    const QString updateInfo = reply.value(QLatin1String("updateInfo")).toString();
    const bool forceUpdate = reply.value(QLatin1String("force_update")).toBool(false);
    const int skipVersion = getSkipVersionNumber();
    // Kept in a member because the Ignore button needs it after this slot has returned.
    m_versionCode = replyVersionCode(reply);
    QLOG_INFO() << QString::asprintf("VersionCode: %d  skipVersionCode: %d forceUpdate:%d", m_versionCode, skipVersion,
                                     forceUpdate ? 1 : 0)
                       .toUtf8()
                       .constData();
    if (isSkippedVersion(m_versionCode, skipVersion))
        return;

    QTextCodec *codec = QTextCodec::codecForName("utf-8");
    // Used for the log line alone; the dialog's text is made from updateInfo itself.
    const QByteArray utf8 = codec ? codec->fromUnicode(updateInfo) : updateInfo.toUtf8();
    QLOG_DEBUG() << "utf8 :" << logtext::Head{utf8} << ", updateInfo" << logtext::Head{updateInfo.toLocal8Bit()};

    // Release notes come from the network: shown as plain text, never rendered.
    m_ui->updateContentLable->setPlainText(decodeUpdateNotes(updateInfo));
    m_ui->BtnIgnore->hide();
    show();
}
