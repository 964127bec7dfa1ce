/*
 * Turns the program's start-up arguments and forwarded command lines into calls on the command
 * target. `ForwardedCommandLine` packs existing paths into a list file under the verb "A".
 * `ProcessCommandLine` prefers the program's own arguments on its first call. Otherwise it splits
 * the text into a verb and an optional list file. `ProcessListFile` reads that file, removes,
 * burns or adds its lines, and deletes it before `RunVerb` acts on the verb.
 */
#include "app/core/CommandLine.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace velmarond::app {
namespace {

QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  // The file is read as UTF-8, the encoding `ForwardedCommandLine` writes. A trailing '\r' is
  // dropped from each line, so LF and CRLF lists read alike; a file that cannot be opened gives no
  // lines.
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  // A final newline leaves one empty string after the split; only that one is removed.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

bool IsPlaylist(const QString& line) {
  const QString upper = line.trimmed().toUpper();
  // Upper-casing makes the test ignore case, and trimming lets "mix.m3u " count; ".m3u8" does not
  // end with ".M3U" and so is not a playlist.
  return upper.endsWith(QLatin1String(".ASX")) || upper.endsWith(QLatin1String(".M3U"));
}

bool AllPlaylists(const QStringList& lines) {
  for (const QString& line : lines)
    if (!IsPlaylist(line)) return false;
  return true;
}

QString UpperExtension(const QString& path) {
  const QString suffix = QFileInfo(path.trimmed()).suffix();
  // "project.kvz" gives ".KVZ"; a name with no suffix gives an empty string, never a lone ".".
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper();
}

}  // namespace

QString JoinArguments(const QStringList& arguments) { return arguments.join(QLatin1Char(' ')).trimmed(); }

QString ForwardedCommandLine(const QStringList& arguments, const QString& listFolder) {
  if (arguments.isEmpty()) return {};
  QStringList paths;
  for (const QString& argument : arguments) {
    const QFileInfo info(argument);
    // A single argument that is not an existing path, such as a verb, makes the whole line go
    // joined and unchanged.
    if (!info.exists()) return JoinArguments(arguments);
    paths.append(info.absoluteFilePath());
  }
  // The list's first line is added last: put the last argument there.
  paths.prepend(paths.takeLast());
  // The folder is created first so that the temporary file can be opened inside it.
  QDir().mkpath(listFolder);
  QTemporaryFile list(QDir(listFolder).filePath(QStringLiteral("forwarded-XXXXXX.lst")));
  // The file must outlive this object; the receiving instance deletes it in `ProcessListFile`.
  list.setAutoRemove(false);
  if (!list.open() || list.write((paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 || !list.flush())
    return JoinArguments(arguments);
  // `ProcessCommandLine` splits only at the first blank, so a list path that contains blanks
  // reaches it whole.
  return QStringLiteral("A ") + list.fileName();
}

bool TCommandLineProcessor::ProcessCommandLine(const QString& commandLine) {
  // While a burn progress window exists, every command line is ignored, and the result reports
  // that no burn was started.
  if (Target.BurnProgressWindowExists()) return true;
  const QString text = commandLine.trimmed();
  if (text.isEmpty()) return true;
  // `Taken` is set by any non-blank line, so the program's own arguments are tried only on the
  // first one.
  const bool firstCall = !Taken;
  Taken = true;
  if (firstCall && !ProcessArguments.isEmpty() && TakeArgumentsAsEntries()) return true;

  // "A /tmp/x y.lst" gives the verb "A" and the list file "/tmp/x y.lst"; "fly" gives the verb
  // "FLY" and no list file.
  const qsizetype blank = text.indexOf(QLatin1Char(' '), 1);
  const QString verb = (blank > 0 ? text.left(blank) : text).trimmed().toUpper();
  const QString listFile = blank > 0 ? text.mid(blank + 1).trimmed() : QString();
  if (!listFile.isEmpty()) {
    if (!ProcessListFile(verb, listFile)) return true;  // an image burn took over
    // The compilation is refreshed in full after the list has changed it, before the verb runs.
    Target.RefreshCompilationState(TRefresh::Full);
  }
  return RunVerb(verb);
}

bool TCommandLineProcessor::TakeArgumentsAsEntries() {
  for (const QString& argument : ProcessArguments)
    if (!QFileInfo::exists(argument)) return false;
  // A single ".KVZ" argument opens as a project; among several arguments, a project file is added
  // like any other path.
  if (ProcessArguments.size() == 1 && UpperExtension(ProcessArguments.first()) == QLatin1String(".KVZ")) {
    Target.LoadProject(ProcessArguments.first());
    return true;
  }
  Target.BeginAdding();
  for (const QString& argument : ProcessArguments) Target.AddToCompilationRoot(argument);
  Target.ScrollToLastVisibleNode();
  Target.EndAdding();
  return true;
}

// False when the list started an image burn, which ends the processing.
bool TCommandLineProcessor::ProcessListFile(const QString& verb, const QString& listFile) {
  // When no list file exists, nothing is read or deleted, and the verb still runs.
  if (!QFileInfo(listFile).isFile()) return true;
  Target.ShowWaitCursor();
  const QStringList lines = ReadLines(listFile);
  bool continueProcessing = true;
  if (!lines.isEmpty()) {
    // With "RB", the removal comes first, and `RunVerb` then starts the burn.
    if (verb == QLatin1String("R") || verb == QLatin1String("RB")) {
      for (const QString& line : lines) Target.RemovePathFromCompilation(line);
    } else if (verb == QLatin1String("BISO")) {
      const QString image = lines.first().trimmed();
      // Only a list of exactly one existing ".ISO" file starts an image burn; any other "BISO"
      // list adds nothing, and `RunVerb` does nothing for "BISO".
      if (lines.size() == 1 && QFileInfo(image).isFile() && UpperExtension(image) == QLatin1String(".ISO")) {
        // The cursor is restored here because the check below skips the restore once processing
        // stops.
        Target.RestoreCursor();
        Target.StartBurnImage(image);
        continueProcessing = false;
      }
    } else {
      // Every other verb, such as "A", "AB" or "B", adds the lines.
      AddListLines(lines);
    }
  }
  if (continueProcessing) Target.RestoreCursor();
  // The list file is deleted in every case that reaches this point, the image burn included.
  QFile::remove(listFile);
  return continueProcessing;
}

void TCommandLineProcessor::AddListLines(const QStringList& lines) {
  // A project opened from the file manager while the program runs comes as a list of one.
  if (lines.size() == 1 && UpperExtension(lines.first()) == QLatin1String(".KVZ") && QFileInfo(lines.first().trimmed()).isFile()) {
    Target.LoadProject(lines.first().trimmed());
    return;
  }
  Target.BeginAdding();
  // Every line must be a playlist; in a mixed list, each line, playlists included, is added as an
  // entry.
  if (AllPlaylists(lines)) {
    for (const QString& line : lines) Target.ImportPlaylist(line.trimmed());
  } else {
    // The first line comes last: the file manager puts the item that was clicked first.
    for (qsizetype i = 1; i < lines.size(); ++i) Target.AddToCompilationRoot(lines[i]);
    Target.AddToCompilationRoot(lines.first());
  }
  Target.ScrollToLastVisibleNode();
  Target.EndAdding();
}

bool TCommandLineProcessor::RunVerb(const QString& verb) {
  if (verb == QLatin1String("R")) {
    Target.RestoreAndRaise();
    Target.ShowMainWindow();
  } else if (verb == QLatin1String("E")) {
    Target.ShowMainWindow();
    Target.StartErase();
  } else if (verb == QLatin1String("I")) {
    Target.ShowMainWindow();
    Target.ShowDiscInformation();
  } else if (verb == QLatin1String("C")) {
    Target.ShowMainWindow();
    Target.DeleteAll();
  } else if (verb == QLatin1String("B") || verb == QLatin1String("AB") || verb == QLatin1String("RB")) {
    // The quiet refresh comes first so that `HasAudioFiles` sees the compilation as the list left
    // it.
    Target.RefreshCompilationState(TRefresh::Quiet);
    if (Target.HasAudioFiles())
      Target.ChooseBurnMode();
    else
      Target.StartDataBurn();
    // False tells the caller that a burn, or the choice of burn mode, has started.
    return false;
  } else if (verb == QLatin1String("FLY")) {
    Target.ShowDropWindow();
  }
  // Verbs with no case here, such as "A" or "BISO", need nothing beyond their list file.
  return true;
}

}  // namespace velmarond::app
