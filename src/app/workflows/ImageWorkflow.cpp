// Burning an ISO image file onto the disc, from block 0. Its end is the data burn's follow-up.

#include <QCoreApplication>
#include <QFileInfo>

#include "app/core/DriveEngines.h"
#include "app/core/Settings.h"
#include "app/workflows/BurnWorkflows.h"
#include "app/workflows/WorkflowTexts.h"

namespace velmarond::app {

void TBurnWorkflows::StartImageBurn(const QString& givenPath) {
  if (RefuseWhileBusy() || !EnsureDiscPresent()) return;
  QString path = givenPath;
  if (path.isEmpty()) {
    path = ChooseIsoFile(TIsoDialog::Open, Text(1, 5));
    if (path.isEmpty()) return;
  }
  if (!QFileInfo(path).isFile()) return;
  if (!Confirm(Host.Settings().ConfirmBurnImage, 20, 21, {QStringLiteral("<#file>=") + path})) return;

  TOperationState& state = Host.Operation();
  state.ImageBurnMode = true;
  state.ImageFilePath = path;
  Host.Progress().ShowProgressWindow(TProgressMode::ImageBurn);
  Log(63, {QStringLiteral("<#file>=") + LogValue(path)});
  QCoreApplication::processEvents();
  if (!DiscReady()) LoadMedium(TWithLog::No);
  QCoreApplication::processEvents();
  Host.ApplyDataSettings();

  image::VOVIRavadeZer& engine = Host.Engines().Data();
  if (engine.BurnImageFile(path.toStdString())) {
    SetRunning(TRunning::ImageBurn);
    QCoreApplication::processEvents();
    Host.Progress().SetProgressMaximum(engine.ImageSectors());
    Log(87, {QStringLiteral("<#size>=") + SectorsAsMBytes(engine.ImageSectors())});
    Log(95, {QStringLiteral("<#device>=") + LogValue(Host.SelectedDriveDisplayName())});
    Log(93, {QStringLiteral("<#medium>=") + MediumText(), QStringLiteral("<#speed>=") + SpeedText()});
    return;
  }
  QCoreApplication::processEvents();
  Log(94);
  const QString error = QString::fromStdString(engine.LastErrorText()).trimmed();
  if (!error.isEmpty()) Log(42, {QStringLiteral("<#error>=") + LogValue(error)});
  // The run ends here, whether or not the engine also reports the refusal as a failed write: a later
  // burn must not be taken for an image burn.
  state.ImageBurnMode = false;
  EndWithMainWindow();
}

}  // namespace velmarond::app
