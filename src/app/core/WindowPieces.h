#pragma once
// The pieces of the main window that work on the drives: the burn workflows with their progress window
// and power-off countdown, and the disc information, sessions and preferences windows. They are made
// for one pair of drive engines; the main window makes them again when it is given another platform.
// As a dispatcher they take the commands these pieces answer and hand the rest on.

#include <QObject>
#include <memory>

#include "app/core/ActionDispatcher.h"

namespace velmarond::app {

class TBurnWorkflows;
class TDiscDialogs;
class TFormMasterKVZ;
class TPowerOff;
class TProgressWindowHolder;
class TSettingsDialog;
class TShutdownStarter;

class TWindowPieces : public TActionDispatcher {
 public:
  // `powerOff` is what the countdown asks to switch the computer off (logind in the program).
  TWindowPieces(TFormMasterKVZ& window, std::unique_ptr<TPowerOff> powerOff,
                std::unique_ptr<TActionDispatcher> others);
  ~TWindowPieces() override;

  TProgressWindowHolder& Progress() { return *Holder; }
  TBurnWorkflows& Workflows() { return *Burns; }
  TDiscDialogs& DiscDialogs() { return *Discs; }
  TSettingsDialog& Settings() { return *Preferences; }
  TShutdownStarter& Shutdown() { return *Countdown; }
  void ApplyLanguageTexts();

  bool Dispatch(TAction action, const QString& argument) override;
  bool Available(TAction action) const override;
  bool CompilationHasAudioFiles() const override { return Others->CompilationHasAudioFiles(); }
  bool BurnProgressWindowExists() const override;

 private:
  std::unique_ptr<TProgressWindowHolder> Holder;
  std::unique_ptr<TShutdownStarter> Countdown;
  std::unique_ptr<TBurnWorkflows> Burns;
  std::unique_ptr<TDiscDialogs> Discs;
  std::unique_ptr<TSettingsDialog> Preferences;
  std::unique_ptr<TActionDispatcher> Others;
};

}  // namespace velmarond::app
