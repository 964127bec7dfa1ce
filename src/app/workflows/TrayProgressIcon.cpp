/*
 * Draws the percentage icon and flips the tray between it and the program icon. PercentShown
 * records which one the last call showed, and Reset goes back to the program icon, so the next
 * Alternate shows the percentage first.
 */
#include "app/workflows/TrayProgressIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <algorithm>

namespace velmarond::app {

QPixmap PercentPixmap(int percent, const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  font.setBold(true);
  // Only two digits fit the 16-pixel square: 100 and above show as 99, negatives as 0.
  const QString text = QString::number(std::clamp(percent, 0, 99));
  QPainterPath path;
  path.addText(0, 0, font, text);
  const QRectF box = path.boundingRect();
  // Centres by the drawn outline rather than by font metrics: the box's left and top offsets are
  // cancelled, then half the spare width and height are added.
  path.translate((16 - box.width()) / 2 - box.left(), (16 - box.height()) / 2 - box.top());
  // Yellow or white figures would vanish on white.
  if (colour.lightness() > 160) painter.strokePath(path, QPen(Qt::darkGray, 1.5));
  painter.fillPath(path, colour);
  return pixmap;
}

TTrayProgressIcon::TTrayProgressIcon(QSystemTrayIcon* tray, QIcon programIcon)
    : Tray(tray), ProgramIcon(std::move(programIcon)) {}

void TTrayProgressIcon::Alternate(int percent, const QColor& colour) {
  PercentShown = !PercentShown;
  Show(PercentShown ? QIcon(PercentPixmap(percent, colour)) : ProgramIcon);
}

void TTrayProgressIcon::Reset() {
  PercentShown = false;
  Show(ProgramIcon);
}

void TTrayProgressIcon::Show(const QIcon& icon) {
  if (Tray) Tray->setIcon(icon);
}

}  // namespace velmarond::app
