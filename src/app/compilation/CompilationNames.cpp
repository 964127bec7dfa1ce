/*
 * Shortens and numbers names so that each result stays within MaxAddedNameLength characters,
 * keeping a file's extension at the end wherever it fits.
 */
#include "app/compilation/CompilationNames.h"

namespace velmarond::app {
namespace {

// The extension with its dot, or empty: a leading dot alone (".profile") is no extension.
qsizetype ExtensionLength(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // For "clip.mp3" the last dot is at 4, giving 8 - 4 = 4 (".mp3"); a dot at index 0 or no dot at
  // all gives 0.
  return dot > 0 ? name.size() - dot : 0;
}

}  // namespace

QString CutName(const QString& name, TEntryKind kind) {
  if (name.size() <= MaxAddedNameLength) return name;
  const qsizetype extension = kind == TEntryKind::File ? ExtensionLength(name) : 0;
  // Folders, files without an extension and extensions of 106 characters or more are cut at the
  // limit like plain text.
  if (extension == 0 || extension >= MaxAddedNameLength) return name.left(MaxAddedNameLength);
  // Gives exactly 106 characters: a 150-character name ending ".txt" keeps its first 102
  // characters, then ".txt".
  return name.left(MaxAddedNameLength - extension) + name.right(extension);
}

bool IsValidName(const QString& name) {
  if (name.isEmpty() || name.size() > MaxCheckedNameLength) return false;
  for (QChar c : name)
    if (QStringLiteral("/\\*\"<>|").contains(c)) return false;
  return true;
}

QString NumberedName(const QString& name, TEntryKind kind, int number) {
  const QString suffix = QStringLiteral(" (%1)").arg(number);
  qsizetype extension = kind == TEntryKind::File ? ExtensionLength(name) : 0;
  // When the extension and suffix leave no room for a stem, the extension is dropped and numbered
  // as part of the stem.
  if (extension + suffix.size() >= MaxAddedNameLength) extension = 0;
  const QString stem = name.left(name.size() - extension);
  const qsizetype room = MaxAddedNameLength - suffix.size() - extension;
  // "a.txt" with number 2 becomes "a (2).txt"; a long stem is cut to leave room for the suffix and
  // extension.
  return stem.left(room) + suffix + name.right(extension);
}

}  // namespace velmarond::app
