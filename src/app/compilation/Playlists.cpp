#include "app/compilation/Playlists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace velmarond::app {
namespace {

enum class TPlaylistKind { M3u, Asx, Pls };

TPlaylistKind KindOf(const QString& path) {
  const QString upper = path.toUpper();
  if (upper.endsWith(QLatin1String(".ASX"))) return TPlaylistKind::Asx;
  if (upper.endsWith(QLatin1String(".PLS"))) return TPlaylistKind::Pls;
  return TPlaylistKind::M3u;
}

// Empty when the entry names no file: a file URL without a path (which would name the playlist's own
// folder) or a name with a NUL, which the system would cut short to another file's name.
QString FullPath(const QDir& base, QString entry) {
  // Players on Linux also write file URLs.
  if (entry.startsWith(QLatin1String("file:"))) entry = QUrl(entry).toLocalFile();
  if (entry.isEmpty() || entry.contains(QChar(u'\0'))) return {};
  // Joined by hand: QDir takes a name that starts with ':' for one of the program's own resources.
  return QDir::cleanPath(entry.startsWith(QLatin1Char('/')) ? entry : base.absolutePath() + QLatin1Char('/') + entry);
}

void Append(QStringList& paths, const QString& path) {
  if (!path.isEmpty()) paths.append(path);
}

QString XmlUnescape(QString text) {
  text.replace(QLatin1String("&lt;"), QLatin1String("<"));
  text.replace(QLatin1String("&gt;"), QLatin1String(">"));
  text.replace(QLatin1String("&quot;"), QLatin1String("\""));
  text.replace(QLatin1String("&apos;"), QLatin1String("'"));
  text.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return text;
}

// The reference of an ASX line: after `<REF href=` and its quote, up to the closing double quote,
// or the single quote when there is no double quote.
QString AsxReference(const QString& line) {
  const qsizetype start = line.indexOf(QLatin1String("<REF href="));
  if (start < 0) return {};
  const QString rest = line.mid(start + 11);
  qsizetype end = rest.indexOf(QLatin1Char('"'));
  if (end < 0) end = rest.indexOf(QLatin1Char('\''));
  if (end < 0) return {};
  return XmlUnescape(rest.left(end));
}

}  // namespace

bool IsPlaylistList(const QStringList& names) {
  if (names.isEmpty()) return false;
  for (const QString& name : names) {
    const QString upper = name.trimmed().toUpper();
    if (!upper.endsWith(QLatin1String(".M3U")) && !upper.endsWith(QLatin1String(".ASX")) &&
        !upper.endsWith(QLatin1String(".PLS")))
      return false;
  }
  return true;
}

QStringList ReadPlaylist(const QString& path) {
  QFile file(path);
  if (path.size() <= 2 || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  const QDir base = QFileInfo(path).absoluteDir();
  const TPlaylistKind kind = KindOf(path);
  QStringList paths;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    switch (kind) {
      case TPlaylistKind::M3u:
        if (line.size() < 2 || line.startsWith(QLatin1Char('#'))) continue;
        Append(paths, FullPath(base, line));
        break;
      case TPlaylistKind::Asx:
        if (const QString reference = AsxReference(raw); !reference.isEmpty()) Append(paths, FullPath(base, reference));
        break;
      case TPlaylistKind::Pls:
        // FileN=path
        if (line.startsWith(QLatin1String("File"), Qt::CaseInsensitive) && line.contains(QLatin1Char('='))) {
          const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
          if (!value.isEmpty()) Append(paths, FullPath(base, value));
        }
        break;
    }
  }
  return paths;
}

QStringList DropOrder(const QStringList& names) {
  if (names.size() < 2) return names;
  QStringList ordered = names.mid(1);
  ordered.append(names.first());
  return ordered;
}

}  // namespace velmarond::app
