/*
 * Builds a three-button chooser from one table of name, text number and signal, and centres it on
 * the primary screen above other windows. A click closes the window and then emits that button's
 * signal.
 */
#include "app/workflows/FormSelectBurnMode.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/core/Languages.h"

namespace velmarond::app {

TFormSelectBurnMode::TFormSelectBurnMode(const TLanguages& languages, QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("FormSelectBurnMode"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowTitle(languages.GetLanguageText(14, 0));
  auto* layout = new QHBoxLayout(this);
  // Each row gives the button's object name, its text number in section 14, and the signal it
  // emits; the loop makes one button per row.
  const struct {
    const char* Name;
    int Text;
    void (TFormSelectBurnMode::*Chosen)();
  } buttons[] = {{"ButtonBurnData", 1, &TFormSelectBurnMode::DataChosen},
                 {"ButtonBurnAudio", 2, &TFormSelectBurnMode::AudioChosen},
                 {"ButtonCancel", 3, &TFormSelectBurnMode::Cancelled}};
  for (const auto& button : buttons) {
    auto* push = new QPushButton(languages.GetLanguageText(14, button.Text), this);
    push->setObjectName(QLatin1String(button.Name));
    layout->addWidget(push);
    // The window goes before the workflow starts, so that its questions are not hidden behind it.
    connect(push, &QPushButton::clicked, this, [this, chosen = button.Chosen] {
      close();
      // With WA_DeleteOnClose, close only schedules the deletion, so this object is still alive
      // when the signal is emitted.
      emit(this->*chosen)();
    });
  }
}

void TFormSelectBurnMode::ShowOnTop() {
  // The size is fitted to the buttons first so the centred rectangle uses the real size; without a
  // primary screen the window keeps its place.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  show();
  raise();
  activateWindow();
}

}  // namespace velmarond::app
