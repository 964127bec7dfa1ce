#pragma once
// The strip of small panels below the compilation: totals, one panel per medium family and the
// disc in the recorder, each an HTML label on a coloured background.

#include <QFrame>
#include <array>

#include "app/compilation/DiscSpace.h"

class QLabel;

namespace velmarond::app {

class TDiscSpaceGauge : public QFrame {
  Q_OBJECT
 public:
  explicit TDiscSpaceGauge(QWidget* parent = nullptr);
  void Show(const TDiscSpaceState& state);

  // For tests and screenshots: the panel of a medium family, and the current disc's.
  QFrame* MediumPanel(TMedium medium) const { return Panels[static_cast<std::size_t>(medium)].Frame; }
  QFrame* CurrentPanel() const { return Panels.back().Frame; }
  QString ValueText(TMedium medium) const;
  QString CountText() const;  // the files and folders panel, as shown

 private:
  struct TPanel {
    QFrame* Frame = nullptr;
    QLabel* Caption = nullptr;
    QLabel* Value = nullptr;
  };
  TPanel MakePanel(int width);
  static void Paint(TPanel& panel, const TGaugePanel& state);

  TPanel SizePanel, CountPanel;
  std::array<TPanel, static_cast<std::size_t>(TMedium::Count) + 1> Panels;
};

}  // namespace velmarond::app
