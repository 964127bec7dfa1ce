#pragma once
// File lists that other programs hand over: drops and the clipboard as `text/uri-list`, and the
// clipboard of GNOME-style file managers (`x-special/gnome-copied-files`: "copy" or "cut", then one
// URL per line).

#include <QStringList>

class QMimeData;

namespace velmarond::app {

// The local paths the data names, in its order; empty when it names no local file.
QStringList LocalFilesOf(const QMimeData* data);
bool HoldsFileList(const QMimeData* data);

}  // namespace velmarond::app
