// Playlists given as sources: the first byte picks the name's ending (.m3u, .m3u8, .pls, .asx), the
// rest is the file. Both readers, the audio CD's and the compilation's, must give full paths only,
// never a name that carries a NUL (the file opened would be another one), and never crash.

#include <QString>
#include <fstream>
#include <string>

#include "FuzzFolder.h"
#include "app/compilation/Playlists.h"
#include "audio/Playlist.h"

using namespace velmarond;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const endings[] = {".m3u", ".m3u8", ".pls", ".asx"};
  const std::string path = fuzz::ScratchFolder() + "/list" + endings[data[0] % 4];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  if (audio::IsPlaylist(path)) {
    if (const auto entries = audio::ReadPlaylist(path)) {
      for (const std::string& entry : *entries)
        if (entry.empty() || entry.front() != '/' || entry.find('\0') != std::string::npos) __builtin_trap();
    }
  }
  for (const QString& entry : app::ReadPlaylist(QString::fromStdString(path)))
    if (!entry.startsWith(QLatin1Char('/')) || entry.contains(QChar(u'\0'))) __builtin_trap();
  ::unlink(path.c_str());
  return 0;
}
