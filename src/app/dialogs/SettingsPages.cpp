// The pages of the preferences window: their controls, each bound to its setting field, and the
// texts of section [3] they show.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/dialogs/DiscFacts.h"
#include "app/dialogs/FormSettings.h"
#include "app/dialogs/LanguagePage.h"

namespace velmarond::app {
namespace {

using TFields = TSettingsFields;

// The slider stops at 230, so the stored alpha (255 minus the position) never falls below 25 and
// the drop window never becomes fully transparent.
constexpr int MaximumTransparency = 230;
constexpr int OpaqueAlpha = 255;
// Both cache track bars run from 10 to 128 MB.
constexpr int CacheMinimumMB = 10;
constexpr int CacheMaximumMB = 128;
constexpr int IncrementMaximum = 99999999;
// The pause spin box runs from 0 to 9999 ms in steps of 10.
constexpr int PauseMaximumMs = 9999;
constexpr int PauseStepMs = 10;
// The confirmation messages in settings order, section [17].
constexpr int ConfirmationTexts[12] = {5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 26, 28};

// Sets a margin of 8 pixels on the left only, with none at the top, right or bottom.
QVBoxLayout* PageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 0, 0, 0);
  return layout;
}

// Copies the label's own font and sets bold on it, keeping its family and size.
QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// One column as wide as the table, its rows as high as their wrapped text at that width.
class TWrappingTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

 protected:
  // The base resize runs first so the viewport width is current. Rows are measured after the
  // column width is set, since the height of wrapped text depends on width.
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    setColumnWidth(0, viewport()->width());
    resizeRowsToContents();
  }
};

// A message of the confirmation dialog as one line of the list.
QString OneLine(QString text) {
  // Each CR and each LF becomes one space, so "A\r\nB" becomes "A  B" with two spaces.
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

}  // namespace

// Every page text comes from section [3] of the current language.
QString TFormSettings::Text(int number) const { return Host.Languages.GetLanguageText(3, number); }

// The add order must follow TSettingsPage and PageTexts: General, Language, DataBurner,
// DataVolume, AudioBurner, AudioVolume, Warnings, at stack indexes 0 to 6.
void TFormSettings::BuildPages() {
  Pages->addWidget(BuildGeneralPage());
  // The language page's own tools load and save at once, without waiting for Apply or OK.
  PageLanguage = new TLanguagePage(Host.Languages, [this](const QString& name) {
    Host.LoadLanguage(name);
    Host.SaveSettings();
  }, Pages);
  // A double click on a language acts as OK: it applies everything and closes the window.
  connect(PageLanguage, &TLanguagePage::LanguageActivated, this, &TFormSettings::Ok);
  OnTexts([this] { PageLanguage->ApplyTexts(); });
  Pages->addWidget(PageLanguage);
  Pages->addWidget(BuildDataBurnerPage());
  Pages->addWidget(BuildDataVolumePage());
  Pages->addWidget(BuildAudioBurnerPage());
  Pages->addWidget(BuildAudioVolumePage());
  Pages->addWidget(BuildWarningsPage());
}

// The box's parent is the widget that owns the layout. The field is a bool member of the settings
// fields, read on load and written on store.
void TFormSettings::AddCheckBox(QVBoxLayout* layout, int text, bool TSettingsFields::*field, const char* name) {
  auto* box = new QCheckBox(layout->parentWidget());
  box->setObjectName(QLatin1String(name));
  layout->addWidget(box);
  // The text number is kept, not the text, so each language switch looks it up again.
  OnTexts([this, box, text] { box->setText(Text(text)); });
  Bindings.push_back({[box, field](const TFields& fields) { box->setChecked(fields.*field); },
                      [box, field](TFields& fields) { fields.*field = box->isChecked(); }});
}

void TFormSettings::AddCacheTrackBar(QVBoxLayout* layout, int text, int TSettingsFields::*field, const char* name) {
  auto* group = new QGroupBox(layout->parentWidget());
  auto* row = new QHBoxLayout(group);
  auto* slider = new QSlider(Qt::Horizontal, group);
  slider->setObjectName(QLatin1String(name));
  // QSlider::setValue clamps to this range, so a field of 256 shows 128 and is stored back as 128
  // on Apply.
  slider->setRange(CacheMinimumMB, CacheMaximumMB);
  // Page Up and Page Down move the bar by 8 MB.
  slider->setPageStep(8);
  auto* label = new QLabel(group);
  label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(slider, 1);
  row->addWidget(label);
  layout->addWidget(group);
  // Formats text 1 of section [41], passing the value as a <#value>=N pair.
  const auto megabytes = [this](int value) {
    return Host.Languages.GetLanguageTextWith(41, 1, {QStringLiteral("<#value>=%1").arg(value)});
  };
  const auto showPosition = [label, slider, megabytes] { label->setText(megabytes(slider->value())); };
  // The label follows the slider while it is dragged, and also when a binding loads a new value.
  connect(slider, &QSlider::valueChanged, this, showPosition);
  OnTexts([this, group, label, text, showPosition, megabytes] {
    group->setTitle(Text(text));
    // As wide as the widest position, so the track bar does not move while it is dragged.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(megabytes(CacheMaximumMB)));
    showPosition();
  });
  Bindings.push_back({[slider, field](const TFields& fields) { slider->setValue(fields.*field); },
                      [slider, field](TFields& fields) { fields.*field = slider->value(); }});
}

void TFormSettings::AddRecorderLabels(QVBoxLayout* layout, int nameText, int letterText) {
  // Read once when the page is built, and not refreshed later. Without a SelectedRecorder
  // callback, both labels stay empty.
  const TRecorderLabel recorder = Host.SelectedRecorder ? Host.SelectedRecorder() : TRecorderLabel{};
  auto* form = new QFormLayout;
  auto* nameCaption = new QLabel(layout->parentWidget());
  auto* letterCaption = new QLabel(layout->parentWidget());
  QLabel* name = BoldLabel(recorder.Name, layout->parentWidget());
  name->setObjectName(QStringLiteral("LabelRecorder%1").arg(nameText));
  name->setWordWrap(true);
  // A letter E shows as "E:"; a null letter shows nothing.
  QLabel* letter = BoldLabel(recorder.Letter.isNull() ? QString() : QString(recorder.Letter) + QLatin1Char(':'),
                             layout->parentWidget());
  letter->setObjectName(QStringLiteral("LabelRecorder%1").arg(letterText));
  form->addRow(nameCaption, name);
  form->addRow(letterCaption, letter);
  layout->addLayout(form);
  // Only the captions follow the language; the recorder's name and letter are data.
  OnTexts([this, nameCaption, letterCaption, nameText, letterText] {
    nameCaption->setText(Text(nameText));
    letterCaption->setText(Text(letterText));
  });
}

QWidget* TFormSettings::BuildGeneralPage() {
  auto* page = new QWidget(Pages);
  QVBoxLayout* layout = PageLayout(page);
  auto* group = new QGroupBox(page);
  auto* row = new QVBoxLayout(group);
  auto* slider = new QSlider(Qt::Horizontal, group);
  slider->setObjectName(QStringLiteral("TrackBarTransparency"));
  // Positions are transparency: an alpha of 200 loads as position 55, and position 230 stores
  // alpha 25.
  slider->setRange(0, MaximumTransparency);
  slider->setTickInterval(10);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setPageStep(10);
  row->addWidget(slider);
  layout->addWidget(group);
  OnTexts([this, group] { group->setTitle(Text(41)); });
  // The field is the drop window's opacity; the page shows how transparent it is.
  Bindings.push_back({[slider](const TFields& fields) { slider->setValue(OpaqueAlpha - fields.DropWindowAlpha); },
                      [slider](TFields& fields) { fields.DropWindowAlpha = OpaqueAlpha - slider->value(); }});
  AddCheckBox(layout, 74, &TFields::ShowFolderSize, "CheckBoxShowFolderSize");
  // Its object name is what findChild looks up below to attach the start-up notice.
  AddCheckBox(layout, 105, &TFields::InternalTransportFirst, "CheckBoxInternalTransportFirst");
  AddCheckBox(layout, 100, &TFields::InterceptAutoPlay, "CheckBoxInterceptAutoPlay");
  // The transports are chosen at start-up only.
  connect(page->findChild<QCheckBox*>(QStringLiteral("CheckBoxInternalTransportFirst")), &QCheckBox::toggled, this,
          [this] {
            // Loading the bindings in the constructor may toggle the box before the window is
            // shown; this check keeps that from showing the notice.
            if (isVisible())
              ShowMessage(Host.Languages, this, TMessageKind::Information, windowTitle(), Text(106));
          });
  layout->addStretch();
  return page;
}

QWidget* TFormSettings::BuildDataBurnerPage() {
  auto* page = new QWidget(Pages);
  QVBoxLayout* layout = PageLayout(page);
  // Text numbers 54 and 55 caption the selected recorder's name and letter; the audio page uses 56
  // and 57.
  AddRecorderLabels(layout, 54, 55);
  AddCheckBox(layout, 34, &TFields::DataUnderrunProtection, "CheckBoxDataUnderrunProtection");
  AddCheckBox(layout, 35, &TFields::DataJoliet, "CheckBoxDataJoliet");
  AddCheckBox(layout, 109, &TFields::DataISO9660v1999, "CheckBoxDataISO9660v1999");
  AddCheckBox(layout, 110, &TFields::DataUDFBridge, "CheckBoxDataUDFBridge");
  AddCheckBox(layout, 111, &TFields::DataRockRidge, "CheckBoxDataRockRidge");
  AddCheckBox(layout, 38, &TFields::VerifyAfterWrite, "CheckBoxVerifyAfterWrite");
  AddCheckBox(layout, 39, &TFields::EjectAfterWrite, "CheckBoxEjectAfterWrite");
  AddCacheTrackBar(layout, 42, &TFields::DataCacheSizeMB, "TrackBarDataCache");
  layout->addStretch();
  return page;
}

QWidget* TFormSettings::BuildVolumeNameTab(int patternText, int incrementText, int tagsCaption, int tagsText,
                                           QString TSettingsFields::*pattern, int TSettingsFields::*increment) {
  // Made without a parent; the tab widget takes it over in addTab.
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);
  auto* form = new QFormLayout;
  auto* patternCaption = new QLabel(tab);
  auto* editPattern = new QLineEdit(tab);
  editPattern->setObjectName(QStringLiteral("EditPattern%1").arg(patternText));
  auto* incrementCaption = new QLabel(tab);
  auto* spinIncrement = new QSpinBox(tab);
  spinIncrement->setObjectName(QStringLiteral("SpinIncrement%1").arg(incrementText));
  // The increment starts at 1, so a field of 0 shows as 1 and is stored as 1.
  spinIncrement->setRange(1, IncrementMaximum);
  form->addRow(patternCaption, editPattern);
  form->addRow(incrementCaption, spinIncrement);
  layout->addLayout(form);
  auto* tags = new QGroupBox(tab);
  auto* tagsLayout = new QVBoxLayout(tags);
  auto* listTags = new QListWidget(tags);
  // The tags list is for reading only: it takes neither selection nor focus.
  listTags->setSelectionMode(QAbstractItemView::NoSelection);
  listTags->setFocusPolicy(Qt::NoFocus);
  tagsLayout->addWidget(listTags);
  layout->addWidget(tags, 1);
  OnTexts([=, this] {
    patternCaption->setText(Text(patternText));
    incrementCaption->setText(Text(incrementText));
    tags->setTitle(Text(tagsCaption));
    // Cleared first because this runs again on every language switch and would otherwise add the
    // tags twice.
    listTags->clear();
    // One tag per line, with any run of CR and LF as the split: "a\r\n\r\nb" gives the two items
    // "a" and "b".
    listTags->addItems(Text(tagsText).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts));
  });
  // The member pointers let one builder serve both the data and the audio volume names.
  Bindings.push_back({[=](const TFields& fields) {
                        editPattern->setText(fields.*pattern);
                        spinIncrement->setValue(fields.*increment);
                      },
                      [=](TFields& fields) {
                        fields.*pattern = editPattern->text();
                        fields.*increment = spinIncrement->value();
                      }});
  return tab;
}

QWidget* TFormSettings::BuildDataVolumePage() {
  auto* page = new QWidget(Pages);
  QVBoxLayout* layout = PageLayout(page);
  auto* tabs = new QTabWidget(page);
  tabs->setObjectName(QStringLiteral("TabsDataVolume"));
  // The data page has a single tab, titled with text 75.
  tabs->addTab(BuildVolumeNameTab(48, 49, 50, 51, &TFields::DataVolumeNamePattern, &TFields::DataVolumeIncrement), {});
  layout->addWidget(tabs);
  OnTexts([this, tabs] { tabs->setTabText(0, Text(75)); });
  return page;
}

QWidget* TFormSettings::BuildAudioBurnerPage() {
  auto* page = new QWidget(Pages);
  QVBoxLayout* layout = PageLayout(page);
  AddRecorderLabels(layout, 56, 57);
  AddCheckBox(layout, 64, &TFields::AudioUnderrunProtection, "CheckBoxAudioUnderrunProtection");
  AddCheckBox(layout, 65, &TFields::AudioPerformOPC, "CheckBoxAudioPerformOPC");
  AddCacheTrackBar(layout, 68, &TFields::AudioCacheSizeMB, "TrackBarAudioCache");

  auto* form = new QFormLayout;
  auto* methodCaption = new QLabel(page);
  auto* method = new QComboBox(page);
  method->setObjectName(QStringLiteral("ComboBoxWriteMethod"));
  // These are two placeholder items that the text setter names from section [41]; the chosen index
  // is the stored write method.
  method->addItems({QString(), QString()});
  form->addRow(methodCaption, method);
  auto* folderCaption = new QLabel(page);
  auto* folderRow = new QHBoxLayout;
  // Kept as a member so CommitControls and SelectWavFolder can reach the box.
  EditWavFolder = new QLineEdit(page);
  EditWavFolder->setObjectName(QStringLiteral("EditWavFolder"));
  auto* select = new QPushButton(page);
  select->setObjectName(QStringLiteral("ButtonSelectWavFolder"));
  connect(select, &QPushButton::clicked, this, &TFormSettings::SelectWavFolder);
  folderRow->addWidget(EditWavFolder, 1);
  folderRow->addWidget(select);
  form->addRow(folderCaption, folderRow);
  auto* pauseCaption = new QLabel(page);
  auto* pause = new QSpinBox(page);
  pause->setObjectName(QStringLiteral("SpinPause"));
  pause->setRange(0, PauseMaximumMs);
  pause->setSingleStep(PauseStepMs);
  form->addRow(pauseCaption, pause);
  layout->addLayout(form);
  layout->addStretch();
  OnTexts([=, this] {
    methodCaption->setText(Text(96));
    method->setItemText(0, Host.Languages.GetLanguageText(41, 2));
    method->setItemText(1, Host.Languages.GetLanguageText(41, 3));
    folderCaption->setText(Text(97));
    select->setText(Text(98));
    pauseCaption->setText(Text(101));
  });
  // The folder box is copied back by its own rule (Apply); a pause below zero is stored as none.
  Bindings.push_back({[=, this](const TFields& fields) {
                        // A stored method outside the two items is pulled into range: 5 selects
                        // item 1, and -1 selects item 0.
                        method->setCurrentIndex(std::clamp(fields.AudioWriteMethod, 0, method->count() - 1));
                        EditWavFolder->setText(fields.WavFolder);
                        // The spin box clamps a stored pause to 0..9999.
                        pause->setValue(fields.AudioTrackPauseMs);
                      },
                      [=](TFields& fields) {
                        fields.AudioWriteMethod = method->currentIndex();
                        fields.AudioTrackPauseMs = std::max(0, pause->value());
                      }});
  return page;
}

QWidget* TFormSettings::BuildAudioVolumePage() {
  auto* page = new QWidget(Pages);
  QVBoxLayout* layout = PageLayout(page);
  auto* tabs = new QTabWidget(page);
  tabs->setObjectName(QStringLiteral("TabsAudioVolume"));
  tabs->addTab(BuildVolumeNameTab(86, 87, 88, 89, &TFields::AudioVolumeNamePattern, &TFields::AudioVolumeIncrement),
               {});
  auto* cdText = new QWidget;
  auto* form = new QFormLayout(cdText);
  // Each CD-TEXT row gets its own caption setter and its own binding to a string field.
  const std::pair<int, QString TFields::*> texts[] = {
      {90, &TFields::CDSongWriter}, {91, &TFields::CDPerformer}, {92, &TFields::CDCatalog}};
  for (const auto& [number, field] : texts) {
    auto* caption = new QLabel(cdText);
    auto* edit = new QLineEdit(cdText);
    edit->setObjectName(QStringLiteral("EditCdText%1").arg(number));
    form->addRow(caption, edit);
    OnTexts([this, caption, number] { caption->setText(Text(number)); });
    Bindings.push_back({[edit, field](const TFields& fields) { edit->setText(fields.*field); },
                        [edit, field](TFields& fields) { fields.*field = edit->text(); }});
  }
  // Tab 0 is the volume name and tab 1 the CD-TEXT fields, as the setter below names them.
  tabs->addTab(cdText, {});
  layout->addWidget(tabs);
  OnTexts([this, tabs] {
    tabs->setTabText(0, Text(84));
    tabs->setTabText(1, Text(85));
  });
  return page;
}

QWidget* TFormSettings::BuildWarningsPage() {
  auto* page = new QWidget(Pages);
  QVBoxLayout* layout = PageLayout(page);
  // A table rather than a list: its rows grow to wrap the long messages instead of cutting them.
  auto* list = new TWrappingTable(12, 1, page);
  list->setObjectName(QStringLiteral("CheckListWarnings"));
  list->verticalHeader()->hide();
  // The resize handler sizes the only column itself, so stretching stays off.
  list->horizontalHeader()->setStretchLastSection(false);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->setShowGrid(false);
  list->setWordWrap(true);
  // Nothing is elided: long messages wrap onto more lines instead of ending in dots.
  list->setTextElideMode(Qt::ElideNone);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The header item must exist before the text setter writes into it.
  list->setHorizontalHeaderItem(0, new QTableWidgetItem);
  // Twelve rows, one per entry of ConfirmationTexts.
  for (int row = 0; row < 12; ++row) {
    auto* item = new QTableWidgetItem;
    // Each item is checkable and enabled but neither selectable nor editable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    list->setItem(row, 0, item);
  }
  layout->addWidget(list);
  OnTexts([this, list] {
    list->horizontalHeaderItem(0)->setText(Text(72));
    list->setToolTip(Text(73));
    for (int row = 0; row < 12; ++row)
      list->item(row, 0)->setText(OneLine(Host.Languages.GetLanguageText(17, ConfirmationTexts[row])));
    // Heights are recomputed because new texts can wrap onto a different number of lines.
    list->resizeRowsToContents();
  });
  // A ticked row is a confirmation that is shown.
  Bindings.push_back({[list](const TFields& fields) {
                        int row = 0;
                        // Loading and storing walk ConfirmationOrder in the same sequence, so each
                        // row stays tied to the same setting.
                        for (auto member : ConfirmationOrder())
                          list->item(row++, 0)->setCheckState((fields.*member).Suppressed ? Qt::Unchecked : Qt::Checked);
                      },
                      [list](TFields& fields) {
                        int row = 0;
                        for (auto member : ConfirmationOrder())
                          (fields.*member).Suppressed = list->item(row++, 0)->checkState() != Qt::Checked;
                      }});
  return page;
}

}  // namespace velmarond::app
