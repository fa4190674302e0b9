#include "norvaltpassworddialog.h"
#include "ui_norvaltpassworddialog.h"

#include "foundation/windowplacement.h"
#include "foundation/windowshape.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace {

void setPixelFont(QWidget *widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(qMax(1, pixels));
    font.setWeight(QFont::Normal);
    widget->setFont(font);
}

}  // namespace

NorvaltPasswordDialog::NorvaltPasswordDialog(QWidget *parent) : QDialog(parent), ui(new Ui::NorvaltPasswordDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(this, {ui->widget_shadow});
    m_boxes = {ui->label_1, ui->label_2, ui->label_3, ui->label_4};

    m_scale = scaleForScreen(windowplacement::primaryMonitor().size());
    if (m_scale != 1.0f)
        resize(dialogSize(m_scale));
    applyFonts();

    connect(this, &NorvaltPasswordDialog::SignalNotifyStatus, this, &NorvaltPasswordDialog::changeLayoutStatus);
}

NorvaltPasswordDialog::~NorvaltPasswordDialog()
{
    // A check still under way ends within its time-outs; its result is dropped with the dialog.
    ++m_generation;
    for (const QPointer<QThread> &thread : qAsConst(m_checks)) {
        if (thread) {
            thread->wait();
            delete thread.data();
        }
    }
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

int NorvaltPasswordDialog::checkPassword(const QString &address, const QString &pin, int timeoutMs, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port, QIODevice::ReadWrite);
    if (!socket.waitForConnected(timeoutMs)) {
        qDebug() << "password check: no connection to" << address << socket.errorString();
        return StatusRefused;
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
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(left))) {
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
    return answerAccepted(text) ? StatusAccepted : StatusRefused;
}

int NorvaltPasswordDialog::runningChecks() const
{
    int running = 0;
    for (const QPointer<QThread> &thread : m_checks)
        if (thread && !thread->isFinished())
            ++running;
    return running;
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
    ui->stackedWidget->setCurrentWidget(ui->page_main);
    ui->label_ps_tip->setStyleSheet(QStringLiteral("color: #a0ffffff;"));
    ui->label_ps_tip->setText(QString());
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
    if (ui->stackedWidget->currentWidget() != ui->page_main)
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
    emit SignalNotifyStatus(StatusStarted);
    const quint64 generation = ++m_generation;
    QThread *thread = QThread::create([this] { doWork(); });
    thread->setProperty("address", m_address);
    thread->setProperty("pin", m_typed);
    thread->setProperty("generation", generation);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    for (int i = m_checks.size() - 1; i >= 0; --i)
        if (!m_checks.at(i))
            m_checks.removeAt(i);
    m_checks.append(thread);
    thread->start(QThread::InheritPriority);
}

void NorvaltPasswordDialog::doWork()
{
    // On the check's own thread: everything it reads was set on the thread before it started.
    QThread *thread = QThread::currentThread();
    const QString address = thread->property("address").toString();
    const QString pin = thread->property("pin").toString();
    const quint64 generation = thread->property("generation").toULongLong();
    const int status = checkPassword(address, pin);
    QMetaObject::invokeMethod(
        this, [this, generation, status] { checkFinished(generation, status); }, Qt::QueuedConnection);
}

void NorvaltPasswordDialog::checkFinished(quint64 generation, int status)
{
    if (generation != m_generation) {
        qDebug() << "password check: result of an earlier showing dropped";
        return;
    }
    emit SignalNotifyStatus(status);
}

void NorvaltPasswordDialog::changeLayoutStatus(int status)
{
    switch (status) {
    case StatusRefused:
        ui->stackedWidget->setCurrentWidget(ui->page_main);
        ui->label_ps_tip->setStyleSheet(QStringLiteral("color: red;"));
        ui->label_ps_tip->setText(tr("str_password_erro"));
        break;
    case StatusStarted:
        ui->stackedWidget->setCurrentWidget(ui->page_loadding);
        break;
    case StatusAccepted:
        ui->stackedWidget->setCurrentWidget(ui->page_main);
        accept();
        break;
    default:
        break;
    }
}

void NorvaltPasswordDialog::applyFonts()
{
    const int text = int(m_scale * 22);
    setPixelFont(ui->btn_connect, text);
    setPixelFont(ui->label_input_ps, text);
    for (QLabel *box : qAsConst(m_boxes))
        setPixelFont(box, text);
    setPixelFont(ui->label_ps_tip, int(m_scale * 18));
}
