#pragma once
// Project files (".kvz"): the compilation tree and the volume name box in the table container of
// the settings file, two records: kind 1 the tree, kind 2 the volume name. Saved through a
// temporary file that is flushed and renamed, so a failed save never damages the previous file.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "app/compilation/QueueNode.h"
#include "device/Result.h"

namespace velmarond::app {

// The tree in pre-order: each node's record, then its number of children.
QByteArray SerializeTree(const TQueueNode& root);
// Icons are looked up again, so IconsResolved comes back false.
Result<std::unique_ptr<TQueueNode>> ParseTree(const QByteArray& bytes);

Result<void> SaveProject(const QString& path, const TQueueNode& root, const QString& volumeName);

struct TLoadedProject {
  std::unique_ptr<TQueueNode> Root;  // null when the file holds no tree record
  std::optional<QString> VolumeName;
};

enum class TProjectFailure { Unreadable, Damaged };
struct TProjectError {
  TProjectFailure Kind;
  QString Text;
};

std::variant<TLoadedProject, TProjectError> LoadProjectFile(const QString& path);

// Dates as days since 30 December 1899 with the time of day as the fraction, local time.
double ToDayNumber(const QDateTime& time);
QDateTime FromDayNumber(double days);

}  // namespace velmarond::app
