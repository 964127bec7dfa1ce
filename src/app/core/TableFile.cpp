/*
 * Reads, writes and sets aside the table file on disk. Loading first checks that a regular file is
 * there, then reads it whole with a few retries and parses it. Any failure is sorted into missing,
 * unreadable or damaged. Saving has two steps, run in order by SaveTableToFile:
 * WriteTemporaryTableFile writes the serialized table beside the target and forces it to disk,
 * then CommitTemporaryTableFile renames it over the target. KeepDamagedFileAside moves a file to a
 * new, unused name so a fresh table can take its place.
 */
#include "app/core/TableFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace velmarond::app {
namespace {

// Pause after each failed read, the last one included: three failing attempts wait 150 ms in all.
constexpr int RetryPauseMs = 50;

Result<QByteArray> ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return MakeError(file.errorString().toStdString());
  QByteArray bytes = file.readAll();
  // A read error after a successful open still counts as a failure, so a partial buffer is never
  // returned as the file's content.
  if (file.error() != QFileDevice::NoError) return MakeError(file.errorString().toStdString());
  return bytes;
}

QString SystemErrorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

std::variant<TTable, TLoadError> LoadTableFromFile(const QString& path, int attempts) {
  if (!QFileInfo(path).isFile()) return TLoadError{TLoadFailure::Missing, QStringLiteral("no file")};
  // Starts as an error so that zero or negative attempts end as Unreadable without ever opening
  // the file.
  Result<QByteArray> bytes = MakeError("not read");
  for (int attempt = 0; attempt < attempts; ++attempt) {
    bytes = ReadWholeFile(path);
    if (bytes) break;
    // Keeps the window answering while the loop waits for the file to become readable.
    QCoreApplication::processEvents();
    QThread::msleep(RetryPauseMs);
  }
  if (!bytes) return TLoadError{TLoadFailure::Unreadable, QString::fromStdString(bytes.GetError().Text)};
  auto table = ParseTable(*bytes);
  if (!table) return TLoadError{TLoadFailure::Damaged, QString::fromStdString(table.GetError().Text)};
  return std::move(table).Value();
}

Result<QString> WriteTemporaryTableFile(const QString& path, const TTable& table) {
  const QString temporaryPath = path + QStringLiteral(".new");
  const auto failure = [&temporaryPath](const QString& reason) {
    return MakeError("cannot write " + temporaryPath.toStdString() + ": " + reason.toStdString());
  };
  QFile file(temporaryPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failure(file.errorString());
  const QByteArray bytes = SerializeTable(table);
  QString reason;
  // A short write or a failed flush sets the reason first; fsync runs only once the bytes have
  // left Qt's buffer, so the data reaches the disk before any rename.
  if (file.write(bytes) != bytes.size() || !file.flush())
    reason = file.errorString();
  else if (::fsync(file.handle()) != 0)
    reason = SystemErrorText();
  file.close();
  // Closing can still fail while flushing; that error is used only if nothing failed before it.
  if (reason.isEmpty() && file.error() != QFileDevice::NoError) reason = file.errorString();
  if (!reason.isEmpty()) {
    // No half-written .new file is left behind when writing fails.
    QFile::remove(temporaryPath);
    return failure(reason);
  }
  return temporaryPath;
}

Result<void> CommitTemporaryTableFile(const QString& temporaryPath, const QString& path) {
  // On POSIX, rename replaces an existing target in one step, so the table file holds either the
  // old or the new content and never a mix.
  if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0) {
    const QString reason = SystemErrorText();
    QFile::remove(temporaryPath);
    return MakeError("cannot replace " + path.toStdString() + ": " + reason.toStdString());
  }
  return {};
}

Result<void> SaveTableToFile(const QString& path, const TTable& table) {
  auto temporaryPath = WriteTemporaryTableFile(path, table);
  if (!temporaryPath) return temporaryPath.GetError();
  return CommitTemporaryTableFile(*temporaryPath, path);
}

Result<QString> KeepDamagedFileAside(const QString& path) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  QString asidePath = path + QStringLiteral(".damaged-") + stamp;
  // While a file of that name exists, numbers from 2 are appended: name.damaged-<stamp>, then
  // name.damaged-<stamp>-2, -3 and so on until a name is free.
  for (int n = 2; QFileInfo::exists(asidePath); ++n)
    asidePath = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
  if (!QFile::rename(path, asidePath)) return MakeError("cannot rename " + path.toStdString());
  return asidePath;
}

}  // namespace velmarond::app
