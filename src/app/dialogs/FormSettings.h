#pragma once
// The preferences window: a list of seven pages on the left, each editing a group of the main window's
// setting fields. OK and Apply copy the controls into the fields, switch the language and save; Cancel
// copies nothing.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;

namespace velmarond::app {

class TLanguages;
class TLanguagePage;
struct TSettingsFields;

// The pages by the number the list and the callers use.
enum class TSettingsPage { General = 1, Language, DataBurner, DataVolume, AudioBurner, AudioVolume, Warnings };

// The selected recorder as the main window's recorder list shows it, and its drive letter (null when
// it has none).
struct TRecorderLabel {
  QString Name;
  QChar Letter;
};

struct TSettingsHost {
  TSettingsFields& Fields;  // the main window's working copy
  const TLanguages& Languages;
  // Selects a language without saving and gives every open window its texts (the main window's
  // LoadLanguage with its ApplyLanguageTexts).
  std::function<void(const QString&)> LoadLanguage;
  // Writes the fields into the settings file (the main window's SaveSettingsNow).
  std::function<void()> SaveSettings;
  std::function<TRecorderLabel()> SelectedRecorder;
};

class TFormSettings : public QDialog {
  Q_OBJECT
 public:
  TFormSettings(TSettingsHost host, TSettingsPage page, QWidget* parent = nullptr);

  void ShowPage(TSettingsPage page);
  TSettingsPage CurrentPage() const;
  void ApplyTexts();
  // The buttons.
  void Ok();
  void Apply();
  // The Select button of the WAV folder.
  void SelectWavFolder();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct TBinding {
    std::function<void(const TSettingsFields&)> Load;
    std::function<void(TSettingsFields&)> Store;
  };

  // Page building (SettingsPages.cpp).
  void BuildPages();
  QWidget* BuildGeneralPage();
  QWidget* BuildDataBurnerPage();
  QWidget* BuildDataVolumePage();
  QWidget* BuildAudioBurnerPage();
  QWidget* BuildAudioVolumePage();
  QWidget* BuildWarningsPage();
  QWidget* BuildVolumeNameTab(int patternText, int incrementText, int tagsCaption, int tagsText,
                              QString TSettingsFields::*pattern, int TSettingsFields::*increment);
  void AddCheckBox(QVBoxLayout* layout, int text, bool TSettingsFields::*field, const char* name);
  void AddCacheTrackBar(QVBoxLayout* layout, int text, int TSettingsFields::*field, const char* name);
  void AddRecorderLabels(QVBoxLayout* layout, int nameText, int letterText);
  // Sets a widget's text from section [3] now and after every language switch.
  void OnTexts(std::function<void()> apply) { TextSetters.push_back(std::move(apply)); }
  QString Text(int number) const;

  void CommitControls();
  void SwitchLanguage();

  TSettingsHost Host;
  TSettingsPage StartPage;
  std::vector<TBinding> Bindings;
  std::vector<std::function<void()>> TextSetters;
  QListWidget* ListPages = nullptr;
  QStackedWidget* Pages = nullptr;
  TLanguagePage* PageLanguage = nullptr;
  QLineEdit* EditWavFolder = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonApply = nullptr;
};

// Holds the one preferences window there may be. Made by the main window once.
class TSettingsDialog {
 public:
  TSettingsDialog(TSettingsHost host, QWidget* parent) : Host(std::move(host)), Parent(parent) {}
  ~TSettingsDialog();
  TSettingsDialog(const TSettingsDialog&) = delete;
  TSettingsDialog& operator=(const TSettingsDialog&) = delete;

  // An open window is raised as it is (its page stays); otherwise a new one opens modally on `page`,
  // at the top of the screen and centred across it. Returns at once; the window frees itself when closed.
  void ShowSettings(TSettingsPage page);
  // After a language switch: the open window takes the new texts.
  void ApplyLanguageTexts();
  TFormSettings* Window() const { return Open; }

 private:
  TSettingsHost Host;
  QWidget* Parent;
  QPointer<TFormSettings> Open;
};

}  // namespace velmarond::app
