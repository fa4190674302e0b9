/*
 * Collects three texts from the user and posts them with system details and the log file, one
 * upload at a time. A submit checks the texts, sets m_busy, builds the multipart and hides the
 * form; the answer comes back later in onReply, which clears m_busy and shows either the
 * confirmation or the failure dialog. The failure dialog leads back to the form or to the log's
 * folder. The typed texts survive a failure, so a retry can send them again. Saving locally copies
 * the log instead and needs no network.
 */
#include "dialogfreedback.h"
#include "ui_dialogfreedback.h"

#include "aboutdialog.h"
#include "dialogconfirm.h"
#include "dialogmetrics.h"
#include "dialogsendlogfail.h"
#include "dialogsettings.h"
#include "foundation/networkinfo.h"
#include "foundation/qslog/qslog.h"
#include "foundation/replylimit.h"
#include "foundation/startup.h"
#include "foundation/systeminfo.h"
#include "foundation/windowshape.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Qt applies this to a transfer that stands still, so a slow upload that keeps moving is not cut
// off after a minute.
const int kUploadTimeoutMs = 60000;

// Keeps the window painting and responding while the caller waits. Other slots can run inside this
// call, so callers must have their state set before it.
void processEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString logFilePath()
{
    return appDataFolder() + QStringLiteral("/NorvaltClient.txt");
}

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    return part;
}

}  // namespace

using dialogmetrics::setPixelFont;

DialogFreedBack::DialogFreedBack(QWidget *parent) : QDialog(parent), m_ui(new Ui::DialogFreedBack)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The window is frameless and translucent, so its visible outline comes from the form's own
    // widgets.
    WindowShape::follow(this, {m_ui->widget_shadow});

    const Sizing s = sizingFor(dialogmetrics::primaryScreenWidth());
    m_scale = s.size.width() / 480.0f;
    resize(s.size);
    setPixelFont(m_ui->label_title, s.titlePixels);
    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->label_tip), static_cast<QWidget *>(m_ui->label_problem),
          static_cast<QWidget *>(m_ui->label_enterprise), static_cast<QWidget *>(m_ui->label_contact),
          static_cast<QWidget *>(m_ui->plainTextEdit_problem), static_cast<QWidget *>(m_ui->plainTextEdit_enterprise),
          static_cast<QWidget *>(m_ui->plainTextEdit_contact), static_cast<QWidget *>(m_ui->btn_send_log)})
        setPixelFont(w, s.textPixels);

    // The close icon keeps its square at every scale (the application style would squeeze it).
    const int icon = int(24 * m_scale);
    // Appended to the sheet the form came with, so its other rules stay. The side is 24 pixels at
    // the smallest form and 48 at twice that width.
    m_ui->btn_close->setStyleSheet(m_ui->btn_close->styleSheet()
                                   + QStringLiteral("\nQPushButton#btn_close{min-width:%1px;max-width:%1px;"
                                                    "min-height:%1px;max-height:%1px;}")
                                         .arg(icon));

    installEventFilter(this);
    m_confirm = std::make_unique<DialogConfirm>();
    m_fail = std::make_unique<DialogSendLogFail>();
    // Retry sends nothing by itself: it brings back the form with its texts, and the user submits
    // again.
    connect(m_fail.get(), &DialogSendLogFail::signal_retry, this, [this] {
        QLOG_DEBUG() << "Retry send log...";
        show();
        m_fail->hide();
    });
    // Opens the folder the log is already in; unlike the form's own save button, it makes no dated
    // copy.
    connect(m_fail.get(), &DialogSendLogFail::signal_save_local, this, [this] {
        QLOG_DEBUG() << "save local log...";
        m_fail->hide();
        QDesktopServices::openUrl(QUrl::fromLocalFile(appDataFolder()));
    });

    m_network = new QNetworkAccessManager(this);
    // Connected once on the manager, so each upload's end, whether an answer, an error or a
    // timeout, arrives in the same slot.
    connect(m_network, &QNetworkAccessManager::finished, this, &DialogFreedBack::onReply);

    // Without an address the zeros set in the header stay, and file names still have their usual
    // shape.
    const QString mac = getMac();
    if (!mac.isEmpty())
        m_adapterAddress = mac;
}

DialogFreedBack::~DialogFreedBack()
{
    // The abort can emit finished and so reach onReply; in the destructor's body the dialogs that
    // slot uses still exist.
    if (m_reply)
        m_reply->abort();
}

DialogFreedBack::Sizing DialogFreedBack::sizingFor(int screenWidth)
{
    Sizing s;
    // Screens up to 1920 pixels wide get the minimum of 480; 3840 gives 960 by 1400, with a 36
    // pixel title and 32 pixel text.
    const int w = qMax(int(screenWidth * 0.25), 480);
    const double scale = w / 480.0;
    s.size = QSize(w, w * 700 / 480);
    s.titlePixels = int(18 * scale);
    s.textPixels = int(16 * scale);
    return s;
}

QString DialogFreedBack::uploadFileName(const QString &adapterAddress, const QDate &date)
{
    QString address;
    // The result goes into a quoted header value and a file path, so separators and non-ASCII
    // letters are dropped: "0A:1b" becomes "0A1b", with its case kept.
    for (QChar c : adapterAddress)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            address += c;
    if (address.isEmpty())
        address = QStringLiteral("000000000000");
    return address + QLatin1Char('_') + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

bool DialogFreedBack::eventFilter(QObject *watched, QEvent *event)
{
    // Consuming Escape before QDialog sees it keeps the form open with what was typed.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QDialog::eventFilter(watched, event);
}

void DialogFreedBack::on_btn_send_log_clicked()
{
    if (m_busy) {
        QLOG_DEBUG() << "upload already under way, submit ignored";
        return;
    }
    const QString problem = m_ui->plainTextEdit_problem->toPlainText();
    const QString enterprise = m_ui->plainTextEdit_enterprise->toPlainText();
    const QString contact = m_ui->plainTextEdit_contact->toPlainText();
    QLOG_DEBUG() << problem;
    QLOG_DEBUG() << enterprise;
    QLOG_DEBUG() << contact;
    // Spaces count as content here. The return comes before m_busy is set, so the user can correct
    // the form and submit at once.
    if (problem.isEmpty() || enterprise.isEmpty() || contact.isEmpty()) {
        m_confirm->showMessage(tr("content must not empty"));
        return;
    }
    // Must come before processEventsFor below, during which a second click could enter this slot
    // again. From here on, onReply is what clears it.
    m_busy = true;

    const QString cpu = getCpuInfo();
    const QString memory = getMemoryInfo();
    const QString pcInfo = getVendor() + QLatin1Char(' ') + getBoardProduct();
    const QString mac = getMac();
    const QString ip = getIp();
    const QString user = getUserName();
    const QString os = getOsName();
    const QString version = QLatin1String(AboutDialog::kVersionName);
    QLOG_DEBUG() << "cpu       :   " << cpu;
    QLOG_DEBUG() << "memory    :   " << memory;
    QLOG_DEBUG() << "other     :   " << pcInfo;
    QLOG_DEBUG() << "mac       :   " << mac;
    QLOG_DEBUG() << "ip        :   " << ip;
    QLOG_DEBUG() << "user      :   " << user;
    QLOG_DEBUG() << "window    :   " << os;
    QLOG_DEBUG() << "dongle    :   " << m_dongle;
    QLOG_DEBUG() << "app       :   " << version;
    QLOG_DEBUG() << "mac       :   " << m_adapterAddress;
    QLOG_DEBUG() << "problem   :   " << problem;
    QLOG_DEBUG() << "enterprise:   " << enterprise;
    QLOG_DEBUG() << "telephone :   " << contact;

    processEventsFor(200);

    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const QString fileName = uploadFileName(m_adapterAddress, QDate::currentDate());
    QLOG_DEBUG() << "Upload File Name: " << fileName;
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    // The multipart owns the file, so it lives exactly as long as the upload needs it.
    auto *file = new QFile(logFilePath(), multi);
    // An unreadable log does not stop the report: the file part then has headers but no body
    // device, and the other fields still go out.
    if (file->open(QIODevice::ReadOnly))
        filePart.setBodyDevice(file);
    else
        QLOG_WARN() << "feedback: log file not readable, sent empty:" << file->errorString();
    multi->append(filePart);
    multi->append(textPart(QStringLiteral("cpu"), cpu));
    multi->append(textPart(QStringLiteral("memory"), memory));
    multi->append(textPart(QStringLiteral("pc_info"), pcInfo));
    multi->append(textPart(QStringLiteral("mac"), mac));
    multi->append(textPart(QStringLiteral("ip"), ip));
    multi->append(textPart(QStringLiteral("user"), user));
    multi->append(textPart(QStringLiteral("os_info"), os));
    multi->append(textPart(QStringLiteral("firmware_version"), m_dongle));
    multi->append(textPart(QStringLiteral("norvaltshare_version"), version));
    multi->append(textPart(QStringLiteral("norvaltshare_mac"), QStringLiteral("null ")));
    multi->append(textPart(QStringLiteral("user_description"), problem));
    multi->append(textPart(QStringLiteral("user_enterprise"), enterprise));
    multi->append(textPart(QStringLiteral("user_telephone"), contact));

    const QUrl url = feedbackUploadUrl(readFeedbackServer());
    // Only logged here; the request is still posted, and its failure is left to the reply like
    // that of any other.
    if (!url.isValid())
        QLOG_WARN() << "feedback: the feedback server address is not usable:" << readFeedbackServer();
    QNetworkRequest request(url);
    request.setTransferTimeout(kUploadTimeoutMs);
    QNetworkReply *reply = m_network->post(request, multi);
    // post does not take ownership, and the multipart must outlive the transfer. As the reply's
    // child it is freed with the reply, and the file with it.
    multi->setParent(reply);
    // The verdict is one word: an endless answer must not fill the memory.
    replylimit::limitBody(reply, replylimit::kAnswerBytes, QStringLiteral("feedback upload"));
    // Kept so that the destructor can stop a running upload; the QPointer turns null by itself if
    // the reply is deleted first.
    m_reply = reply;
    hide();
}

void DialogFreedBack::onReply(QNetworkReply *reply)
{
    // The reply is still emitting its signal, so it may only be deleted later; its error and body
    // stay readable below.
    reply->deleteLater();
    if (reply == m_reply)
        m_reply = nullptr;
    // Cleared before any dialog appears, because showMessage runs its own event loop and would
    // otherwise hold the form busy until it is closed.
    m_busy = false;
    QLOG_DEBUG() << "DialogFreedBack::onReply" << reply->error();
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        QLOG_DEBUG() << QString::fromUtf8(body);
        // The match is exact: "True", or "true" with a line break after it, counts as a failure
        // even though the request itself succeeded.
        if (body == "true") {
            // Blocks until the user confirms; the texts are cleared after that.
            m_confirm->showMessage(tr("upload success"));
            clearTexts();
            return;
        }
    }
    m_fail->show();
}

void DialogFreedBack::on_btn_save_log_clicked()
{
    QLOG_DEBUG() << "save local log....";
    QLOG_DEBUG() << m_ui->plainTextEdit_problem->toPlainText();
    QLOG_DEBUG() << m_ui->plainTextEdit_enterprise->toPlainText();
    QLOG_DEBUG() << m_ui->plainTextEdit_contact->toPlainText();
    processEventsFor(200);
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Norvalt");
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + uploadFileName(m_adapterAddress, QDate::currentDate());
    // QFile::copy does not overwrite, and a second save on the same day has the same name, so the
    // earlier copy is removed first.
    QFile::remove(target);
    QFile::copy(logFilePath(), target);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    // Both windows are hidden, since the failure dialog may still be showing from an earlier
    // upload.
    hide();
    m_fail->hide();
    clearTexts();
}

void DialogFreedBack::on_btn_close_clicked()
{
    // Closes the form only: the texts stay for the next opening, and a running upload goes on and
    // still reports its result.
    reject();
}

void DialogFreedBack::uploadError()
{
    QLOG_DEBUG() << "upload log error....";
}

// Called after a successful upload and after a local save, the two ways a report is finished.
void DialogFreedBack::clearTexts()
{
    m_ui->plainTextEdit_problem->clear();
    m_ui->plainTextEdit_enterprise->clear();
    m_ui->plainTextEdit_contact->clear();
}
