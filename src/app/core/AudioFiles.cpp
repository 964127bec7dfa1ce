/*
 * Makes the compilation's duration probe. The probe first filters paths by extension and only then
 * asks the audio decoder for the playing time. It returns nothing both for names that do not look
 * like audio and for files the decoder cannot read.
 */
#include "app/core/AudioFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "audio/AudioDecoder.h"

namespace velmarond::app {
namespace {

bool NamedAsAudio(const QString& path) {
  static const QSet<QString> extensions = {
      QStringLiteral("mp3"), QStringLiteral("mp2"), QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("oga"),
      QStringLiteral("opus"), QStringLiteral("wav"), QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("wma"),
      QStringLiteral("wv"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ape"), QStringLiteral("mpc"),
      QStringLiteral("ac3"), QStringLiteral("au"), QStringLiteral("snd")};
  // The suffix is what follows the last dot, compared in lower case, so "Song.MP3" counts while
  // "track.mp3.gz" and a name without a dot do not.
  return extensions.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

TAudioDurationProbe DecoderAudioProbe() {
  return [](const QString& path) -> std::optional<double> {
    if (!NamedAsAudio(path)) return std::nullopt;
    // `encodeName` gives the path in the file system's local 8-bit encoding, so names with
    // non-ASCII letters reach the decoder as the bytes on disk.
    const Result<double> seconds = audio::AudioDuration(QFile::encodeName(path).toStdString());
    if (!seconds) return std::nullopt;
    return seconds.Value();
  };
}

}  // namespace velmarond::app
