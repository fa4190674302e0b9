#pragma once

// Fetches the receiver's screen for the preview window: about five times a second a
// "getScreenCap" request to the receiver's UDP port 48689; the answer, one JPEG cut into
// datagrams, is put back together and handed out whole with imageLoadSuccess (emitted on the
// loader's own thread; connect it queued).

#include "foundation/ethread.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class QUdpSocket;

class ImageLoader : public EThread
{
    Q_OBJECT

public:
    // address: the receiver, dotted IPv4. No socket until the loop runs.
    explicit ImageLoader(const QString &address);
    ~ImageLoader() override;

    QString address() const { return m_address; }
    // Requests sent so far (for the owner's diagnostics and the tests).
    int requestsSent() const { return m_requests.load(); }

    // Whether the reassembly may show its next complete picture is kept for the process and
    // handed from one loader to the next; this puts it back as at start-up (for the tests).
    static void forgetReassemblyState();

signals:
    void imageLoadSuccess(QByteArray image);
    void imageLoadFailed();

protected:
    void run() override;

private:
    QUdpSocket *openSocket() const;

    const QString m_address;
    std::atomic<int> m_requests{0};
};
