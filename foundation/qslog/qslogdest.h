#pragma once

#include "qslog.h"

#include <QFile>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace QsLogging {

class Destination
{
public:
    virtual ~Destination() = default;
    virtual void writeLine(const QString &message, Level level) = 0;
    virtual bool isUsable() = 0;
};

// The debugger output. Linux has no stream that only a debugger reads: the lines go to the
// standard error stream while a debugger is attached to the process, and nowhere otherwise.
class DebugOutputDestination : public Destination
{
public:
    // Whether a debugger is attached now; by default platform::debuggerAttached.
    using AttachedCheck = bool (*)();
    explicit DebugOutputDestination(AttachedCheck attached = nullptr);

    void writeLine(const QString &message, Level level) override;
    bool isUsable() override { return true; }

private:
    AttachedCheck m_attached;
};

class RotationStrategy
{
public:
    virtual ~RotationStrategy() = default;
    virtual void beginFile(QFile *file) = 0;
    virtual void countMessage(const QString &message) = 0;
    virtual bool needsRotation() const = 0;
    virtual void rotateFiles() = 0;
    virtual QIODevice::OpenMode openModeFlag() const = 0;
};
using RotationStrategyPtr = QSharedPointer<RotationStrategy>;

class NullRotationStrategy : public RotationStrategy
{
public:
    void beginFile(QFile *) override {}
    void countMessage(const QString &) override {}
    bool needsRotation() const override { return false; }
    void rotateFiles() override {}
    QIODevice::OpenMode openModeFlag() const override { return QIODevice::Truncate; }
};

class SizeRotationStrategy : public RotationStrategy
{
public:
    static const int kMaxBackupCount = 10;

    void beginFile(QFile *file) override;
    void countMessage(const QString &message) override;
    bool needsRotation() const override;
    void rotateFiles() override;
    QIODevice::OpenMode openModeFlag() const override { return QIODevice::Append; }

    void setMaximumSizeInBytes(qint64 size) { m_maxSizeInBytes = size; }
    void setBackupCount(int backups);
    int backupCount() const { return m_backupsCount; }
    qint64 currentSizeInBytes() const { return m_currentSizeInBytes; }

protected:
    virtual bool removeFile(const QString &path);
    virtual bool fileExists(const QString &path);
    virtual bool renameFile(const QString &from, const QString &to);

private:
    QString m_fileName;
    qint64 m_currentSizeInBytes = 0;
    qint64 m_maxSizeInBytes = 0;
    int m_backupsCount = 0;
};

class FileDestination : public Destination
{
public:
    FileDestination(const QString &filePath, RotationStrategyPtr rotationStrategy);
    void writeLine(const QString &message, Level level) override;
    bool isUsable() override { return m_file.isOpen(); }

private:
    bool openFile(QIODevice::OpenMode mode);

    QFile m_file;
    RotationStrategyPtr m_rotationStrategy;
    // Lines that could not be written (a full disk) since the last one that could. While there
    // are any, every line opens the file anew and is tried again, behind a note of the loss.
    int m_lostLines = 0;
    // A write stopped part-way through a line: the file ends inside that line.
    bool m_endsMidLine = false;
};

// Hands each line to a function and, above Trace, to the logMessageReady signal.
class FunctorDestination : public QObject, public Destination
{
    Q_OBJECT
public:
    using LogFunction = void (*)(const QString &message, Level level);

    explicit FunctorDestination(LogFunction f);
    // Each line above Trace goes, queued, to the receiver's slot named by its signature
    // ("take(QString,int)", or as SLOT() spells it), for as long as the receiver lives. A slot the
    // receiver does not have is a warning on stderr and no connection.
    FunctorDestination(QObject *receiver, const char *member);

    void writeLine(const QString &message, Level level) override;
    bool isUsable() override { return true; }

signals:
    void logMessageReady(const QString &message, int level);

private:
    LogFunction m_logFunction = nullptr;
};

DestinationPtr createFileDestination(const QString &filePath, bool enableRotation, qint64 maxSizeInBytes,
                                     int backupsToKeep);
DestinationPtr createDebugOutputDestination();
DestinationPtr createFunctorDestination(FunctorDestination::LogFunction f);
DestinationPtr createFunctorDestination(QObject *receiver, const char *member);

}  // namespace QsLogging
