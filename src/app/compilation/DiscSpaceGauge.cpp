/*
 * Builds a fixed-height strip of framed panels and repaints them from a TDiscSpaceState computed
 * elsewhere. The first two panels show the totals and the counts, two lines each. The rest, one
 * per medium family plus one for the current disc, are repainted by Paint with visibility,
 * background colour, texts and tooltip.
 */
#include "app/compilation/DiscSpaceGauge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmarond::app {
namespace {

constexpr int StripHeight = 52;
constexpr int PanelWidth = 64;
constexpr int CountPanelWidth = 80;
constexpr int SmallPointSize = 7;

// Labels understand HTML colours by name, not the toolkit names the texts carry.
QString Html(QString text) { return text.replace(QLatin1String("clRed"), QLatin1String("red")); }

QLabel* NewLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  return label;
}

}  // namespace

TDiscSpaceGauge::TDiscSpaceGauge(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PanelDiscSpace"));
  setFixedHeight(StripHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  SizePanel = MakePanel(PanelWidth);
  CountPanel = MakePanel(CountPanelWidth);
  layout->addWidget(SizePanel.Frame);
  layout->addWidget(CountPanel.Frame);
  // Panels holds one more panel than there are families; Show paints the current disc's state into
  // the last one.
  for (TPanel& panel : Panels) {
    panel = MakePanel(PanelWidth);
    layout->addWidget(panel.Frame);
  }
  layout->addStretch();
}

TDiscSpaceGauge::TPanel TDiscSpaceGauge::MakePanel(int width) {
  TPanel panel;
  panel.Frame = new QFrame(this);
  // At least the usual width, wider where a language's caption needs it ("CD с данными").
  panel.Frame->setMinimumWidth(width);
  panel.Frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  panel.Frame->setFrameShape(QFrame::StyledPanel);
  // Without background filling, the Window colour that Paint sets in the palette would not show.
  panel.Frame->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(panel.Frame);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  panel.Caption = NewLabel(panel.Frame);
  panel.Value = NewLabel(panel.Frame);
  layout->addWidget(panel.Caption);
  layout->addWidget(panel.Value);
  return panel;
}

void TDiscSpaceGauge::Paint(TPanel& panel, const TGaugePanel& state) {
  panel.Frame->setVisible(state.Visible);
  QPalette palette = panel.Frame->palette();
  palette.setColor(QPalette::Window, state.Colour);
  panel.Frame->setPalette(palette);
  panel.Caption->setText(Html(state.Caption));
  panel.Value->setText(Html(state.Value));
  QFont font = panel.Value->font();
  if (state.SmallFont) font.setPointSize(SmallPointSize);
  else font = panel.Caption->font();
  panel.Value->setFont(font);
  // The labels cover the frame, so the hint is set on each one and shows wherever the pointer
  // rests.
  for (QWidget* widget : std::initializer_list<QWidget*>{panel.Frame, panel.Caption, panel.Value})
    widget->setToolTip(state.Hint);
}

void TDiscSpaceGauge::Show(const TDiscSpaceState& state) {
  // The totals and count panels keep the default background and get no tooltip.
  SizePanel.Caption->setText(Html(state.TotalData));
  SizePanel.Value->setText(Html(state.TotalAudio));
  CountPanel.Caption->setText(Html(state.Files));
  CountPanel.Value->setText(Html(state.Folders));
  for (std::size_t i = 0; i < state.Media.size(); ++i) Paint(Panels[i], state.Media[i]);
  Paint(Panels.back(), state.Current);
}

QString TDiscSpaceGauge::ValueText(TMedium medium) const { return Panels[static_cast<std::size_t>(medium)].Value->text(); }

// Joins the files and folders lines with one space, as they read on screen.
QString TDiscSpaceGauge::CountText() const { return CountPanel.Caption->text() + ' ' + CountPanel.Value->text(); }

}  // namespace velmarond::app
