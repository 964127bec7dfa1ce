// The main window's recorder panel: the recorder list, the speed list, medium changes, and the disc
// of a virtual recorder.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>

#include "app/compilation/CompilationController.h"
#include "app/core/DriveEngines.h"
#include "app/core/DriveSelection.h"
#include "app/core/WindowPieces.h"
#include "app/workflows/FormShutDown.h"
#include "app/workflows/PowerOff.h"
#include "app/workflows/ProgressWindowHolder.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/SpeedComboBox.h"
#include "app/core/VirtualDiscs.h"
#include "device/ScsiPlatform.h"

namespace velmarond::app {
namespace {

constexpr int TextReady = 0;
constexpr int ProgramSection = 40;
enum ProgramText { VirtualDiscFailed = 7, VirtualDiscInserted = 8, VirtualDiscEjected = 9 };

}  // namespace

void TFormMasterKVZ::UsePlatform(std::unique_ptr<device::ScsiPlatform> platform) {
  // What works on the old engines goes before them.
  if (CompilationPiece) CompilationPiece->SetOthers(std::make_unique<TNoActions>());
  DrivePieces.reset();
  DriveChoice.reset();
  DriveEngines = std::make_unique<TDriveEngines>(std::move(platform));
  DriveChoice = std::make_unique<TDriveSelection>(*DriveEngines, Fields, LanguageTexts,
                                                  [this](const QString& text) { AddLogMessage(text); });
  DrivesInitialized = false;
  MakeDrivePieces();
}

void TFormMasterKVZ::MakeDrivePieces() {
  if (!LogView) return;  // the constructor makes them once the window's widgets exist
  DrivePieces = std::make_unique<TWindowPieces>(
      *this, std::make_unique<TLogindPowerOff>(),
      std::make_unique<TNoActions>());
  CompilationPiece->SetOthers(std::make_unique<TForwardActions>(*DrivePieces));
  RefreshCompilationState(TRefresh::Quiet);
}

TProgressView& TFormMasterKVZ::Progress() { return DrivePieces->Progress(); }

void TFormMasterKVZ::StartShutdownTimer() { DrivePieces->Shutdown().StartShutdownTimer(); }

QComboBox* TFormMasterKVZ::SpeedList() const { return ComboBoxSpeed; }

QString TFormMasterKVZ::SelectedDriveDisplayName() const { return DriveChoice->SelectedDisplayName(); }

void TFormMasterKVZ::InitializeDrives() {
  if (DrivesInitialized) return;
  DrivesInitialized = true;
  DriveChoice->InitializeDataDrives();
  ComboBoxDriveName->clear();
  // A recorder's line is Latin text that starts with its address in digits. Between left-to-right marks
  // it keeps its order in a right-to-left window, where the address would otherwise move to its end.
  const QChar leftToRight(0x200E);
  for (const QString& line : DriveChoice->DeviceLines())
    ComboBoxDriveName->addItem(leftToRight + DriveDisplayName(line) + leftToRight);
  const int shown = DriveChoice->FillRecorderList();
  ApplyDataSettings();
  DriveChoice->InitializeAudioDrive();
  ShowSelectedRecorder(shown);
  RefreshRecorderFacts();
  ResetSpeedList();
}

// Makes the selected recorder the one the caption, the medium monitor and the disc menu follow.
void TFormMasterKVZ::ShowSelectedRecorder(int index) {
  if (index >= 0) ComboBoxDriveName->setCurrentIndex(index);
  SelectedVirtualFolder.clear();
  if (!DriveChoice->HasSelection()) {
    SetSelectedDrive({}, {}, {});
    UpdateVirtualDiscMenu();
    return;
  }
  const std::optional<QChar> letter = DriveChoice->SelectedLetter();
  QString node;
  for (const device::DriveRoot& root : DriveEngines->Platform().ListDrives()) {
    if (!letter || QChar(root.Letter) != *letter) continue;
    node = QString::fromStdString(root.Node);
    if (root.IsVirtual) SelectedVirtualFolder = node;
  }
  SetSelectedDrive(DriveChoice->SelectedDisplayName(), node, letter.value_or(QChar()));
  UpdateVirtualDiscMenu();
}

void TFormMasterKVZ::RecorderChosen(int index) {
  if (DriveInUse()) {
    ComboBoxDriveName->setCurrentIndex(Fields.SelectedDriveIndex);
    return;
  }
  if (!DriveChoice->ChangeRecorder(index)) return;
  ShowSelectedRecorder(Fields.SelectedDriveIndex);
  ResetCaption();
  AddLogMessage(SelectedDriveName + QStringLiteral(" - ") + SelectedDriveLetter + QLatin1Char(':'));
  AddLogMessage(GetText(11, TextReady));
  ApplyDataSettings();
  RefreshRecorderFacts();
  ResetSpeedList();
}

void TFormMasterKVZ::ApplyDataSettings() { DriveChoice->ApplyDataSettings(OperationState); }
void TFormMasterKVZ::ApplyAudioSettings() { DriveChoice->ApplyAudioSettings(); }

void TFormMasterKVZ::ResetSpeedList() {
  SpeedsProbed = false;
  ComboBoxSpeed->clear();
  ComboBoxSpeed->addItem(GetText(20, 5));
  Fields.SpeedFactor = 0;
}

// Probing and the disc queries send commands to the drive: never while an engine writes to it.
bool TFormMasterKVZ::DriveInUse() { return DriveEngines->Data().Busy() || DriveEngines->Audio().Busy(); }

void TFormMasterKVZ::ProbeSpeedList() {
  if (SpeedsProbed || DriveInUse()) return;
  ComboBoxSpeed->clear();
  ComboBoxSpeed->addItem(GetText(11, 74));
  const TSpeedList list = DriveChoice->ProbeSpeeds([] { QApplication::processEvents(); });
  ComboBoxSpeed->clear();
  ComboBoxSpeed->addItems(list.Entries);
  ComboBoxSpeed->setCurrentIndex(list.Selected);
  SpeedsProbed = list.Probed;
}

void TFormMasterKVZ::SpeedChosen(int index) {
  Fields.SpeedFactor = index <= 0 ? 0 : SpeedFactorOfEntry(ComboBoxSpeed->itemText(index));
}

void TFormMasterKVZ::RefreshRecorderFacts() { CompilationPiece->SetRecorderFacts(DriveChoice->RecorderFacts()); }

void TFormMasterKVZ::MediumArrivedOrLeft() {
  ResetSpeedList();
  if (DriveInUse()) return;
  ApplyDataSettings();
  RefreshRecorderFacts();
}

// ---- the disc of a virtual recorder ---------------------------------------------------------------

void TFormMasterKVZ::UpdateVirtualDiscMenu() {
  if (!MenuVirtualDisc) return;
  // A physical drive's disc is changed by hand; only a virtual recorder's can be changed from here.
  MenuVirtualDisc->menuAction()->setEnabled(!SelectedVirtualFolder.isEmpty());
}

void TFormMasterKVZ::ChangeVirtualDisc(int kind) {
  if (SelectedVirtualFolder.isEmpty()) return;
  const Result<void> changed = kind < 0 ? EjectVirtualDisc(SelectedVirtualFolder)
                                        : InsertBlankVirtualDisc(SelectedVirtualFolder, kind);
  if (!changed) {
    AddLogMessage(LanguageTexts.GetLanguageTextWith(
        ProgramSection, VirtualDiscFailed, {QStringLiteral("<#value>=") + LogValue(QString::fromStdString(changed.GetError().Text))}));
    return;
  }
  if (kind < 0)
    AddLogMessage(GetText(ProgramSection, VirtualDiscEjected));
  else
    AddLogMessage(LanguageTexts.GetLanguageTextWith(ProgramSection, VirtualDiscInserted,
                                                    {QStringLiteral("<#value>=") + VirtualDiscKindName(kind)}));
  MediumArrivedOrLeft();
  Dispatch(TAction::MediumChanged, SelectedVirtualFolder);
}

}  // namespace velmarond::app
