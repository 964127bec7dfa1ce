/*
 * Turns an M3U or PLS playlist into an ordered list of local file paths. ReadPlaylist reads the
 * file line by line, drops a leading byte order mark from the first line, trims each line and
 * skips blank ones. In a PLS file only lines starting with "file" in any case count, and the text
 * after '=' is the entry; in M3U every line not starting with '#' is an entry. Each entry passes
 * through LocalPath, and the first entry it refuses ends the whole read with that error.
 */
#include "audio/Playlist.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace velmarond::audio {
namespace {

// Each byte goes through unsigned char so that bytes above 127 never reach tolower as a negative
// value.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The size check comes first, so compare is never given a start position before the beginning of
// the text.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Strips spaces, tabs, CR and LF at both ends, so "  a.wav\r" becomes "a.wav"; an all-blank line
// gives an empty string, which the caller skips.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// "file:///x/y" and "%20" escapes as local paths; other schemes are not files.
Result<std::string> LocalPath(const std::string& entry, const std::string& folder, const std::string& playlist) {
  std::string path = entry;
  if (path.rfind("file://", 0) == 0) {
    path = path.substr(7);
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Only a '%' followed by two hex digits is decoded; i + 2 < size guarantees both exist. A
      // lone or malformed '%' is kept as it is.
      if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
        decoded.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        decoded.push_back(path[i]);
      }
    }
    path = decoded;
  } else if (path.find("://") != std::string::npos) {
    return MakeError(playlist + " lists " + entry + ", which is not a local file");
  }
  // A NUL ends the name where the system reads it: the file opened would be another one.
  if (path.empty() || path.find('\0') != std::string::npos)
    return MakeError(playlist + " lists " + entry + ", which is not a file name");
  // The folder ends in '/' or is empty, so "a.wav" in "/m/list.m3u" becomes "/m/a.wav". With an
  // empty folder the entry stays relative to the working directory.
  if (!path.empty() && path.front() != '/') path = folder + path;
  return path;
}

}  // namespace

bool IsPlaylist(const std::string& path) {
  const std::string lower = Lower(path);
  return EndsWith(lower, ".m3u") || EndsWith(lower, ".m3u8") || EndsWith(lower, ".pls");
}

Result<std::vector<std::string>> ReadPlaylist(const std::string& path) {
  std::ifstream in(path);
  if (!in) return MakeError("cannot read the playlist " + path);
  const auto slash = path.rfind('/');
  // Keeps the trailing slash: "/m/list.m3u" gives "/m/"; a name with no slash gives an empty
  // folder.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const bool pls = EndsWith(Lower(path), ".pls");
  std::vector<std::string> entries;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // byte order mark
    first = false;
    line = Trim(line);
    if (line.empty()) continue;
    std::string entry;
    if (pls) {
      // FileN=path; the N order is the order of the lines in every PLS writer we know.
      if (Lower(line.substr(0, 4)) != "file") continue;
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      entry = Trim(line.substr(equals + 1));
      if (entry.empty()) continue;  // "File3=" names nothing
    } else {
      if (line.front() == '#') continue;
      entry = line;
    }
    // Nothing is returned for a partly read list: one bad entry fails the whole playlist.
    auto local = LocalPath(entry, folder, path);
    if (!local) return local.GetError();
    entries.push_back(*local);
  }
  return entries;
}

}  // namespace velmarond::audio
