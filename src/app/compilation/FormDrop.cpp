/*
 * Builds the drop window as a fixed 190 by 110 frameless tool window that stays on top. It holds a
 * prompt, a close button and four figures for files, folders, size and duration. ApplyTexts and
 * ShowTotals only set label texts, so they can run again at any time. Place positions the window
 * from a saved point and opacity. Drops of local files leave through FilesDropped, and closing
 * reports the last position through Closed.
 */
#include "app/compilation/FormDrop.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "app/compilation/ClipboardFiles.h"
#include "app/compilation/CompilationTree.h"
#include "app/compilation/SizeTexts.h"
#include "app/core/Languages.h"

namespace velmarond::app {
namespace {

constexpr int EdgeMargin = 12;

// Figure labels are centred and take rich text, so the language texts they show may carry markup.
QLabel* Figure(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::RichText);
  return label;
}

}  // namespace

// Only the right and bottom edges are checked: on a 1920x1080 screen at 0,0 (right() is 1919), a
// 190 wide window saved at x 1800 reaches 1990, past 1907, so x becomes 1919 - 12 - 190 = 1717.
QPoint PlaceDropWindow(QPoint saved, QSize size, const QRect& screen, bool onSomeScreen) {
  if (!onSomeScreen)
    return {screen.left() + (screen.width() - size.width()) / 2, screen.top() + (screen.height() - size.height()) / 2};
  QPoint placed = saved;
  if (placed.x() + size.width() > screen.right() - EdgeMargin) placed.setX(screen.right() - EdgeMargin - size.width());
  if (placed.y() + size.height() > screen.bottom() - EdgeMargin) placed.setY(screen.bottom() - EdgeMargin - size.height());
  return placed;
}

TFormDrop::TFormDrop(const TLanguages& texts, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), Texts(texts) {
  setObjectName(QStringLiteral("FormDrop"));
  setAcceptDrops(true);
  setAutoFillBackground(true);
  // Needed so the style sheet's border below is painted on this plain QWidget subclass.
  setAttribute(Qt::WA_StyledBackground);
  setFixedSize(190, 110);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 4, 6);
  DropHere = new QLabel(this);
  DropHere->setWordWrap(true);
  CloseButton = new QToolButton(this);
  CloseButton->setObjectName(QStringLiteral("ButtonCloseDrop"));
  CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  CloseButton->setAutoRaise(true);
  connect(CloseButton, &QToolButton::clicked, this, &QWidget::close);
  Files = Figure(this);
  Folders = Figure(this);
  Size = Figure(this);
  Duration = Figure(this);
  QFont bold = Size->font();
  bold.setBold(true);
  Size->setFont(bold);
  Duration->setFont(bold);
  grid->addWidget(DropHere, 0, 0, 1, 2);
  grid->addWidget(CloseButton, 0, 2, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(Files, 1, 0);
  grid->addWidget(Folders, 1, 1, 1, 2);
  grid->addWidget(Size, 2, 0);
  grid->addWidget(Duration, 2, 1, 1, 2);
  setStyleSheet(QStringLiteral("TFormDrop { border: 2px solid palette(highlight); }"));
  ApplyTexts();
  ShowTotals({});
}

void TFormDrop::ApplyTexts() {
  DropHere->setText(Texts.GetLanguageText(19, 4));
  Files->setToolTip(Texts.GetLanguageText(19, 0));
  Folders->setToolTip(Texts.GetLanguageText(19, 1));
  Size->setToolTip(Texts.GetLanguageText(19, 2));
  Duration->setToolTip(Texts.GetLanguageText(19, 3));
  CloseButton->setToolTip(Texts.GetLanguageText(19, 5));
  setToolTip(Texts.GetLanguageText(19, 6));
}

void TFormDrop::ShowTotals(const TCompilationTotals& totals) {
  Files->setText(Texts.GetLanguageTextWith(27, 5, {QStringLiteral("<#files>=%1").arg(totals.FileCount)}));
  Folders->setText(Texts.GetLanguageTextWith(27, 6, {QStringLiteral("<#directories>=%1").arg(totals.FolderCount)}));
  Size->setText(SizeText(totals.TotalSize, TSizeUnit::Automatic));
  const TDurationParts parts = SplitDuration(totals.TotalDuration);
  // Unpadded minutes:seconds:milliseconds, so 125.4567 seconds reads 2:5:457.
  Duration->setText(QStringLiteral("%1:%2:%3").arg(parts.Minutes).arg(parts.Seconds).arg(parts.Milliseconds));
}

void TFormDrop::Place(QPoint saved, int alpha) {
  const QRect frame(saved, size());
  bool onSomeScreen = false;
  // The first screen that overlaps the saved frame wins; when none does, the primary screen is
  // used, or a 1024x768 rectangle when there is no primary screen.
  QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  for (QScreen* candidate : QGuiApplication::screens())
    if (candidate->geometry().intersects(frame)) {
      onSomeScreen = true;
      screen = candidate->geometry();
      break;
    }
  move(PlaceDropWindow(saved, size(), screen, onSomeScreen));
  // Alpha is clamped to 0..255 and scaled to an opacity of 0..1, so 200 gives about 0.78.
  setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
}

void TFormDrop::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting here is what lets the drop reach dropEvent; other data leaves the drag refused.
  if (HoldsFileList(event->mimeData())) event->acceptProposedAction();
}

void TFormDrop::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalFilesOf(event->mimeData());
  // A drop without local files stays unaccepted and emits nothing.
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  emit FilesDropped(paths);
}

void TFormDrop::mousePressEvent(QMouseEvent* event) {
  // The press point's offset from the window corner, which mouseMoveEvent subtracts so the grabbed
  // point stays under the cursor.
  if (event->button() == Qt::LeftButton) DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TFormDrop::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - DragOffset);
}

void TFormDrop::closeEvent(QCloseEvent* event) {
  // Emitted before the base handling, with the current position, so a listener can keep it for
  // Place.
  emit Closed(pos());
  QWidget::closeEvent(event);
}

}  // namespace velmarond::app
