#pragma once
// The rules a name follows on its way into the compilation: the length limit of the disc's long
// names, the characters a name may not hold, and making a changed name unique in its folder.

#include <QString>

namespace velmarond::app {

inline constexpr int MaxAddedNameLength = 106;
inline constexpr int MaxCheckedNameLength = 260;

enum class TEntryKind { File, Folder };

// A file keeps its extension when it is cut; an extension that would leave no room for the rest of
// the name is cut with it.
QString CutName(const QString& name, TEntryKind kind);

// The check of rename and new folder: not empty, at most 260 characters, none of / \ * " < > |.
bool IsValidName(const QString& name);

// "name (2).ext", "name (3).ext", ... within the length limit, the first that `taken` refuses.
template <typename TTaken>
QString UniqueName(const QString& name, TEntryKind kind, TTaken taken);

QString NumberedName(const QString& name, TEntryKind kind, int number);

template <typename TTaken>
QString UniqueName(const QString& name, TEntryKind kind, TTaken taken) {
  for (int number = 2;; ++number) {
    const QString candidate = NumberedName(name, kind, number);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace velmarond::app
