// The main window's Help menu: the About box and the local documentation.

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "app/core/FormMasterKVZ.h"

namespace velmarond::app {
namespace {

constexpr int ProgramSection = 40;
// Text numbers within section 40 for the About box and the missing-documentation message.
enum ProgramText { VersionText = 10, LicenceText = 11, AboutText = 12, DocumentationMissing = 13 };
// The About action's text index, whose caption in section 2 titles the box.
constexpr int AboutCaption = 22;

}  // namespace

namespace {

// The order matters: ShowHelp tries the paths in this order and names the first one when none
// opens.
QStringList DocumentationCandidates() {
  // Installed next to the program's prefix first; from a build folder, the source tree's copy.
  return {QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/velmarond/README.md")),
          QStringLiteral(VELMAROND_SOURCE_README)};
}

}  // namespace

void TFormMasterKVZ::ShowAbout() {
  // Every text is HTML-escaped before it goes into the markup, so characters such as '<' in a
  // translation are shown as written.
  const QString text = QStringLiteral("<h3>%1</h3><p>%2</p><p>%3</p><p>%4</p>")
                           .arg(GetText(0, 2).toHtmlEscaped(),
                                LanguageTexts.GetLanguageTextWith(ProgramSection, VersionText,
                                                                  {QStringLiteral("<#value>=") + ProgramVersion})
                                    .toHtmlEscaped(),
                                GetText(ProgramSection, AboutText).toHtmlEscaped(),
                                GetText(ProgramSection, LicenceText).toHtmlEscaped());
  QMessageBox about(QMessageBox::NoIcon, GetText(2, AboutCaption), text, QMessageBox::Ok, this);
  about.setObjectName(QStringLiteral("AboutBox"));
  about.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  about.exec();
}

// Stops at the first path that exists and that the desktop opens. When none does, the log gets
// message 40/13 naming the first candidate.
void TFormMasterKVZ::ShowHelp() {
  const QStringList candidates = DocumentationCandidates();
  for (const QString& path : candidates)
    if (QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  AddLogMessage(LanguageTexts.GetLanguageTextWith(ProgramSection, DocumentationMissing,
                                                  {QStringLiteral("<#filename>=") + LogValue(candidates.first())}));
}

}  // namespace velmarond::app
