#pragma once
// The tree view of the compilation: multi-selection with full rows, in-place renaming of the name
// column, drags of its own entries and drops from other programs, sorting by a click on the name
// header.

#include <QTreeView>

#include "app/compilation/CompilationTree.h"

namespace velmarond::app {

class TCompilationView : public QTreeView {
  Q_OBJECT
 public:
  explicit TCompilationView(QWidget* parent = nullptr);

  bool SortingOn() const { return SortOn; }
  TSortOrder SortDirection() const { return Direction; }
  // The header's order, widths and sort state, as the settings keep them.
  QByteArray SaveHeaderState() const;
  void RestoreHeaderState(const QByteArray& state);
  void ScrollToLastVisible();

 signals:
  void DeleteRequested();
  void PropertiesRequested();
  void SortRequested(velmarond::app::TSortOrder order);
  void ClickedQuietly();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void HeaderClicked(int section);

  bool SortOn = false;
  TSortOrder Direction = TSortOrder::Ascending;
};

}  // namespace velmarond::app
