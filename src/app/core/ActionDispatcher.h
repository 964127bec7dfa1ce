#pragma once
// The one point through which the main window reaches the operations that live in their own pieces
// (compilation, burns, erase, disc information, drop window). Until a piece is built, its commands
// stay disabled; a command line that asks for one anyway is told in the log that it is not available.

#include <QString>
#include <functional>

namespace velmarond::app {

enum class TAction {
  AddToCompilation, RemoveFromCompilation, ImportPlaylist, LoadProject, BurnImage, Erase, DiscInformation,
  DeleteAll, DataBurn, ChooseBurnMode, DropWindow, MediumChanged, AudioBurn, SaveImage, ImportSession, Eject, Load,
  Preferences
};

QString ActionName(TAction action);

class TActionDispatcher {
 public:
  virtual ~TActionDispatcher() = default;
  // `argument` is the path or text the action works on, empty when it takes none. The result is the
  // action's own (for example whether an entry was removed).
  virtual bool Dispatch(TAction action, const QString& argument) = 0;
  virtual bool CompilationHasAudioFiles() const = 0;
  virtual bool BurnProgressWindowExists() const = 0;
  // Whether a piece takes the action: the window keeps the commands of actions nobody takes disabled.
  virtual bool Available(TAction /*action*/) const { return false; }
};

// The end of the chain: every action has a piece that takes it, so what arrives here is taken by nobody.
class TNoActions : public TActionDispatcher {
 public:
  bool Dispatch(TAction, const QString&) override { return false; }
  bool CompilationHasAudioFiles() const override { return false; }
  bool BurnProgressWindowExists() const override { return false; }
};

// Hands every action to a dispatcher that somebody else owns (for a chain link whose owner outlives it).
class TForwardActions : public TActionDispatcher {
 public:
  explicit TForwardActions(TActionDispatcher& target) : Target(target) {}
  bool Dispatch(TAction action, const QString& argument) override { return Target.Dispatch(action, argument); }
  bool CompilationHasAudioFiles() const override { return Target.CompilationHasAudioFiles(); }
  bool BurnProgressWindowExists() const override { return Target.BurnProgressWindowExists(); }
  bool Available(TAction action) const override { return Target.Available(action); }

 private:
  TActionDispatcher& Target;
};

}  // namespace velmarond::app
