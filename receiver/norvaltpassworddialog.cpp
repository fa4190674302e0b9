#include "norvaltpassworddialog.h"
#include "ui_norvaltpassworddialog.h"

#include "foundation/windowplacement.h"
#include "foundation/windowshape.h"
#include "foundation/workerhandshake.h"
#include "foundation/qslog/qslog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

// One check: what it reads, set before its thread starts and not changed while it runs, and the
// handshake that starts and stops its thread.
struct NorvaltPasswordDialog::Check
{
    QString address;
    QString pin;
    quint64 generation = 0;
    WorkerHandshake handshake;
};

namespace {

// Waits up to timeoutMs for the connection, asking keepGoing every pollMs (a plain
// waitForConnected cannot be cut short, and one cut into pieces would abort the attempt).
bool waitForConnected(QTcpSocket &socket, int timeoutMs, int pollMs, const std::function<bool()> &keepGoing)
{
    if (!keepGoing)
        return socket.waitForConnected(timeoutMs);
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() >= timeoutMs || !keepGoing())
            loop.quit();
    });
    poll.start(pollMs);
    if (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState
        && keepGoing())
        loop.exec();
    return socket.state() == QAbstractSocket::ConnectedState;
}

void setPixelFont(QWidget *widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(qMax(1, pixels));
    font.setWeight(QFont::Normal);
    widget->setFont(font);
}

}  // namespace

NorvaltPasswordDialog::NorvaltPasswordDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::NorvaltPasswordDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(this, {m_ui->widget_shadow});
    m_boxes = {m_ui->label_1, m_ui->label_2, m_ui->label_3, m_ui->label_4};

    m_scale = scaleForScreen(windowplacement::primaryMonitor().size());
    if (m_scale != 1.0f)
        resize(dialogSize(m_scale));
    applyFonts();

    connect(this, &NorvaltPasswordDialog::SignalNotifyStatus, this, &NorvaltPasswordDialog::changeLayoutStatus);
}

NorvaltPasswordDialog::~NorvaltPasswordDialog()
{
    // A check still under way is cut short; its result is dropped with the dialog, and each
    // check's thread is deleted with its handshake.
    ++m_generation;
    for (const std::unique_ptr<Check> &check : m_checks)
        check->handshake.stopWorker();
    m_checks.clear();
}

float NorvaltPasswordDialog::scaleForScreen(const QSize &screen)
{
    const int larger = qMax(screen.width(), screen.height());
    return larger > 960 ? float(larger) / 1920.0f : 1.0f;
}

QSize NorvaltPasswordDialog::dialogSize(float scale)
{
    return QSize(int(600 * scale), int(404 * scale));
}

QPoint NorvaltPasswordDialog::centredPosition(const QRect &screen, const QSize &dialog)
{
    return windowplacement::onMonitor(screen, windowplacement::centredOffset(screen.size(), dialog));
}

QString NorvaltPasswordDialog::applyKey(const QString &typed, int key, bool *changed)
{
    QString next = typed;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (next.size() < 4)
            next.append(QChar('0' + (key - Qt::Key_0)));
    } else if (key == Qt::Key_Backspace) {
        next.chop(1);
    }
    if (changed)
        *changed = next != typed;
    return next;
}

QByteArray NorvaltPasswordDialog::checkMessage(const QString &pin)
{
    return QByteArray("CHECKPASSWORD\r\n") + pin.toLatin1() + QByteArray("\r\n\r\n");
}

bool NorvaltPasswordDialog::answerComplete(const QByteArray &answer)
{
    if (answer.size() >= kMaxAnswerBytes)
        return true;
    if (answer.isEmpty())
        return false;
    if (answer.contains('\n') || answer.contains('\r') || answer.contains('\0') || answer.contains("success"))
        return true;
    // Only an answer that may be "success" cut short is worth waiting for; any other is a
    // refusal now ("fail" with the connection left open must not wait out the time-out).
    static const QByteArray success("success");
    for (int n = std::min(int(answer.size()), int(success.size()) - 1); n > 0; --n)
        if (answer.endsWith(success.left(n)))
            return false;
    return true;
}

QString NorvaltPasswordDialog::answerText(const QByteArray &answer)
{
    const int zero = answer.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? answer : answer.left(zero));
}

bool NorvaltPasswordDialog::answerAccepted(const QString &text)
{
    return text.contains(QLatin1String("success"), Qt::CaseSensitive);
}

int NorvaltPasswordDialog::checkPassword(const QString &address, const QString &pin, int timeoutMs, quint16 port,
                                         const std::function<bool()> &keepGoing)
{
    const auto stopped = [&keepGoing] {
        if (!keepGoing || keepGoing())
            return false;
        QLOG_DEBUG() << "password check: stopped";
        return true;
    };
    QTcpSocket socket;
    socket.connectToHost(address, port, QIODevice::ReadWrite);
    if (!waitForConnected(socket, timeoutMs, kStopPollMs, keepGoing)) {
        // A wait that ran out leaves the attempt under way, with no error of its own yet: it
        // reads as Qt's own wait would have put it.
        const QString why = socket.state() == QAbstractSocket::UnconnectedState
                                ? socket.errorString()
                                : QStringLiteral("Socket operation timed out");
        if (!stopped())
            QLOG_DEBUG() << "password check: no connection to" << address << why;
        return kStatusRefused;
    }
    qDebug() << "start send password...";
    socket.write(checkMessage(pin));
    socket.flush();

    // The answer may come in pieces: read while it may still become "success", up to
    // kMaxAnswerBytes (an answer that never ends must not grow without bound), until the peer
    // closes or the time is up.
    socket.setReadBufferSize(kMaxAnswerBytes);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    bool arrived = false;
    while (!answerComplete(answer)) {
        if (stopped())
            return kStatusRefused;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        // Without keepGoing one wait for the whole time, else waits of kStopPollMs.
        const qint64 slice = keepGoing ? std::min<qint64>(left, kStopPollMs) : left;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(slice))) {
            if (slice < left && socket.state() == QAbstractSocket::ConnectedState)
                continue;
            answer += socket.read(kMaxAnswerBytes - answer.size());
            break;
        }
        const QByteArray more = socket.read(kMaxAnswerBytes - answer.size());
        arrived = arrived || !more.isEmpty();
        answer += more;
    }
    arrived = arrived || !answer.isEmpty();
    qDebug("ret: %d", arrived ? 1 : 0);
    // Only what was kept, as a quoted text with its control characters escaped.
    const QString text = answerText(answer);
    qDebug() << text;
    socket.close();
    return answerAccepted(text) ? kStatusAccepted : kStatusRefused;
}

int NorvaltPasswordDialog::runningChecks() const
{
    return int(std::count_if(m_checks.begin(), m_checks.end(),
                             [](const std::unique_ptr<Check> &check) { return check->handshake.runningFlag() != 0; }));
}

bool NorvaltPasswordDialog::showDialog(const QString &address)
{
    if (isVisible())
        return false;
    clear();
    m_address = address;
    move(centredPosition(windowplacement::primaryMonitor(), size()));
    const int result = exec();
    // Whatever a check of this showing still reports comes too late now.
    ++m_generation;
    return result == QDialog::Accepted;
}

void NorvaltPasswordDialog::clear()
{
    ++m_generation;
    m_typed.clear();
    m_ui->stackedWidget->setCurrentWidget(m_ui->page_main);
    m_ui->label_ps_tip->setStyleSheet(QStringLiteral("color: #a0ffffff;"));
    m_ui->label_ps_tip->setText(QString());
    redraw();
}

void NorvaltPasswordDialog::redraw()
{
    for (QLabel *box : qAsConst(m_boxes))
        box->setText(QString());
    // The digits themselves are never traced.
    qDebug() << "pinCode:" << m_typed.size() << "digits";
    for (int i = 0; i < m_typed.size() && i < m_boxes.size(); ++i)
        m_boxes.at(i)->setText(m_typed.mid(i, 1));
    if (m_typed.size() == 4)
        startCheck();
}

void NorvaltPasswordDialog::keyPressEvent(QKeyEvent *event)
{
    // The dialog's own key handling is never reached, so Escape does not close it.
    if (m_ui->stackedWidget->currentWidget() != m_ui->page_main)
        return;
    bool changed = false;
    const int key = event->key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Backspace) {
        m_typed = applyKey(m_typed, key, &changed);
        if (changed)
            redraw();
    }
}

void NorvaltPasswordDialog::on_btn_connect_clicked()
{
    startCheck();
}

void NorvaltPasswordDialog::on_btn_close_clicked()
{
    reject();
}

void NorvaltPasswordDialog::startCheck()
{
    emit SignalNotifyStatus(kStatusStarted);
    auto check = std::make_unique<Check>();
    check->address = m_address;
    check->pin = m_typed;
    check->generation = ++m_generation;
    Check *started = check.get();
    m_checks.push_back(std::move(check));
    WorkerHandshake::Launch launch;
    launch.body = [this, started] {
        currentCheck() = started;
        doWork();
    };
    launch.threadName = QLatin1String(kCheckThreadName);
    started->handshake.startWorker(launch);
}

NorvaltPasswordDialog::Check *&NorvaltPasswordDialog::currentCheck()
{
    thread_local Check *check = nullptr;
    return check;
}

void NorvaltPasswordDialog::doWork()
{
    // On the check's own thread: everything it reads was set before the thread started.
    Check *check = currentCheck();
    if (!check)
        return;
    check->handshake.workerBegins();
    const int status = checkPassword(check->address, check->pin, kTimeoutMs, kServicePort,
                                     [check] { return check->handshake.keepRunning(); });
    const bool stopped = !check->handshake.keepRunning();
    check->handshake.workerEnds();
    // A stopped check belongs to a dialog that is going: it reports nothing.
    if (!stopped)
        QMetaObject::invokeMethod(
            this, [this, check, status] { checkFinished(check, status); }, Qt::QueuedConnection);
}

void NorvaltPasswordDialog::checkFinished(Check *check, int status)
{
    const auto at = std::find_if(m_checks.begin(), m_checks.end(),
                                 [check](const std::unique_ptr<Check> &c) { return c.get() == check; });
    if (at == m_checks.end())
        return;
    const quint64 generation = check->generation;
    // The check has reported: its thread has only its last lines left.
    check->handshake.stopWorker();
    m_checks.erase(at);
    if (generation != m_generation) {
        QLOG_DEBUG() << "password check: result of an earlier showing dropped";
        return;
    }
    emit SignalNotifyStatus(status);
}

void NorvaltPasswordDialog::changeLayoutStatus(int status)
{
    switch (status) {
    case kStatusRefused:
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_main);
        m_ui->label_ps_tip->setStyleSheet(QStringLiteral("color: red;"));
        m_ui->label_ps_tip->setText(tr("str_password_erro"));
        break;
    case kStatusStarted:
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_loadding);
        break;
    case kStatusAccepted:
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_main);
        accept();
        break;
    default:
        break;
    }
}

void NorvaltPasswordDialog::applyFonts()
{
    const int text = int(m_scale * 22);
    setPixelFont(m_ui->btn_connect, text);
    setPixelFont(m_ui->label_input_ps, text);
    for (QLabel *box : qAsConst(m_boxes))
        setPixelFont(box, text);
    setPixelFont(m_ui->label_ps_tip, int(m_scale * 18));
}
