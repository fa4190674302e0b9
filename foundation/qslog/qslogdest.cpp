/*
 * Puts finished log lines where they can be read: standard error under a debugger, a file, or a
 * function or slot of the program. Logger::write() calls writeLine() for one line at a time under
 * its mutex, so the destinations hold no locks of their own. A file destination asks its rotation
 * strategy before each write: the line is counted first, then the strategy says whether to rotate,
 * and the file is closed, rotated, reopened and measured again in that order.
 */
#include "qslogdest.h"

#include "platform/debugger.h"

#include <QMetaMethod>

#include <iostream>

namespace QsLogging {

namespace {
// Written straight to standard error: a logged warning would come back to the destination that has
// just failed.
void warn(const char *what, const QString &path)
{
    std::cerr << what << path.toLocal8Bit().constData() << std::endl;
}
}  // namespace

// A null check is replaced by the default, so writeLine() can call m_attached untested.
DebugOutputDestination::DebugOutputDestination(AttachedCheck attached)
    : m_attached(attached ? attached : &platform::debuggerAttached)
{
}

void DebugOutputDestination::writeLine(const QString &message, Level)
{
    // Asked anew for each line, so a debugger attached in mid-run gets the lines from then on.
    if (!m_attached())
        return;
    // One write per line, so lines from several programs on the same stream stay whole.
    const QByteArray bytes = message.toUtf8() + '\n';
    std::cerr.write(bytes.constData(), bytes.size());
    std::cerr.flush();
}

void SizeRotationStrategy::beginFile(QFile *file)
{
    m_fileName = file->fileName();
    // A log opened for appending may already hold lines; counting starts from its present size, so
    // the limit also holds across runs.
    m_currentSizeInBytes = file->size();
}

void SizeRotationStrategy::countMessage(const QString &message)
{
    // Bytes as stored, not characters: "ü" adds 2.
    m_currentSizeInBytes += message.toUtf8().size();
}

bool SizeRotationStrategy::needsRotation() const
{
    // The line about to be written is already counted. With a limit of 100 and 90 in the file, a
    // 20-byte message makes 110, so the file is rotated first and the message opens the new one.
    return m_currentSizeInBytes > m_maxSizeInBytes;
}

void SizeRotationStrategy::setBackupCount(int backups)
{
    // The cast makes a temporary, since qMin takes references and an in-class constant without a
    // definition must not be bound to one.
    m_backupsCount = qMin(backups, static_cast<int>(kMaxBackupCount));
}

// Expects the log to be closed. Backup .1 is the newest; with no backups to keep, the log is
// simply deleted.
void SizeRotationStrategy::rotateFiles()
{
    if (m_backupsCount == 0) {
        if (!removeFile(m_fileName))
            warn("QsLog: backup delete failed ", m_fileName);
        return;
    }

    const QString pattern = m_fileName + QStringLiteral(".%1");
    int lastExisting = 0;
    for (int i = 1; i <= m_backupsCount; ++i) {
        if (!fileExists(pattern.arg(i)))
            break;
        // Stops at the first gap, and one short of the limit because each file moves up by one.
        // With three backups all present this ends at 2: .2 replaces .3, then .1 becomes .2.
        lastExisting = qMin(i, m_backupsCount - 1);
    }

    // From the highest number down, so no backup is moved onto one that has yet to move. The
    // target is removed first because QFile::rename does not overwrite.
    for (int i = lastExisting; i > 0; --i) {
        const QString older = pattern.arg(i);
        const QString newer = pattern.arg(i + 1);
        removeFile(newer);
        if (!renameFile(older, newer))
            std::cerr << "QsLog: could not rename backup " << older.toLocal8Bit().constData() << " to "
                      << newer.toLocal8Bit().constData() << std::endl;
    }

    const QString first = pattern.arg(1);
    // Still there when a single backup is kept, as nothing was shifted, or when a rename above
    // failed.
    if (fileExists(first))
        removeFile(first);
    if (!renameFile(m_fileName, first))
        std::cerr << "QsLog: could not rename log " << m_fileName.toLocal8Bit().constData() << " to "
                  << first.toLocal8Bit().constData() << std::endl;
}

// The three file operations are virtual, so a subclass can replace them and keep the order of
// rotation.
bool SizeRotationStrategy::removeFile(const QString &path)
{
    return QFile::remove(path);
}
bool SizeRotationStrategy::fileExists(const QString &path)
{
    return QFile::exists(path);
}
bool SizeRotationStrategy::renameFile(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

FileDestination::FileDestination(const QString &filePath, RotationStrategyPtr rotationStrategy)
    : m_rotationStrategy(rotationStrategy)
{
    m_file.setFileName(filePath);
    // A failed open is not final: the first line is then counted as lost, and the next one tries
    // to open the file again.
    if (!openFile(m_rotationStrategy->openModeFlag()))
        warn("QsLog: could not open log file ", filePath);
    m_rotationStrategy->beginFile(&m_file);
}

// Unbuffered: a failed write is seen at the line that failed, not at some later flush.
bool FileDestination::openFile(QIODevice::OpenMode mode)
{
    return m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode);
}

void FileDestination::writeLine(const QString &message, Level)
{
    m_rotationStrategy->countMessage(message);
    if (m_rotationStrategy->needsRotation()) {
        // m_lostLines is kept through a rotation, so the note of the loss goes into the new file.
        m_file.close();
        m_rotationStrategy->rotateFiles();
        if (!openFile(m_rotationStrategy->openModeFlag()))
            warn("QsLog: could not reopen log file ", m_file.fileName());
        m_rotationStrategy->beginFile(&m_file);
        m_endsMidLine = false;
    } else if (m_lostLines > 0) {
        // The last write failed: the file is taken up again from its end, so logging goes on
        // once there is room again instead of staying silent until the next rotation.
        m_file.close();
        // Append, not the strategy's own mode: NullRotationStrategy asks for Truncate, which would
        // wipe the lines already in the log.
        openFile(QIODevice::Append);
    }
    QByteArray bytes;
    if (m_lostLines > 0) {
        // The note starts a line of its own, also after the cut-off end of a line.
        if (m_endsMidLine)
            bytes = "\r\n";
        bytes += QStringLiteral("QsLog: %1 line(s) could not be written to this file\r\n").arg(m_lostLines).toUtf8();
    }
    // The file's lines end in CR LF.
    bytes += message.toUtf8() + "\r\n";
    // Note and line go out in one write, so the count is cleared only when both are in the file.
    const qint64 written = m_file.isOpen() ? m_file.write(bytes) : -1;
    if (written == bytes.size()) {
        m_lostLines = 0;
        m_endsMidLine = false;
        return;
    }
    // A write that stopped just after the note's CR LF leaves the file at a line start. When
    // nothing was written the flag keeps its value, as the end of the file has not moved.
    if (written > 0)
        m_endsMidLine = bytes.at(int(written) - 1) != '\n';
    // Only the first loss in a row is reported on standard error.
    if (m_lostLines++ == 0)
        warn("QsLog: could not write to log file (disk full?) ", m_file.fileName());
}

FunctorDestination::FunctorDestination(LogFunction f) : m_logFunction(f)
{
}

FunctorDestination::FunctorDestination(QObject *receiver, const char *member)
{
    // The slot comes as a text, so it is looked up in the receiver's meta-object here; the
    // signal is this class's own and checked when compiled.
    QByteArray name(member ? member : "");
    // SLOT() and SIGNAL() put a digit before the signature. No method name starts with a digit, so
    // a plain signature loses nothing here.
    if (name.startsWith(QByteArray::number(QSLOT_CODE)) || name.startsWith(QByteArray::number(QSIGNAL_CODE)))
        name.remove(0, 1);
    // Brings the text to the form the meta-object uses: "take(const QString &, int)" becomes
    // "take(QString,int)".
    const QByteArray signature = QMetaObject::normalizedSignature(name.constData());
    const int index = receiver ? receiver->metaObject()->indexOfMethod(signature.constData()) : -1;
    if (index < 0) {
        warn("QsLogging: no such slot for the log lines: ", QString::fromLatin1(signature));
        return;
    }
    // Queued, so the slot runs in the receiver's thread and not in the log writer's.
    connect(this, QMetaMethod::fromSignal(&FunctorDestination::logMessageReady), receiver,
            receiver->metaObject()->method(index), Qt::QueuedConnection);
}

void FunctorDestination::writeLine(const QString &message, Level level)
{
    // Called directly in the writing thread, and for Trace lines too.
    if (m_logFunction)
        m_logFunction(message, level);
    if (level > Trace)
        emit logMessageReady(message, level);
}

// Without rotation the size and backup count are ignored, and an existing file is emptied when
// opened.
DestinationPtr createFileDestination(const QString &filePath, bool enableRotation, qint64 maxSizeInBytes,
                                     int backupsToKeep)
{
    if (enableRotation) {
        auto strategy = QSharedPointer<SizeRotationStrategy>::create();
        strategy->setMaximumSizeInBytes(maxSizeInBytes);
        strategy->setBackupCount(backupsToKeep);
        return DestinationPtr(new FileDestination(filePath, strategy));
    }
    return DestinationPtr(new FileDestination(filePath, RotationStrategyPtr(new NullRotationStrategy)));
}

DestinationPtr createDebugOutputDestination()
{
    return DestinationPtr(new DebugOutputDestination);
}

DestinationPtr createFunctorDestination(FunctorDestination::LogFunction f)
{
    return DestinationPtr(new FunctorDestination(f));
}

// A destination comes back even when the slot was not found.
DestinationPtr createFunctorDestination(QObject *receiver, const char *member)
{
    return DestinationPtr(new FunctorDestination(receiver, member));
}

}  // namespace QsLogging
