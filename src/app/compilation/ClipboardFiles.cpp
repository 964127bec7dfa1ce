/*
 * Turns file lists handed over by other programs into local paths, reading the standard URL list
 * first and the GNOME file-manager clipboard format only when no URL is there; HoldsFileList is
 * just a non-empty test on that result.
 */
#include "app/compilation/ClipboardFiles.h"

#include <QMimeData>
#include <QUrl>

namespace velmarond::app {
namespace {

constexpr auto GnomeCopiedFiles = "x-special/gnome-copied-files";

}  // namespace

QStringList LocalFilesOf(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr) return paths;
  QList<QUrl> urls = data->urls();
  if (urls.isEmpty() && data->hasFormat(QLatin1String(GnomeCopiedFiles))) {
    const QStringList lines = QString::fromUtf8(data->data(QLatin1String(GnomeCopiedFiles))).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)  // the first line is the operation
      if (const QString line = lines[i].trimmed(); !line.isEmpty()) urls.append(QUrl(line));
  }
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  return paths;
}

bool HoldsFileList(const QMimeData* data) { return !LocalFilesOf(data).isEmpty(); }

}  // namespace velmarond::app
