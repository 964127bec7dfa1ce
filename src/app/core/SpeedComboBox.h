#pragma once
// The speed list of the recorder panel: the drive is asked for its speeds only when the list is
// about to drop down, so the list gets a hook that runs just before it opens.

#include <QComboBox>
#include <functional>

namespace velmarond::app {

class TSpeedComboBox final : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> BeforePopup;

  void showPopup() override {
    if (BeforePopup) BeforePopup();
    QComboBox::showPopup();
  }
};

}  // namespace velmarond::app
