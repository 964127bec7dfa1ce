#pragma once
// What the main window calls for the disc information and session import commands. It keeps the
// disc information window (made on first use, reused afterwards) and opens the sessions window.

#include <QPointer>
#include <functional>

class QWidget;

namespace velmarond::app {

class TDriveEngines;
class TFormDiscInfo;
class TFormSessions;
class TLanguages;
struct TOperationState;

struct TDiscDialogsHost {
  const TLanguages& Languages;
  TDriveEngines& Engines;
  TOperationState& Operation;  // receives the chosen session in ImportedSession
  // Writes one line with the time into the message log (the main window's AddLogMessage).
  std::function<void(const QString&)> Log;
  QWidget* Parent = nullptr;   // the main window
};

class TDiscDialogs {
 public:
  explicit TDiscDialogs(TDiscDialogsHost host);
  ~TDiscDialogs();
  TDiscDialogs(const TDiscDialogs&) = delete;
  TDiscDialogs& operator=(const TDiscDialogs&) = delete;

  // Disc information: opens or raises the window and refreshes it (every value "???" while the engine
  // runs an operation).
  void ShowDiscInformation();
  // A medium arrived or left: refreshes the disc information when its window is visible.
  void MediumChanged();
  // Import session: "No sessions found" without a session, else the sessions window, modal. It returns
  // at once; the window closes itself. Nothing happens while the engine runs an operation.
  void ImportSession();
  // After a language switch: the open windows take the new texts.
  void ApplyLanguageTexts();

  TFormDiscInfo* DiscInformationWindow() const { return DiscInfo; }
  TFormSessions* SessionsWindow() const { return Sessions; }

 private:
  TDiscDialogsHost Host;
  QPointer<TFormDiscInfo> DiscInfo;
  QPointer<TFormSessions> Sessions;
};

}  // namespace velmarond::app
