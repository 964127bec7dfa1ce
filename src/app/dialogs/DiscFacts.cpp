/*
 * Helpers the disc windows share: a short wait for the drive to settle, sector counts formatted as
 * MiB, the free, used and total figures of a disc, a message box with a translated button, and a
 * wait cursor. The formatting and space figures feed the panel that both windows show.
 */
#include "app/dialogs/DiscFacts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/compilation/DiscSpace.h"
#include "app/core/Languages.h"
#include "image/VOVIRavadeZer.h"

namespace velmarond::app {
namespace {

constexpr int ReadyPolls = 11;
constexpr int ReadyPollPauseMs = 10;
constexpr double SectorBytes = 2048;
constexpr double MebiByte = 1048576;

}  // namespace

TDriveState WaitForDriveReady(image::VOVIRavadeZer& engine) {
  // A drive that does not answer at all is reported not ready at once, without any polling.
  if (!engine.TestUnitReady()) return TDriveState::NotReady;
  // The speed is asked of the drive each time: the one read when the drive was selected may be from
  // before the disc went in.
  engine.Drive().RefreshCapabilities();
  // At most 11 polls of 10 ms, about 110 ms plus the drive commands. The loop stops as soon as a
  // write speed is reported, so a drive that already knows the disc does not wait at all.
  for (int poll = 0; poll < ReadyPolls && engine.DrivePageMaxWriteSpeed() == 0; ++poll) {
    engine.TestUnitReady();
    QThread::msleep(ReadyPollPauseMs);
    engine.Drive().RefreshCapabilities();
  }
  return engine.DrivePageMaxWriteSpeed() != 0 ? TDriveState::Ready : TDriveState::NotReady;
}

QString DiscSizeText(const TLanguages& languages, std::uint64_t sectors, const QLocale& locale) {
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  // For example, 512 sectors give 512 × 2048 / 1048576 = 1.00, and 0xFFFFFFFF sectors give
  // 8388608.00.
  const QString number = plain.toString(static_cast<double>(sectors) * SectorBytes / MebiByte, 'f', 2);
  return languages.GetLanguageTextWith(41, 1, {QStringLiteral("<#value>=") + number});
}

TDiscSpace ReadDiscSpace(const TLanguages& languages, image::VOVIRavadeZer& engine, int mediaType) {
  const std::uint32_t free = engine.FreeSectors();
  const std::uint32_t total = engine.CapacitySectors();
  return {MediumName(mediaType), DiscSizeText(languages, free),
          DiscSizeText(languages, total > free ? total - free : 0), DiscSizeText(languages, total)};
}

void ShowMessage(const TLanguages& languages, QWidget* parent, TMessageKind kind, const QString& caption,
                 const QString& text) {
  QMessageBox box(kind == TMessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                  QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  // The only button is the language's OK, in the accept role; exec blocks until the box is closed.
  box.addButton(languages.GetLanguageText(24, 1), QMessageBox::AcceptRole);
  box.exec();
}

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TWaitCursor::~TWaitCursor() { Restore(); }

void TWaitCursor::Restore() {
  // Shown lets Restore run more than once: the override cursor is popped only once, by Restore or
  // by the destructor, so Qt's cursor stack stays balanced.
  if (!Shown) return;
  Shown = false;
  QApplication::restoreOverrideCursor();
}

}  // namespace velmarond::app
