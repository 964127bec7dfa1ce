#pragma once
// M3U and PLS playlists: the files they list, in order, relative entries taken from the playlist's
// own folder.

#include <string>
#include <vector>

#include "device/Result.h"

namespace velmarond::audio {

// True for a name ending in .m3u, .m3u8 or .pls (any letter case).
bool IsPlaylist(const std::string& path);

// The entries of one playlist; an error naming the playlist when it cannot be read, or naming an
// entry that is not a local file.
Result<std::vector<std::string>> ReadPlaylist(const std::string& path);

}  // namespace velmarond::audio
