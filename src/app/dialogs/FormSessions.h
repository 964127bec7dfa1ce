#pragma once
// The sessions window: the disc's space and its sessions, one of which the user chooses for the next
// data burn to import. Made for each use, modal, freed when closed.

#include <QDialog>
#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmarond::app {

class TDiscSpacePanel;
class TDriveEngines;
class TLanguages;
struct TOperationState;

class TFormSessions : public QDialog {
  Q_OBJECT
 public:
  using TLog = std::function<void(const QString&)>;
  TFormSessions(const TLanguages& languages, TDriveEngines& engines, TOperationState& operation, TLog log,
                QWidget* parent = nullptr);
  void ApplyTexts();
  // Waits for the drive, then shows the disc's space and one row per session.
  void RefreshSessions();
  // The Import button: the selected row's session becomes the one to import; the window stays.
  void ImportSelected();

 private:
  void Choose(const QTreeWidgetItem& item);

  const TLanguages& Languages;
  TDriveEngines& Engines;
  TOperationState& Operation;
  TLog Log;
  TDiscSpacePanel* Panel = nullptr;
  QTreeWidget* ListSessions = nullptr;
  QPushButton* ButtonImport = nullptr;
  QPushButton* ButtonRefresh = nullptr;
};

}  // namespace velmarond::app
