#pragma once
// The small always-on-top window that takes drops while the main window is hidden. It shows the
// compilation's numbers of files and folders, total size and audio duration; it is moved by dragging
// it with the left button and closed by its close button.

#include <QWidget>

class QLabel;
class QToolButton;

namespace velmarond::app {

class TLanguages;
struct TCompilationTotals;

class TFormDrop : public QWidget {
  Q_OBJECT
 public:
  TFormDrop(const TLanguages& texts, QWidget* parent = nullptr);
  void ShowTotals(const TCompilationTotals& totals);
  void ApplyTexts();
  // The saved position, moved onto a screen when it lies off every screen or over an edge.
  void Place(QPoint saved, int alpha);

 signals:
  void FilesDropped(const QStringList& paths);
  void Closed(QPoint position);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  const TLanguages& Texts;
  QLabel* Files = nullptr;
  QLabel* Folders = nullptr;
  QLabel* Size = nullptr;
  QLabel* Duration = nullptr;
  QLabel* DropHere = nullptr;
  QToolButton* CloseButton = nullptr;
  QPoint DragOffset;
};

// Where the drop window goes: the saved point when the window fits on `screen` (12 pixels kept from
// the right and bottom edges), else moved inside; centred when it lies on no screen at all.
QPoint PlaceDropWindow(QPoint saved, QSize size, const QRect& screen, bool onSomeScreen);

}  // namespace velmarond::app
