#pragma once
// Playlists as a source of files: M3U (and any list of paths), ASX and PLS. Relative entries are
// taken relative to the playlist's folder.

#include <QString>
#include <QStringList>

namespace velmarond::app {

// True when the list is not empty and every name ends in ".M3U", ".ASX" or ".PLS" (any case).
bool IsPlaylistList(const QStringList& names);

// The full paths a playlist names, in its order; empty when the file cannot be read.
QStringList ReadPlaylist(const QString& path);

// The add order of a dropped or pasted list: the second to the last name, then the first.
QStringList DropOrder(const QStringList& names);

}  // namespace velmarond::app
