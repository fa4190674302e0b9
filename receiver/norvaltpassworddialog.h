#pragma once

#include <QDialog>
#include <QList>
#include <QScopedPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
namespace Ui {
class NorvaltPasswordDialog;
}

// Asks for the four-digit PIN a receiver shows and checks it with the receiver (one
// "CHECKPASSWORD" exchange on its service port, on a thread of its own made for that check and
// deleted after it) before the client connects. The digits are typed on the keyboard; the fourth digit or the Connect button starts
// the check.
class NorvaltPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // Values of SignalNotifyStatus and changeLayoutStatus.
    enum CheckStatus { kStatusRefused = -1, kStatusStarted = 0, kStatusAccepted = 1 };

    explicit NorvaltPasswordDialog(QWidget *parent = nullptr);
    ~NorvaltPasswordDialog() override;

    // Clears the dialog, centres it on the primary screen and runs it modally for the receiver
    // at address. True when it ended accepted; false at once when the dialog is already shown.
    bool showDialog(const QString &address);

    // Rules, as pure functions.
    static const quint16 kServicePort = 8121;
    static const int kTimeoutMs = 4000;
    static float scaleForScreen(const QSize &screen);
    static QSize dialogSize(float scale);
    // Centred on the screen's rectangle (in desktop coordinates, origin included).
    static QPoint centredPosition(const QRect &screen, const QSize &dialog);
    // The typed PIN after a key press; *changed tells whether the key counted.
    static QString applyKey(const QString &typed, int key, bool *changed = nullptr);
    static QByteArray checkMessage(const QString &pin);
    // The most of an answer that is read; the rest is not looked at.
    static const int kMaxAnswerBytes = 256;
    // Whether the answer read so far decides the check: it holds "success", a line end or a zero
    // byte, has reached kMaxAnswerBytes, or does not end in a beginning of "success" (only a
    // "success" split on the way is waited for; nothing read yet is waited for too).
    static bool answerComplete(const QByteArray &answer);
    // The answer's text: the bytes up to the first zero byte, as UTF-8.
    static QString answerText(const QByteArray &answer);
    static bool answerAccepted(const QString &text);
    // One blocking check (any thread): 1 accepted, -1 refused or unreachable. keepGoing, when
    // given, is asked every kStopPollMs while the check waits; once it says no, the check ends
    // at once as refused.
    static int checkPassword(const QString &address, const QString &pin, int timeoutMs = kTimeoutMs,
                             quint16 port = kServicePort, const std::function<bool()> &keepGoing = {});
    static const int kStopPollMs = 50;
    // The name of a check's thread in the system's thread list.
    static constexpr const char *kCheckThreadName = "pincheck";

    // For tests: the digits typed so far and the number of checks still running.
    QString typedPin() const { return m_typed; }
    int runningChecks() const;

signals:
    void SignalNotifyStatus(int status);

private slots:
    // The check, on its own thread.
    void doWork();
    void on_btn_connect_clicked();
    void changeLayoutStatus(int status);
    void on_btn_close_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Check;
    // The check run by doWork() on the calling thread (set by the check's thread as it starts).
    static Check *&currentCheck();

    void clear();
    void redraw();
    void startCheck();
    void applyFonts();
    // A check's result, on the GUI thread: its thread is waited for and deleted with it; a
    // result of an earlier showing is dropped.
    void checkFinished(Check *check, int status);

    QScopedPointer<Ui::NorvaltPasswordDialog> m_ui;
    float m_scale = 1.0f;
    QString m_address;
    QString m_typed;
    QList<QLabel *> m_boxes;
    quint64 m_generation = 0;  // GUI thread only; one more per showing and per check
    // The checks whose result has not come back yet (GUI thread only). The destructor stops and
    // waits for those still running.
    std::vector<std::unique_ptr<Check>> m_checks;
};
