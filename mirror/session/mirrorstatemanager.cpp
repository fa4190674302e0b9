/*
 * Watches one TCP connection for a stop word and drops an atomic flag that other threads poll. The
 * constructor hands this object and its socket to the new thread, so the slots run in run()'s
 * event loop. Bytes go from getMessage through the signal to dealStateMessage, which searches them
 * together with the carried end of the previous read.
 */
#include "mirrorstatemanager.h"

#include "castrules.h"
#include "foundation/logtext.h"
#include "foundation/qslog/qslog.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtGlobal>

MirrorStateManager::MirrorStateManager(const QString &ip) : m_ip(ip)
{
    m_socket = std::make_unique<QTcpSocket>();
    // Both moves come before start(): an object can only be pushed away by the thread it lives on,
    // and that is still the constructing one here.
    moveToThread(this);
    m_socket->moveToThread(this);
    start(QThread::InheritPriority);
}

MirrorStateManager::~MirrorStateManager()
{
    quit();
    wait();
}

void MirrorStateManager::run()
{
    try {
        m_socket->connectToHost(QHostAddress(m_ip), quint16(m_port), QIODevice::ReadWrite);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(m_socket.get(), &QTcpSocket::readyRead, this, &MirrorStateManager::getMessage);
        connect(this, &MirrorStateManager::SignalStateMessag, this, &MirrorStateManager::dealStateMessage);
        exec();
    } catch (...) {
        qWarning("(%p): an uncatched exception occured in the thread", static_cast<void *>(this));
    }
    m_socket->close();
    m_socket.reset();  // on this thread, where it lived
}

void MirrorStateManager::getMessage()
{
    if (m_socket->bytesAvailable() <= 0)
        return;
    const QByteArray bytes = m_socket->readAll();
    QLOG_DEBUG() << "Receive command: " << logtext::Head{bytes};
    emit SignalStateMessag(QString::fromUtf8(bytes));
}

void MirrorStateManager::dealStateMessage(const QString &cmd)
{
    const QString text = m_carry + cmd;
    if (castrules::holdsStopCommand(text))
        m_running = 0;
    m_carry = castrules::stopCommandCarry(text);
}
