#pragma once
// The program form's control channel: JSON lines over a Unix socket in the file system (a path
// reaches across network namespaces). One request object per line, one answer object per line.
// The commands are listed in README.md.

#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace fakereceiver {

class FakeReceiver;

class ControlServer : public QObject
{
    Q_OBJECT
public:
    explicit ControlServer(FakeReceiver *receiver, QObject *parent = nullptr);
    bool listen(const QString &path);
    QString errorString() const { return m_error; }

    // One command; also used directly by the tests.
    QJsonObject handle(const QJsonObject &request);

signals:
    void quitRequested();

private:
    void onReadyRead(QLocalSocket *socket);

    FakeReceiver *m_receiver;
    QLocalServer *m_server = nullptr;
    QString m_error;
};

}  // namespace fakereceiver
