#pragma once
// What the save loop writes and how a test reads it back: every value of one save carries the same
// generation number, so a file that mixes two saves, or holds an older save than the last one that
// returned, shows at once. The values are long so that a save spends most of its time writing.

#include <QString>
#include <optional>

#include "app/compilation/CompilationTree.h"
#include "app/compilation/ProjectFile.h"
#include "app/core/SettingsStore.h"

namespace velmarond::faults {

inline constexpr int GenerationValues = 64;
inline constexpr int GenerationPadding = 4000;

inline QString GenerationValue(qint64 generation, int index) {
  return QStringLiteral("%1:%2:").arg(generation).arg(index) + QString(GenerationPadding, QLatin1Char('x'));
}

// The generation a value was written for, or nothing when it is not one of ours.
inline std::optional<qint64> GenerationOf(const QString& value, int index) {
  const qint64 generation = value.section(QLatin1Char(':'), 0, 0).toLongLong();
  if (generation > 0 && value == GenerationValue(generation, index)) return generation;
  return std::nullopt;
}

inline QString GenerationKey(int index) { return QStringLiteral("LOOP%1").arg(index); }

inline void WriteSettingsGeneration(app::TSettingsStore& store, qint64 generation) {
  for (int index = 0; index < GenerationValues; ++index)
    store.WriteSetting(GenerationKey(index), GenerationValue(generation, index));
}

// 0 for a table without our values; nothing when the values do not all belong to one save.
inline std::optional<qint64> SettingsGeneration(const app::TSettingsStore& store) {
  std::optional<qint64> common;
  for (int index = 0; index < GenerationValues; ++index) {
    const auto value = store.ReadSetting(GenerationKey(index));
    if (!value) return index == 0 ? std::optional<qint64>(0) : std::nullopt;
    const auto generation = GenerationOf(*value, index);
    if (!generation || (common && *common != *generation)) return std::nullopt;
    common = generation;
  }
  return common;
}

inline QString VolumeNameOfGeneration(qint64 generation) { return QStringLiteral("G%1").arg(generation); }

inline app::TCompilationTree ProjectTreeOfGeneration(qint64 generation) {
  app::TCompilationTree tree;
  app::TQueueNodeData folder;
  folder.Name = QStringLiteral("folder");
  folder.Attributes = app::AttributeFolder;
  folder.IsFolder = true;
  app::TQueueNode* parent = tree.Add(nullptr, folder).Node;
  for (int index = 0; index < GenerationValues; ++index) {
    app::TQueueNodeData file;
    file.Name = QStringLiteral("file%1").arg(index);
    file.SourcePath = QLatin1Char('/') + GenerationValue(generation, index);
    file.Attributes = app::AttributeArchive;
    file.Size = generation;
    tree.Add(parent, file);
  }
  return tree;
}

// The generation of a loaded project, or nothing when its parts do not all belong to one save.
inline std::optional<qint64> ProjectGeneration(const app::TLoadedProject& project) {
  if (!project.Root || !project.VolumeName || project.Root->ChildCount() != 1) return std::nullopt;
  const qint64 generation = project.VolumeName->mid(1).toLongLong();
  if (generation <= 0 || *project.VolumeName != VolumeNameOfGeneration(generation)) return std::nullopt;
  const app::TQueueNode* folder = project.Root->Child(0);
  if (folder->ChildCount() != GenerationValues) return std::nullopt;
  for (int index = 0; index < GenerationValues; ++index) {
    const app::TQueueNodeData& file = folder->Child(index)->Data;
    if (GenerationOf(file.SourcePath.mid(1), index) != generation || file.Size != generation) return std::nullopt;
  }
  return generation;
}

}  // namespace velmarond::faults
