#pragma once
// How the compilation learns whether a file is audio: a duration in seconds, or nothing. The audio
// decoder supplies the real probe; until it is connected every file counts as "not audio". A probe
// is called from the folder scanner's thread as well as from the window's.

#include <QString>
#include <functional>
#include <optional>

namespace velmarond::app {

using TAudioDurationProbe = std::function<std::optional<double>(const QString& path)>;

inline TAudioDurationProbe NoAudioProbe() {
  return [](const QString&) { return std::optional<double>{}; };
}

}  // namespace velmarond::app
