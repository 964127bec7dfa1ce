// Burning the compilation as a data disc, or saving it as an ISO image file, and the follow-up of
// the data engine's write-done event shared with the image burn.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/compilation/CompilationController.h"
#include "app/compilation/SizeTexts.h"
#include "app/core/DriveEngines.h"
#include "app/core/Settings.h"
#include "app/workflows/BurnWorkflows.h"
#include "app/workflows/WorkflowTexts.h"

namespace velmarond::app {
namespace {

// The wait cursor for as long as the hand-over and the layout take.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { Restore(); }
  void Restore() {
    if (Active) QApplication::restoreOverrideCursor();
    Active = false;
  }

 private:
  bool Active = true;
};

QString Error(const QString& text) { return QStringLiteral("<#error>=") + LogValue(text); }

void CollectSources(const TQueueNode* node, QStringList& out) {
  for (int row = 0; row < node->ChildCount(); ++row) {
    const TQueueNode* child = node->Child(row);
    if (child->Data.IsFolder)
      CollectSources(child, out);
    else if (!child->Data.SourcePath.isEmpty())
      out.append(child->Data.SourcePath);
  }
}

}  // namespace

bool TBurnWorkflows::SaveTargetIsASource(const QString& target) const {
  const QFileInfo targetInfo(target);
  if (!targetInfo.exists()) return false;
  const QString canonical = targetInfo.canonicalFilePath();
  QStringList sources;
  CollectSources(Host.Compilation().Tree().Root(), sources);
  for (const QString& source : sources)
    if (QFileInfo(source).canonicalFilePath() == canonical) return true;
  return false;
}

void TBurnWorkflows::StartDataBurn(TDataTarget target) {
  if (RefuseWhileBusy()) return;
  const bool iso = target == TDataTarget::IsoFile;
  TOperationState& state = Host.Operation();
  TSettingsFields& settings = Host.Settings();
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  TCompilationController& compilation = Host.Compilation();

  Host.ApplyDataSettings();
  compilation.CloseDropWindow();
  // Set once the run is past its questions: a cancelled save must not make the next image burn
  // look like an image build to the follow-up.
  state.SaveIsoMode = false;
  if (!iso && !EnsureDiscPresent()) return;
  if (compilation.Tree().IsEmpty()) {
    Host.ShowAndRaiseMainWindow();
    Log(5);
    Host.Progress().ResetTrayIcon();
    return;
  }
  const TCompilationTotals totals = compilation.Tree().Totals();
  const QString nodeCount = QStringLiteral("<#filesdirectories>=%1").arg(totals.NodeCount);
  if (!iso) {
    if (!Confirm(settings.ConfirmBurnData, 4, 5, SizePlaceholders(totals.TotalSize) << nodeCount)) {
      Host.Progress().ResetTrayIcon();
      return;
    }
    if (!DiscReady()) LoadMedium(TWithLog::No);
    if (engine.FreeSectors() != 0 && engine.SessionCount() != 0 && state.ImportedSession == 0 &&
        !Confirm(settings.ConfirmImportSessions, 22, 23)) {
      Host.Progress().ResetTrayIcon();
      return;
    }
    if (engine.FinalizeDisc && !Confirm(settings.ConfirmCloseDisc, 18, 19)) {
      Host.Progress().ResetTrayIcon();
      return;
    }
  }
  if (iso) {
    QString path = ChooseIsoFile(TIsoDialog::Save, Text(1, 6)).trimmed();
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".iso");
    path = QFileInfo(path).absoluteFilePath();
    // Replacing a source by the image would destroy it before the image has even been read from it.
    if (SaveTargetIsASource(path)) {
      const QString message = Text(OwnTextSection, OwnTextIsoTargetIsSource, {QStringLiteral("<#filename>=") + path});
      Host.AddLogMessage(Text(OwnTextSection, OwnTextIsoTargetIsSource, {QStringLiteral("<#filename>=") + LogValue(path)}));
      ShowMessage(message);
      return;
    }
    // The image grows in a file of its own beside the target; the target is replaced only by a
    // complete image, so a failed or aborted build leaves an existing file as it was.
    QTemporaryFile reserve(QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral(".%1.XXXXXX.part").arg(QFileInfo(path).fileName())));
    reserve.setAutoRemove(false);
    if (!reserve.open()) {
      Log(89, {Error(reserve.errorString())});
      Status(19);
      return;
    }
    IsoTemporaryPath = reserve.fileName();
    IsoTargetPath = path;
    state.ImageFilePath = path;
  }

  state.SaveIsoMode = iso;
  engine.ClearAll();
  Host.Progress().ShowProgressWindow(iso ? TProgressMode::ImageBuild : TProgressMode::DataBurn);
  if (iso) Log(64, {QStringLiteral("<#file>=") + LogValue(IsoTargetPath)});
  Log(6, {nodeCount});
  TWaitCursor cursor;
  if (!HandOverAndPrepare(target)) return;
  cursor.Restore();

  if (iso) {
    Host.Progress().SetProgressMaximum(engine.ImageSectors());
    Log(86, {QStringLiteral("<#size>=") + SectorsAsMBytes(engine.ImageSectors())});
    Log(8);
    if (!engine.SaveImageFile(QFile::encodeName(IsoTemporaryPath).toStdString())) {
      Log(89, {Error(QString::fromStdString(engine.LastErrorText()))});
      Status(19);
      FinishIsoFile(true);
      state.SaveIsoMode = false;
      EndWithMainWindow();
      return;
    }
    SetRunning(TRunning::IsoBuild);
    return;
  }
  QCoreApplication::processEvents();
  Log(8);
  Host.Progress().SetProgressMaximum(engine.ImageSectors());
  Log(9, {QStringLiteral("<#size>=") + SectorsAsMBytes(engine.ImageSectors())});
  Log(10, {QStringLiteral("<#device>=") + LogValue(Host.SelectedDriveDisplayName())});
  Log(26, {QStringLiteral("<#medium>=") + MediumText(), QStringLiteral("<#speed>=") + SpeedText()});
  if (engine.BurnCompilation()) {
    SetRunning(TRunning::DataBurn);
    return;
  }
  QCoreApplication::processEvents();
  Log(45);
  const QString error = QString::fromStdString(engine.LastErrorText()).trimmed();
  if (!error.isEmpty()) Log(42, {Error(error)});
  EndWithMainWindow();
}

// The compilation into the engine, the session import, the layout and the room on the disc. False
// ends the run; every path that ends it closes the progress window.
bool TBurnWorkflows::HandOverAndPrepare(TDataTarget target) {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  TOperationState& state = Host.Operation();
  auto stop = [&](const QString& error) {
    if (!error.isEmpty()) Log(42, {Error(error)});
    if (target == TDataTarget::IsoFile) FinishIsoFile(true);
    state.SaveIsoMode = false;
    EndWithMainWindow();
    return false;
  };
  // A source that cannot be opened now would stop the burn halfway: it stays off the disc, the log
  // names it, and the rest goes on.
  engine.OnAddFile = [this](const std::string* path, image::TFindData&, bool& skip) {
    if (path == nullptr) return;  // a folder, or an entry of an imported session
    if (const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
      ::close(fd);
      return;
    }
    skip = true;
    Log(19, {QStringLiteral("<#filename>=") + LogValue(QFile::decodeName(QByteArray::fromStdString(*path)))});
  };
  auto counts = Host.Compilation().HandOverToEngine(engine);
  engine.OnAddFile = nullptr;
  if (!counts) return stop(QString::fromStdString(counts.GetError().Text));
  HandedFiles = counts->Files;
  HandedFolders = counts->Folders;
  QCoreApplication::processEvents();
  if (counts->Files + counts->Folders == 0) {
    Log(5);
    return stop({});
  }
  engine.SetVolumeID(Host.Compilation().ExpandVolumeName(TVolumeKind::Data).toStdString());
  Log(7);
  if (target == TDataTarget::Disc && state.ImportedSession > 0) {
    auto imported = engine.ImportSession(static_cast<std::uint32_t>(state.ImportedSession), u"\\");
    if (!imported) return stop(QString::fromStdString(imported.GetError().Text));
  }
  if (auto prepared = engine.PrepareImage(); !prepared) return stop(QString::fromStdString(prepared.GetError().Text));
  if (target == TDataTarget::Disc && !CheckSpace()) return false;
  return true;
}

bool TBurnWorkflows::CheckSpace() {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  const std::uint32_t free = engine.FreeSectors();
  const std::uint32_t needed = engine.ImageSectors();
  if (free >= needed) return true;
  QString message;
  Log(23);
  if (engine.IsDiscErasable()) Log(52);
  message += Text(11, 23) + QLatin1Char('\r');
  const QString files = Text(11, 24, {QStringLiteral("<#size>=") + SectorsAsMBytes(needed)});
  Host.AddLogMessage(files);
  message += files + QLatin1Char('\r');
  const QString room = Text(11, 25, {QStringLiteral("<#size>=") + SectorsAsMBytes(free)});
  Host.AddLogMessage(room);
  message += room + Text(11, 75);
  if (AskYesNo(message)) {
    Log(76);
    return true;
  }
  Host.Progress().CloseProgressWindow();
  Host.ShowAndRaiseMainWindow();
  EjectMedium(TWithLog::No);
  return false;
}

void TBurnWorkflows::WriteDone(bool failed) {
  // A start that was refused has been reported and ended already.
  if (Running != TRunning::DataBurn && Running != TRunning::IsoBuild && Running != TRunning::ImageBurn) return;
  LastWriteFailed = failed;
  Host.Operation().WriteErrorText = failed ? QString::fromStdString(Host.Engines().Data().LastErrorText()) : QString();
  Host.Operation().ImportedSession = 0;
  TimerWriteDone.start();
}

// The temporary image becomes the target after a complete build; otherwise it goes.
void TBurnWorkflows::FinishIsoFile(bool failed) {
  if (IsoTemporaryPath.isEmpty()) return;
  const QString temporary = std::exchange(IsoTemporaryPath, {});
  if (failed) {
    QFile::remove(temporary);
    return;
  }
  // rename(2) replaces an existing target in one step.
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(IsoTargetPath).constData()) != 0) {
    Host.Operation().WriteErrorText = QString::fromLocal8Bit(std::strerror(errno));
    LastWriteFailed = true;
    QFile::remove(temporary);
  }
}

void TBurnWorkflows::TimerWriteDoneTimer() {
  TOperationState& state = Host.Operation();
  TSettingsFields& settings = Host.Settings();
  TProgressView::TFollowUps followUps;
  if (Host.Progress().ProgressWindowExists()) followUps = Host.Progress().FollowUps();
  if (state.SaveIsoMode) FinishIsoFile(LastWriteFailed);
  const bool image = state.ImageBurnMode, iso = state.SaveIsoMode;
  state.ImageBurnMode = state.SaveIsoMode = false;

  if (LastWriteFailed) {
    EndWithMainWindow();
    const QStringList error = {Error(state.WriteErrorText)};
    Log(image ? 91 : iso ? 89 : 17, error);
    Status(image ? 22 : iso ? 19 : 6);
    SetRunning(TRunning::Nothing);
    return;
  }
  ++settings.DataVolumeIncrement;
  ++settings.DataBurnCount;
  Host.SaveSettingsInBackground();
  Log(image ? 92 : iso ? 90 : 18);
  Status(image ? 21 : iso ? 18 : 5);
  if (!followUps.Verify || image || iso) {
    EndWithMainWindow();
    SetRunning(TRunning::Nothing);
    FollowUpEnd(followUps, !iso);
    return;
  }
  StartVerification();
}

}  // namespace velmarond::app
