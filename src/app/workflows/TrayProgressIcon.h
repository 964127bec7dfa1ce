#pragma once
// The tray icon during an operation: every tick it alternates between the program's icon and a small
// icon with the progress percentage in the operation's colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QSystemTrayIcon;

namespace velmarond::app {

// 16 x 16, white, the percentage (at most 99) in `colour`; light colours get a dark rim so they
// stay readable on the white ground.
QPixmap PercentPixmap(int percent, const QColor& colour);

class TTrayProgressIcon {
 public:
  // `tray` is null where the desktop has no tray; the icon is then only kept, never shown.
  TTrayProgressIcon(QSystemTrayIcon* tray, QIcon programIcon);

  void Alternate(int percent, const QColor& colour);
  void Reset();

 private:
  void Show(const QIcon& icon);

  QSystemTrayIcon* Tray;
  QIcon ProgramIcon;
  bool PercentShown = false;
};

}  // namespace velmarond::app
