#pragma once
// The disc information window: medium, erasable, free, used and total space of the disc in the
// selected recorder. Made once and reused for the whole run.

#include <QDialog>

class QPushButton;

namespace velmarond::app {

class TDiscSpacePanel;
class TDriveEngines;
class TLanguages;

class TFormDiscInfo : public QDialog {
  Q_OBJECT
 public:
  TFormDiscInfo(const TLanguages& languages, TDriveEngines& engines, QWidget* parent = nullptr);
  void ApplyTexts();
  void ShowUnknown();
  // Asks the engine about the disc; without a readable disc every value is "???" and a message says so.
  // Nothing is asked while the engine runs an operation.
  void RefreshDiscInfo();

 private:
  const TLanguages& Languages;
  TDriveEngines& Engines;
  TDiscSpacePanel* Panel = nullptr;
  QPushButton* ButtonRefresh = nullptr;
};

}  // namespace velmarond::app
