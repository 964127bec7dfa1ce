#pragma once
// The small window a command-line burn opens when the compilation holds audio files: burn it as a
// data disc or as an audio CD, or do neither.

#include <QWidget>

namespace velmarond::app {

class TLanguages;

class TFormSelectBurnMode : public QWidget {
  Q_OBJECT
 public:
  explicit TFormSelectBurnMode(const TLanguages& languages, QWidget* parent = nullptr);
  // Centred on the screen, above every other window.
  void ShowOnTop();

 signals:
  void DataChosen();
  void AudioChosen();
  void Cancelled();
};

}  // namespace velmarond::app
