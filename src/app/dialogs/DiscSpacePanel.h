#pragma once
// The rows "Medium", "Disc Free Space", "Disc Used Space", "Disc Total Size" (and "Erasable" in the disc
// information window) with their values, shared by the disc information and sessions windows.

#include <QWidget>

#include "app/dialogs/DiscFacts.h"

class QLabel;

namespace velmarond::app {

class TLanguages;

enum class TErasableRow { Hidden, Shown };

class TDiscSpacePanel : public QWidget {
  Q_OBJECT
 public:
  // `section` holds the row captions under the numbers 5 to 8 (and 1 for "Erasable").
  TDiscSpacePanel(int section, TErasableRow erasable, QWidget* parent = nullptr);
  void ApplyTexts(const TLanguages& languages);
  void Show(const TDiscSpace& space);
  void ShowErasable(const QString& text);
  // Every value "???".
  void ShowUnknown();

 private:
  QLabel* AddRow(int number, const char* valueName);

  int Section;
  QList<std::pair<int, QLabel*>> Captions;  // text number, caption label
  QLabel* LabelMedium = nullptr;
  QLabel* LabelErasable = nullptr;
  QLabel* LabelFree = nullptr;
  QLabel* LabelUsed = nullptr;
  QLabel* LabelTotal = nullptr;
};

}  // namespace velmarond::app
