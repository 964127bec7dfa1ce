/*
 * Builds and owns the drive-related pieces of the main window and routes commands among them. The
 * constructor wires each piece to the window through callbacks. It creates the progress holder
 * first because the workflow dispatcher's progress-window check reads it. Dispatch and Available
 * handle the disc commands, disc dialogs and preferences here. Every other action goes to the
 * workflow dispatcher, which falls back to the dispatcher passed in from outside. Busy and disc
 * changes from the burn workflows are reported back to the window.
 */
#include "app/core/WindowPieces.h"

#include "app/core/DriveSelection.h"
#include "app/core/FormMasterKVZ.h"
#include "app/dialogs/DiscDialogs.h"
#include "app/dialogs/FormDiscInfo.h"
#include "app/dialogs/FormSessions.h"
#include "app/dialogs/FormSettings.h"
#include "app/workflows/BurnWorkflows.h"
#include "app/workflows/FormShutDown.h"
#include "app/workflows/PowerOff.h"
#include "app/workflows/ProgressWindowHolder.h"
#include "app/workflows/WorkflowActions.h"

namespace velmarond::app {

TWindowPieces::TWindowPieces(TFormMasterKVZ& window, std::unique_ptr<TPowerOff> powerOff,
                             std::unique_ptr<TActionDispatcher> others) {
  // Status text and log lines reach the window through lambdas that hold a reference to it, so the
  // window must outlive the holder.
  Holder = std::make_unique<TProgressWindowHolder>(TProgressWindowLinks{
      window.Engines(), window.Settings(), window.Languages(), window.Operation(), window,
      [&window](const QString& text) { window.SetStatusText(text); },
      [&window](const QString& text) { window.AddLogMessage(text); }, window.SystemTrayIcon()});
  Countdown = std::make_unique<TShutdownStarter>(window, window.Languages(), std::move(powerOff));
  Burns = std::make_unique<TBurnWorkflows>(window);
  // The burns a command line asks for (data, image, erase, the burn-mode chooser) go through the
  // workflows' own dispatcher.
  Others = std::make_unique<TWorkflowActions>(*Burns, [this] { return Holder->ProgressWindowExists(); }, std::move(others));
  Discs = std::make_unique<TDiscDialogs>(TDiscDialogsHost{window.Languages(), window.Engines(), window.Operation(),
                                                          [&window](const QString& text) { window.AddLogMessage(text); },
                                                          &window});
  Preferences = std::make_unique<TSettingsDialog>(
      TSettingsHost{window.Settings(), window.Languages(),
                    [&window](const QString& name) { window.LoadLanguage(name, TSaveLanguage::No); },
                    [&window] { window.SaveSettingsNow(); },
                    [&window] {
                      return TRecorderLabel{window.SelectedDriveDisplayName(),
                                            window.Drives().SelectedLetter().value_or(QChar())};
                    }},
      &window);
  // Each change of the busy state re-evaluates which disc commands are enabled, following the
  // Burns->IsBusy() rule in Available.
  QObject::connect(Burns.get(), &TBurnWorkflows::BusyChanged, &window, [&window](bool) { window.RefreshDiscCommands(); });
  QObject::connect(Burns.get(), &TBurnWorkflows::DiscChanged, &window, [&window] { window.MediumArrivedOrLeft(); });
}

TWindowPieces::~TWindowPieces() {
  // The workflows hold the engines' done events and may still show the progress window: they go first.
  Others.reset();
  Burns.reset();
  // The progress holder is the last of the three reset by hand; after the body, the remaining
  // members are destroyed in reverse declaration order: preferences, disc dialogs, countdown.
  Holder.reset();
}

void TWindowPieces::ApplyLanguageTexts() {
  Discs->ApplyLanguageTexts();
  Preferences->ApplyLanguageTexts();
}

bool TWindowPieces::BurnProgressWindowExists() const { return Holder->ProgressWindowExists(); }

bool TWindowPieces::Available(TAction action) const {
  switch (action) {
    case TAction::DataBurn:
    case TAction::AudioBurn:
    case TAction::BurnImage:
    case TAction::SaveImage:
    case TAction::Erase:
    case TAction::Eject:
    case TAction::Load:
    case TAction::ImportSession:
    case TAction::DiscInformation:
      // One operation at a time: the disc commands wait for the running one's follow-up to end.
      return !Burns->IsBusy();
    case TAction::Preferences: return true;
    // Every other action is judged by the workflow dispatcher and, beyond it, by the dispatcher
    // passed to the constructor.
    default: return Others->Available(action);
  }
}

bool TWindowPieces::Dispatch(TAction action, const QString& argument) {
  switch (action) {
    // Saving an image is a data burn whose target is an ISO file. The plain data burn, image burn
    // and erase are not handled here; they reach the workflow dispatcher through the default
    // branch.
    case TAction::SaveImage: Burns->StartDataBurn(TDataTarget::IsoFile); return true;
    case TAction::AudioBurn: Burns->StartAudioBurn(); return true;
    case TAction::Eject: Burns->Eject(); return true;
    case TAction::Load: Burns->Load(); return true;
    case TAction::DiscInformation: Discs->ShowDiscInformation(); return true;
    case TAction::ImportSession: Discs->ImportSession(); return true;
    case TAction::Preferences: {
      // The argument picks the settings page: "3" opens page 3, while an empty or non-numeric
      // value gives 0 and "9" is out of range, so both open General.
      const int page = argument.toInt();
      Preferences->ShowSettings(page >= 1 && page <= 7 ? static_cast<TSettingsPage>(page) : TSettingsPage::General);
      return true;
    }
    case TAction::MediumChanged:
      // The disc information window refreshes first. The action is still forwarded so the other
      // dispatchers see the change, and their answer is returned.
      Discs->MediumChanged();
      return Others->Dispatch(action, argument);
    default: return Others->Dispatch(action, argument);
  }
}

}  // namespace velmarond::app
