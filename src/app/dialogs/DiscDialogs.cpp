/*
 * Opens the disc information and sessions windows for the main window and keeps them away from
 * running operations. The disc information window is made once and reused. A sessions window is
 * made for each import and deletes itself when finished. Its QPointer then turns null, so the next
 * import makes a new one.
 */
#include "app/dialogs/DiscDialogs.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/dialogs/DiscFacts.h"
#include "app/dialogs/FormDiscInfo.h"
#include "app/dialogs/FormSessions.h"

namespace velmarond::app {

TDiscDialogs::TDiscDialogs(TDiscDialogsHost host) : Host(std::move(host)) {}

TDiscDialogs::~TDiscDialogs() {
  // Each pointer is null if its window is already gone, and deleting null does nothing.
  delete Sessions.data();
  delete DiscInfo.data();
}

void TDiscDialogs::ShowDiscInformation() {
  if (!DiscInfo) {
    DiscInfo = new TFormDiscInfo(Host.Languages, Host.Engines, Host.Parent);
    // Texts go in before adjustSize so the size fits the translated captions.
    DiscInfo->ApplyTexts();
    DiscInfo->adjustSize();
    const QScreen* screen = Host.Parent ? Host.Parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    // Centred on the screen: a 300×200 window on a 1920×1080 screen at (0,0) goes to (810, 440).
    DiscInfo->move(area.left() + (area.width() - DiscInfo->width()) / 2,
                   area.top() + (area.height() - DiscInfo->height()) / 2);
  }
  DiscInfo->ApplyTexts();
  DiscInfo->ShowUnknown();
  DiscInfo->show();
  DiscInfo->raise();
  DiscInfo->activateWindow();
  DiscInfo->RefreshDiscInfo();
}

void TDiscDialogs::MediumChanged() {
  if (DiscInfo && DiscInfo->isVisible()) DiscInfo->RefreshDiscInfo();
}

void TDiscDialogs::ImportSession() {
  // The drive belongs to the operation that runs; its commands must not be mixed with ours.
  if (Host.Engines.Data().Busy()) return;
  if (Host.Engines.Data().SessionCount() < 1) {
    ShowMessage(Host.Languages, Host.Parent, TMessageKind::Information, Host.Languages.GetLanguageText(23, 0),
                Host.Languages.GetLanguageText(11, 100));
    return;
  }
  if (Sessions) {
    Sessions->raise();
    return;
  }
  Sessions = new TFormSessions(Host.Languages, Host.Engines, Host.Operation, Host.Log, Host.Parent);
  Sessions->show();
  Sessions->RefreshSessions();
}

void TDiscDialogs::ApplyLanguageTexts() {
  if (DiscInfo) DiscInfo->ApplyTexts();
  if (Sessions) Sessions->ApplyTexts();
}

}  // namespace velmarond::app
