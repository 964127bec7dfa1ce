#pragma once
// The add dialog: a file chooser that takes files and folders in one selection and shows hidden
// files. Add hands the selection over and leaves the dialog open, so a user can pick in several
// folders one after the other; Add and Close does the same and closes it. It opens in the folder and
// at the place the settings remember, and stores them back when it closes.

#include <QFileDialog>
#include <QStringList>
#include <functional>

class QAbstractItemView;
class QPushButton;

namespace velmarond::app {

class TLanguages;
struct TSettingsFields;

class TAddDialog : public QFileDialog {
  Q_OBJECT
 public:
  // Receives the chosen paths in their order, at each Add.
  using TAddPaths = std::function<void(const QStringList&)>;
  TAddDialog(const TLanguages& texts, TSettingsFields& fields, TAddPaths add, QWidget* parent = nullptr);

  // The rows selected in the file list, folders included; when none is, a name typed into the path box.
  QStringList SelectedPaths() const;
  // Add: hands the selection over, the dialog stays open. False when nothing was selected.
  bool AddSelected();
  void SelectAll();
  void DeselectAll();

  QPushButton* AddButton() const { return Add; }
  QPushButton* SelectAllButton() const { return SelectEverything; }
  QPushButton* DeselectAllButton() const { return SelectNothing; }

  // Add and Close (and a double click on a file).
  void accept() override;
  void done(int result) override;

 private:
  QAbstractItemView* FileList() const;

  TSettingsFields& Fields;
  TAddPaths AddPaths;
  QPushButton* Add = nullptr;
  QPushButton* SelectEverything = nullptr;
  QPushButton* SelectNothing = nullptr;
};

// Runs the dialog modally; `add` receives the paths of every Add and of Add and Close.
void RunAddDialog(const TLanguages& texts, TSettingsFields& fields, QWidget* parent, const TAddDialog::TAddPaths& add);

}  // namespace velmarond::app
