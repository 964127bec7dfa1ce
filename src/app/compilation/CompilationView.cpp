/*
 * A tree view that turns key presses, clicks and header clicks into the signals the window acts
 * on, and keeps its own sort state beside the header's. A click on the name header changes the
 * sort and asks for it through SortRequested. SaveHeaderState writes that sort state and the
 * header layout into one tagged byte array, which RestoreHeaderState reads back after setting the
 * column widths.
 */
#include "app/compilation/CompilationView.h"

#include <QDataStream>
#include <QHeaderView>
#include <QKeyEvent>

namespace velmarond::app {
namespace {

// The date column is wider than the original 120 pixels: "dd/mm/yyyy hh:nn:ss" does not fit it in
// the usual desktop fonts.
constexpr int ColumnWidths[] = {250, 200, 120, 90, 140, 391};
// Written first in the saved state; a state that does not start with it is ignored as a whole.
constexpr quint32 HeaderStateTag = 0x564b5a48;  // "VKZH"

}  // namespace

TCompilationView::TCompilationView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("VirtualStringTreeQueue"));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setUniformRowHeights(true);  // keeps large folders fast to lay out
  setAlternatingRowColors(true);
  header()->setSectionsClickable(true);
  header()->setStretchLastSection(true);
  connect(header(), &QHeaderView::sectionClicked, this, &TCompilationView::HeaderClicked);
}

// Any other column turns sorting off without a signal. On the name column the first click sorts
// ascending and each later click reverses it: ascending, descending, ascending.
void TCompilationView::HeaderClicked(int section) {
  if (section != 0) {
    SortOn = false;
    header()->setSortIndicatorShown(false);
    return;
  }
  if (!SortOn) {
    SortOn = true;
    Direction = TSortOrder::Ascending;
  } else {
    Direction = Direction == TSortOrder::Ascending ? TSortOrder::Descending : TSortOrder::Ascending;
  }
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(0, Direction == TSortOrder::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  emit SortRequested(Direction);
}

QByteArray TCompilationView::SaveHeaderState() const {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream << HeaderStateTag << SortOn << static_cast<qint32>(Direction) << header()->saveState();
  return bytes;
}

void TCompilationView::RestoreHeaderState(const QByteArray& state) {
  // The widths are set before any check, so an empty or unreadable state still gets them; a good
  // state's header state then replaces them.
  for (int column = 0; column < static_cast<int>(std::size(ColumnWidths)); ++column)
    setColumnWidth(column, ColumnWidths[column]);
  if (state.isEmpty()) return;
  QDataStream stream(state);
  quint32 tag = 0;
  qint32 direction = 0;
  QByteArray headerState;
  bool sortOn = false;
  stream >> tag >> sortOn >> direction >> headerState;
  if (tag != HeaderStateTag || stream.status() != QDataStream::Ok) return;
  header()->restoreState(headerState);
  SortOn = sortOn;
  Direction = direction == static_cast<qint32>(TSortOrder::Descending) ? TSortOrder::Descending : TSortOrder::Ascending;
  header()->setSortIndicatorShown(SortOn);
}

void TCompilationView::ScrollToLastVisible() {
  if (model() == nullptr) return;
  // Goes from the last top-level row down through expanded folders to their last child, the lowest
  // row on screen; with an empty model the index is invalid and nothing scrolls.
  QModelIndex last = model()->index(model()->rowCount() - 1, 0);
  while (last.isValid() && isExpanded(last) && model()->rowCount(last) > 0)
    last = model()->index(model()->rowCount(last) - 1, 0, last);
  if (last.isValid()) scrollTo(last);
}

void TCompilationView::keyPressEvent(QKeyEvent* event) {
  // While an editor is open, Delete goes to it so a rename can delete characters.
  if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
    emit DeleteRequested();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TCompilationView::mousePressEvent(QMouseEvent* event) {
  if (!indexAt(event->position().toPoint()).isValid()) {
    clearSelection();
    setCurrentIndex({});
  }
  QTreeView::mousePressEvent(event);
  // Emitted after the base handler, so receivers see the selection as the click left it.
  emit ClickedQuietly();
}

void TCompilationView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (indexAt(event->position().toPoint()).isValid()) {
    // The base handler is skipped on rows, so a double click shows properties instead of expanding
    // a folder.
    emit PropertiesRequested();
    return;
  }
  QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace velmarond::app
