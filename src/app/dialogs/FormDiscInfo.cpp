/*
 * The disc information dialog: a disc space panel with the Erasable row and captions from language
 * section 7, plus a Refresh button that reruns RefreshDiscInfo. Its owner calls ApplyTexts and
 * ShowUnknown before refreshing. Each refresh asks the data engine for the medium type, whether
 * the disc is erasable, and its space.
 */
#include "app/dialogs/FormDiscInfo.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/dialogs/DiscSpacePanel.h"

namespace velmarond::app {

TFormDiscInfo::TFormDiscInfo(const TLanguages& languages, TDriveEngines& engines, QWidget* parent)
    : QDialog(parent), Languages(languages), Engines(engines) {
  setObjectName(QStringLiteral("FormDiscInfo"));
  auto* layout = new QVBoxLayout(this);
  // The dialog takes the size of its contents and cannot be resized by hand, so longer translated
  // values make it wider.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setContentsMargins(16, 16, 16, 12);
  Panel = new TDiscSpacePanel(7, TErasableRow::Shown, this);
  layout->addWidget(Panel);
  layout->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonRefresh = new QPushButton(this);
  ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
  connect(ButtonRefresh, &QPushButton::clicked, this, &TFormDiscInfo::RefreshDiscInfo);
  buttons->addWidget(ButtonRefresh);
  layout->addLayout(buttons);
}

void TFormDiscInfo::ApplyTexts() {
  setWindowTitle(Languages.GetLanguageText(7, 0));
  ButtonRefresh->setText(Languages.GetLanguageText(7, 4));
  Panel->ApplyTexts(Languages);
}

void TFormDiscInfo::ShowUnknown() { Panel->ShowUnknown(); }

void TFormDiscInfo::RefreshDiscInfo() {
  image::VOVIRavadeZer& engine = Engines.Data();
  // The disc queries select write parameters (FreeSectors does): never in the middle of a burn, an
  // erase or a verification. The values stay as they are until the next refresh.
  if (engine.Busy()) return;
  TWaitCursor hourglass;
  const int mediaType = engine.MediaType();
  if (mediaType == 0) {
    Panel->ShowUnknown();
    // The normal cursor comes back before the message box, so the box does not appear under an
    // hourglass.
    hourglass.Restore();
    ShowMessage(Languages, this, TMessageKind::Warning, windowTitle(), Languages.GetLanguageText(7, 10));
    return;
  }
  Panel->ShowErasable(Languages.GetLanguageText(7, engine.IsDiscErasable() ? 2 : 3));
  Panel->Show(ReadDiscSpace(Languages, engine, mediaType));
}

}  // namespace velmarond::app
