#include "app/dialogs/DiscSpacePanel.h"

#include <QFormLayout>
#include <QLabel>

#include "app/core/Languages.h"

namespace velmarond::app {

TDiscSpacePanel::TDiscSpacePanel(int section, TErasableRow erasable, QWidget* parent)
    : QWidget(parent), Section(section) {
  auto* layout = new QFormLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setLabelAlignment(Qt::AlignLeft);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  LabelMedium = AddRow(5, "LabelMediumValue");
  // Row order: Medium, the optional Erasable, Free, Used, Total.
  if (erasable == TErasableRow::Shown) LabelErasable = AddRow(1, "LabelErasableValue");
  LabelFree = AddRow(6, "LabelFreeValue");
  LabelUsed = AddRow(7, "LabelUsedValue");
  LabelTotal = AddRow(8, "LabelTotalValue");
  ShowUnknown();
}

QLabel* TDiscSpacePanel::AddRow(int number, const char* valueName) {
  auto* caption = new QLabel(this);
  auto* value = new QLabel(this);
  value->setObjectName(QLatin1String(valueName));
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = value->font();
  bold.setBold(true);
  value->setFont(bold);
  // AddRow relies on the form layout set up in the constructor.
  static_cast<QFormLayout*>(layout())->addRow(caption, value);
  Captions.append({number, caption});
  return value;
}

void TDiscSpacePanel::ApplyTexts(const TLanguages& languages) {
  for (const auto& [number, caption] : Captions) caption->setText(languages.GetLanguageText(Section, number));
  // Room for the largest size there can be, so the window keeps its width when the values come.
  const QString widest = DiscSizeText(languages, 0xFFFFFFFFu);
  for (QLabel* value : {LabelMedium, LabelErasable, LabelFree, LabelUsed, LabelTotal})
    if (value) value->setMinimumWidth(value->fontMetrics().horizontalAdvance(widest));
}

void TDiscSpacePanel::Show(const TDiscSpace& space) {
  // Erasable is left alone here; ShowErasable sets it separately.
  LabelMedium->setText(space.Medium);
  LabelFree->setText(space.Free);
  LabelUsed->setText(space.Used);
  LabelTotal->setText(space.Total);
}

void TDiscSpacePanel::ShowErasable(const QString& text) {
  if (LabelErasable) LabelErasable->setText(text);
}

void TDiscSpacePanel::ShowUnknown() {
  const QString unknown = QString::fromLatin1(UnknownValue);
  Show({unknown, unknown, unknown, unknown});
  ShowErasable(unknown);
}

}  // namespace velmarond::app
