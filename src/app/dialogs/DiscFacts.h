#pragma once
// What the disc information and sessions windows read from the data engine, and how they show it.
// Every query runs on the window's thread; the engine sends its drive commands there.

#include <QLocale>
#include <QString>
#include <cstdint>

class QWidget;

namespace velmarond::image {
class VOVIRavadeZer;
}

namespace velmarond::app {

class TLanguages;

inline constexpr auto UnknownValue = "???";

// A short wait for the drive after a disc change: the drive must answer TEST UNIT READY and report a
// write speed, which it does only once it has read the disc.
enum class TDriveState { NotReady, Ready };
TDriveState WaitForDriveReady(image::VOVIRavadeZer& engine);

// Data sectors (2048 bytes) in MiB with two decimals and the locale's decimal separator, no digit
// grouping: "1024.00 MByte".
QString DiscSizeText(const TLanguages& languages, std::uint64_t sectors, const QLocale& locale = QLocale());

// The values both windows show for a readable disc.
struct TDiscSpace {
  QString Medium, Free, Used, Total;
};
// Used space is what the capacity holds beyond the free part; a drive that reports more free than
// total space shows none used instead of a wrapped-around figure.
TDiscSpace ReadDiscSpace(const TLanguages& languages, image::VOVIRavadeZer& engine, int mediaType);

// A message box with the language's OK button.
enum class TMessageKind { Information, Warning };
void ShowMessage(const TLanguages& languages, QWidget* parent, TMessageKind kind, const QString& caption,
                 const QString& text);

// The hourglass for as long as it lives.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
  // Gives the normal cursor back early, before a message box.
  void Restore();

 private:
  bool Shown = true;
};

}  // namespace velmarond::app
