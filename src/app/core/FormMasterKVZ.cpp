/*
 * Builds and runs the main window. The constructor creates the widgets, the compilation
 * controller, the dispatcher that forwards commands to it, and the drive pieces. FormCreate then
 * loads the settings and the language, places the window, shows it and processes the command line.
 * The first showEvent runs FirstShow, which initialises the drives; later shows only refresh the
 * totals and the compilation state. Widget edits are written straight into Fields, so saving (in
 * the background, or waited for on close and on a language change) stores what the window shows.
 */
#include "app/core/FormMasterKVZ.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include "app/compilation/CompilationController.h"
#include "app/compilation/CompilationView.h"
#include "app/compilation/DiscSpaceGauge.h"
#include "app/core/AudioFiles.h"
#include "app/core/DriveEngines.h"
#include "app/core/DriveSelection.h"
#include "app/core/MediumMonitor.h"
#include "app/core/SpeedComboBox.h"
#include "device/NoDrivesPlatform.h"
#include "app/core/WindowPieces.h"
#include "app/workflows/ProgressWindowHolder.h"
#include "app/workflows/WorkflowTexts.h"
#include "app/core/WindowPlacement.h"
#include "app/dialogs/FormSelectLanguage.h"

namespace velmarond::app {
namespace {

// Interval in milliseconds of AddingTimer, whose timeout runs AddingTimerTick.
constexpr int AddingTimerIntervalMs = 500;
// How many numbers of section [10] SetStatusText compares a text against; a [10] text numbered 64
// or above is never recognised, so it is not shown again in a new language.
constexpr int StatusTextsToSearch = 64;
// Preferences page sent as the text argument of the Preferences action when the volume name help
// button is clicked.
constexpr int VolumeNamePreferencesPage = 4;
// Minimum pixel widths of the three status panels; only the third also gets stretch 1 and takes
// the rest of the bar.
constexpr int StatusPanelWidths[3] = {180, 200, 50};

}  // namespace

// The initializers read ProgramFolders and Arguments after the parameters were moved into them;
// this works because both members are declared before Store, LanguageTexts and CommandLine.
TFormMasterKVZ::TFormMasterKVZ(TProgramFolders folders, QStringList arguments, QWidget* parent)
    : QMainWindow(parent),
      ProgramFolders(std::move(folders)),
      Arguments(std::move(arguments)),
      Store(ProgramFolders.ConfigFolder),
      SettingsWriter([this](const std::string& reason) { ReportSettingsNotSaved(reason); }),
      LanguageTexts(ProgramFolders.LanguagesFolder),
      CommandLine(*this, Arguments),
      ProgramVersion(QStringLiteral(VELMAROND_VERSION)) {
  setObjectName(QStringLiteral("TFormMasterKVZ"));
  setMinimumSize(700, 480);
  // Starts with a platform that lists no drives; a UsePlatform call made before FormCreate
  // replaces it.
  UsePlatform(std::make_unique<device::NoDrivesPlatform>());
  AddingTimer.setInterval(AddingTimerIntervalMs);
  connect(&AddingTimer, &QTimer::timeout, this, &TFormMasterKVZ::AddingTimerTick);
  BuildActions();
  // The compilation must exist before BuildWindow, which puts its view and gauge into the layout,
  // and before the dispatcher that wraps it.
  CompilationPiece = std::make_unique<TCompilationController>(*this);
  CompilationPiece->SetAudioProbe(DecoderAudioProbe());
  Dispatcher = std::make_unique<TDispatchToCompilation>(*CompilationPiece);
  BuildWindow();
  BuildMenus();
  // The drive pieces need the window's widgets (the tray icon, the log) and take the commands that
  // the compilation hands on.
  MakeDrivePieces();
}

TFormMasterKVZ::~TFormMasterKVZ() {
  // The dispatcher may forward to the compilation: it goes first.
  Dispatcher.reset();
  // Unlike the default reverse-declaration order, the compilation goes before the drive pieces,
  // the drive selection and the engines, which are released last, in that order.
  CompilationPiece.reset();
  DrivePieces.reset();
  DriveChoice.reset();
  DriveEngines.reset();
}

// Lays out the toolbar, the command panel, a vertical splitter with the compilation area and gauge
// above the log, the three status panels and, where available, a tray icon.
void TFormMasterKVZ::BuildWindow() {
  MainToolBar = addToolBar(QStringLiteral("Main"));
  MainToolBar->setObjectName(QStringLiteral("ToolBarMain"));
  MainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  MainToolBar->setMovable(false);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);

  auto* commandPanel = new QWidget(central);
  commandPanel->setObjectName(QStringLiteral("PanelCommand"));
  auto* commandLayout = new QHBoxLayout(commandPanel);
  commandLayout->setContentsMargins(0, 0, 0, 0);
  LabelDrive = new QLabel(commandPanel);
  LabelVolumeName = new QLabel(commandPanel);
  LabelSpeed = new QLabel(commandPanel);
  CheckBoxCommandCloseDisc = new QCheckBox(commandPanel);
  CheckBoxCommandCloseDisc->setObjectName(QStringLiteral("CheckBoxCommandCloseDisc"));
  CheckBoxDriveQuickErase = new QCheckBox(commandPanel);
  CheckBoxDriveQuickErase->setObjectName(QStringLiteral("CheckBoxDriveQuickErase"));
  ComboBoxDriveName = new QComboBox(commandPanel);
  ComboBoxDriveName->setObjectName(QStringLiteral("ComboBoxDriveName"));
  ComboBoxDriveName->setMinimumWidth(260);
  EditVolumeName = new QLineEdit(commandPanel);
  EditVolumeName->setObjectName(QStringLiteral("EditVolumeName"));
  // Opens the volume name page of the preferences: the tags a name may hold are explained there.
  ButtonVolumeNameHelp = new QToolButton(commandPanel);
  ButtonVolumeNameHelp->setObjectName(QStringLiteral("ButtonVolumeNameHelp"));
  ButtonVolumeNameHelp->setAutoRaise(true);
  ButtonVolumeNameHelp->setIcon(QIcon::fromTheme(QStringLiteral("help-contextual"), QIcon(QStringLiteral(":/icons/help-hint.svg"))));
  // The page number travels as text, e.g. "4", with the Preferences action.
  connect(ButtonVolumeNameHelp, &QToolButton::clicked, this,
          [this] { Dispatch(TAction::Preferences, QString::number(VolumeNamePreferencesPage)); });
  ComboBoxSpeed = new TSpeedComboBox(commandPanel);
  // The speed entries are filled by ProbeSpeedList just before the drop-down opens, not when the
  // window is built.
  ComboBoxSpeed->BeforePopup = [this] { ProbeSpeedList(); };
  ComboBoxSpeed->setObjectName(QStringLiteral("ComboBoxSpeed"));
  ComboBoxSpeed->setMinimumWidth(90);
  // Edits go straight into Fields, so a save stores the current text without reading the widget.
  connect(EditVolumeName, &QLineEdit::textChanged, this, [this](const QString& text) { Fields.VolumeNameText = text; });
  for (QWidget* widget : std::initializer_list<QWidget*>{LabelDrive, ComboBoxDriveName, LabelVolumeName, EditVolumeName,
                                                         ButtonVolumeNameHelp,
                                                         LabelSpeed, ComboBoxSpeed, CheckBoxCommandCloseDisc,
                                                         CheckBoxDriveQuickErase})
    commandLayout->addWidget(widget);
  commandLayout->addStretch();
  // activated, unlike currentIndexChanged, fires only for a choice made by the user, so setting an
  // index from code calls neither RecorderChosen nor SpeedChosen.
  connect(ComboBoxDriveName, &QComboBox::activated, this, &TFormMasterKVZ::RecorderChosen);
  connect(ComboBoxSpeed, &QComboBox::activated, this, &TFormMasterKVZ::SpeedChosen);
  // toggled also fires for the setChecked calls in FormCreate when the value changes, writing the
  // same value back into Fields.
  connect(CheckBoxCommandCloseDisc, &QCheckBox::toggled, this, [this](bool on) { Fields.CloseDisc = on; });
  connect(CheckBoxDriveQuickErase, &QCheckBox::toggled, this, [this](bool on) { Fields.QuickErase = on; });
  layout->addWidget(commandPanel);

  auto* splitter = new QSplitter(Qt::Vertical, central);
  // Holds the getting-started panel and the tree view; FormCreate and ShowCompilationTree switch
  // between them.
  CompilationArea = new QStackedWidget(splitter);
  CompilationArea->setObjectName(QStringLiteral("CompilationArea"));
  GettingStarted = new QLabel(CompilationArea);
  GettingStarted->setObjectName(QStringLiteral("PanelGettingStarted"));
  GettingStarted->setAlignment(Qt::AlignCenter);
  GettingStarted->setWordWrap(true);
  GettingStarted->setFrameShape(QFrame::StyledPanel);
  CompilationArea->addWidget(GettingStarted);
  CompilationArea->addWidget(CompilationPiece->View());
  auto* compilationPanel = new QWidget(splitter);
  auto* compilationLayout = new QVBoxLayout(compilationPanel);
  compilationLayout->setContentsMargins(0, 0, 0, 0);
  compilationLayout->setSpacing(2);
  compilationLayout->addWidget(CompilationArea, 1);
  compilationLayout->addWidget(CompilationPiece->Gauge());
  LogView = new QTextBrowser(splitter);
  LogView->setObjectName(QStringLiteral("EmbeddedWBMemoLog"));
  LogView->setOpenExternalLinks(true);
  splitter->addWidget(compilationPanel);
  splitter->addWidget(LogView);
  // Initial heights in pixels of the compilation part and the log.
  splitter->setSizes({420, 180});
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  // Panels 0 and 1 show the totals (FormShowTotals); panel 2 shows the status text
  // (SetStatusText).
  for (int panel = 0; panel < 3; ++panel) {
    StatusPanels[panel] = new QLabel(this);
    StatusPanels[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
    StatusPanels[panel]->setMinimumWidth(StatusPanelWidths[panel]);
    statusBar()->addWidget(StatusPanels[panel], panel == 2 ? 1 : 0);
  }
  // Without a system tray TrayIcon stays null, and SetStatusText then skips the tooltip.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    TrayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    TrayIcon->show();
  }
}

void TFormMasterKVZ::FormCreate() {
  FilesAddedCount = FoldersAddedCount = 0;
  // Makes the show() below run FirstShow once.
  FirstShowPending = true;
  Fields.ToolbarLayout = QString::fromLatin1(DefaultToolbarLayout);
  ProgramFolders.CreateAll();
  ProgramFolders.MoveOldSettingsFile();

  const TSettingsLoadOutcome outcome = Store.LoadSettingsFile();
  // A run without a loadable settings file counts as the first run and opens the language chooser
  // below.
  IsFirstRun = !outcome.Loaded;
  Fields = LoadSettings(Store, ProgramFolders.ProgramFolder);
  // Needs the window geometry just loaded into Fields.
  PlaceWindow();
  CompilationPiece->ApplySettings();
  EditVolumeName->setText(Fields.VolumeNameText);
  // Loaded without saving here; only a language picked on the first run is saved at once.
  LoadLanguage(Fields.LanguageName, TSaveLanguage::No);
  // A damaged settings file was kept under another name; the log line names it through
  // <#filename>.
  if (!outcome.DamagedFileKeptAs.isEmpty())
    AddLogMessage(LanguageTexts.GetLanguageTextWith(
        11, 111, {QStringLiteral("<#filename>=") + LogValue(outcome.DamagedFileKeptAs)}));
  WriteUserConfig(QStringLiteral("VelmarondPath"), QApplication::applicationFilePath());
  CheckBoxCommandCloseDisc->setChecked(Fields.CloseDisc);
  SetStatusTextNumber(0);
  // TSaveLanguage::Yes makes LoadLanguage write the settings file immediately with the chosen
  // language.
  if (IsFirstRun) {
    const QString chosen = RunFirstRunLanguageChooser(GetText(3, 2), ProgramFolders.LanguagesFolder, this);
    LoadLanguage(chosen, TSaveLanguage::Yes);
  }
  ActionVersion->setText(GetText(0, 3) + QStringLiteral(" V.") + ProgramVersion);
  CheckBoxDriveQuickErase->setChecked(Fields.QuickErase);
  // show() sends the show event at once, so FirstShow has initialised the drives before the
  // command line below is processed.
  show();
  raise();
  activateWindow();
  ProcessCommandLine(JoinArguments(Arguments));
  // The same clean-up runs again in FormClose.
  DeleteFilesIn(ProgramFolders.TempFolder);
  CreatedWavFiles().DeleteCreated();
  // Entries the command line brought (or is still bringing) keep the tree in view.
  if (CompilationPiece->Tree().IsEmpty() && !CompilationPiece->Adding()) CompilationArea->setCurrentWidget(GettingStarted);
}

void TFormMasterKVZ::ShowCompilationTree() { CompilationArea->setCurrentWidget(CompilationPiece->View()); }
void TFormMasterKVZ::ScrollToLastVisibleNode() { CompilationPiece->View()->ScrollToLastVisible(); }
// panel must be 0, 1 or 2; the index is used as given.
void TFormMasterKVZ::SetStatusPanel(int panel, const QString& text) { StatusPanels[panel]->setText(text); }

TCreatedWavFiles TFormMasterKVZ::CreatedWavFiles() const {
  // The name is appended directly, so ProgramFolder is expected to end with a separator.
  return TCreatedWavFiles(ProgramFolders.ProgramFolder + QStringLiteral("created-wav.lst"));
}

// Hands the saved geometry, the primary screen (1024x768 at the origin when there is none) and
// every monitor's rectangle to PlaceMainWindow, and applies the rectangle it returns.
void TFormMasterKVZ::PlaceWindow() {
  QScreen* primary = QGuiApplication::primaryScreen();
  QList<QRect> monitors;
  for (QScreen* screen : QGuiApplication::screens()) monitors.append(screen->geometry());
  const QRect placed = PlaceMainWindow({Fields.WindowTop, Fields.WindowLeft, Fields.WindowHeight, Fields.WindowWidth},
                                       primary ? primary->geometry() : QRect(0, 0, 1024, 768), monitors);
  resize(placed.size());
  move(placed.topLeft());
}

// Runs on every show, including the ones after an operation.
void TFormMasterKVZ::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
}

// Fills the placeholders with zeros, so both totals panels read as an empty compilation.
void TFormMasterKVZ::FormShowTotals() {
  const QStringList emptyTotals = {QStringLiteral("<#SizeAuto>=0 KB"), QStringLiteral("<#Minutes>=0"),
                                   QStringLiteral("<#Seconds>=0"), QStringLiteral("<#MSeconds>=0")};
  StatusPanels[0]->setText(LanguageTexts.GetLanguageTextWith(15, 0, emptyTotals));
  StatusPanels[1]->setText(LanguageTexts.GetLanguageTextWith(15, 1, emptyTotals));
}

void TFormMasterKVZ::FormShow() {
  // The window shows again after every operation: a filled compilation keeps its totals.
  if (CompilationPiece->Tree().IsEmpty()) FormShowTotals();
  RefreshCompilationState(TRefresh::Quiet);
  if (FirstShowPending) {
    FirstShowPending = false;
    FirstShow();
  }
}

// Runs once, on the first show: applies the toolbar layout, attaches the log view, initialises the
// drives and writes the first log lines.
void TFormMasterKVZ::FirstShow() {
  ApplyToolbarLayout(Fields.ToolbarLayout);
  MessageLog.AttachView(LogView);
  CompilationPiece->RefreshPaste();
  InitializeDrives();
  ResetCaption();
  // InitializeDrives has set SelectedDriveName; an empty name means no recorder was found, e.g. a
  // line like "NAME - E:" is logged only when one was.
  if (!SelectedDriveName.isEmpty())
    AddLogMessage(SelectedDriveName + QStringLiteral(" - ") + SelectedDriveLetter + QLatin1Char(':'));
  AddLogMessage(GetText(11, 0));
}

void TFormMasterKVZ::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

// Waits for the settings file before the temp folder and created WAV files are removed.
void TFormMasterKVZ::FormClose() {
  SaveSettingsNow();
  DeleteFilesIn(ProgramFolders.TempFolder);
  CreatedWavFiles().DeleteCreated();
}

void TFormMasterKVZ::SaveSettingsNow() {
  // Save only hands the table to the writer; Wait blocks until it is on disk.
  SaveSettingsInBackground();
  SettingsWriter.Wait();
}

// Called on the settings writer's thread or the window's; the log line is written on the window's.
void TFormMasterKVZ::ReportSettingsNotSaved(const std::string& reason) {
  qWarning("settings not saved: %s", reason.c_str());
  const QString error = QStringLiteral("<#error>=") + LogValue(QString::fromStdString(reason));
  // Queued to the window's thread, so the log line is added there even when the writer's thread
  // reports; from the window's thread it still appears only after the current event.
  QMetaObject::invokeMethod(this, [this, error] {
    AddLogMessage(LanguageTexts.GetLanguageTextWith(OwnTextSection, OwnTextSettingsNotSaved, {error}));
  }, Qt::QueuedConnection);
}

// Copies the view state and the window frame into Fields, stores Fields into the table, then hands
// the table and file path to the background writer without waiting.
void TFormMasterKVZ::SaveSettingsInBackground() {
  CompilationPiece->SaveViewState();
  const QRect frame = geometry();
  Fields.WindowTop = frame.top();
  Fields.WindowLeft = frame.left();
  Fields.WindowHeight = frame.height();
  Fields.WindowWidth = frame.width();
  StoreSettings(Fields, ProgramVersion, Store);
  // The previous file stays intact when a save fails; the reason goes to the diagnostic output.
  const Result<QString> path = Store.SettingsFileToSave();
  // Without a path nothing is written, and the failure is reported like a failed write.
  if (!path) {
    ReportSettingsNotSaved(path.GetError().Text);
    return;
  }
  SettingsWriter.Save(*path, Store.Table());
}

// Fields takes the name the texts report after the selection rather than the requested one, e.g.
// an empty name ends as ENGLISH.
void TFormMasterKVZ::LoadLanguage(const QString& name, TSaveLanguage save) {
  LanguageTexts.SelectLanguage(name);
  Fields.LanguageName = LanguageTexts.LanguageName();
  // Right-to-left only for ARABIC, HEBREW and PERSIAN.
  QGuiApplication::setLayoutDirection(LanguageLayoutDirection(Fields.LanguageName));
  if (save == TSaveLanguage::Yes) SaveSettingsNow();
  // e.g. LanguagesFolder + "GERMAN.INI"; the folder is expected to end with a separator.
  WriteUserConfig(QStringLiteral("CurrentLanguage"),
                  ProgramFolders.LanguagesFolder + Fields.LanguageName + QStringLiteral(".INI"));
  ApplyLanguageTexts();
}

// Opens the file at each call; QSettings writes the value out when it goes out of scope.
void TFormMasterKVZ::WriteUserConfig(const QString& key, const QString& value) const {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QStringLiteral("/velmarond/velmarond.conf");
  QSettings config(path, QSettings::IniFormat);
  config.setValue(key, value);
}

// Each line also goes to the progress window's log once the drive pieces exist; during
// construction they do not yet.
void TFormMasterKVZ::AddLogMessage(const QString& text, TLineBreak lineBreak, TTimeStamp timeStamp) {
  MessageLog.AddLogMessage(text, lineBreak, timeStamp);
  if (DrivePieces) DrivePieces->Progress().AddLogMessage(text, lineBreak, timeStamp);
}

void TFormMasterKVZ::SetStatusTextNumber(int number) {
  SetStatusText(GetText(10, number));
  // Set after SetStatusText, whose search may find an earlier number with the same text, e.g. [10]
  // 2 for number 5; the number given here wins.
  StatusTextNumber = number;
}

void TFormMasterKVZ::ApplyStatusTexts() {
  // A number of -1 means a text from outside section [10], which is left as shown.
  if (StatusTextNumber >= 0) SetStatusTextNumber(StatusTextNumber);
  // The totals of a filled compilation are written again by its next refresh.
  if (CompilationPiece->Tree().IsEmpty()) FormShowTotals();
}

void TFormMasterKVZ::SetStatusText(const QString& text) {
  // Callers pass texts of section [10]; finding which one it is lets a language change show it again
  // in the new language. Any other text stays as it is.
  StatusTextNumber = -1;
  // Stops at the first match; an empty text never matches, because GetText never returns an empty
  // string, and so keeps -1.
  for (int number = 0; number < StatusTextsToSearch && StatusTextNumber < 0; ++number)
    if (!text.isEmpty() && GetText(10, number) == text) StatusTextNumber = number;
  StatusPanels[2]->setText(text);
  if (TrayIcon) TrayIcon->setToolTip(text);
}

QString TFormMasterKVZ::StatusText() const { return StatusPanels[2]->text(); }

// e.g. title, " - NAME", " - E:", then " - status" when one is given; without a drive name " -
// DRIVE NOT FOUND" is used instead.
void TFormMasterKVZ::ResetCaption(const QString& status) {
  QString caption = GetText(0, 0);
  if (SelectedDriveName.isEmpty()) {
    caption += QStringLiteral(" - DRIVE NOT FOUND");
  } else {
    caption += QStringLiteral(" - ") + SelectedDriveName;
    // A null letter, for a device line without a ',', leaves the letter out.
    if (!SelectedDriveLetter.isNull()) caption += QStringLiteral(" - ") + SelectedDriveLetter + QLatin1Char(':');
  }
  if (!status.isEmpty()) caption += QStringLiteral(" - ") + status;
  setWindowTitle(caption);
}

void TFormMasterKVZ::SetMediumMonitor(TMediumMonitor* monitor) {
  connect(monitor, &TMediumMonitor::MediumChanged, this, &TFormMasterKVZ::OnMediumChanged);
}

void TFormMasterKVZ::SetSelectedDrive(const QString& displayName, const QString& deviceNode, QChar letter) {
  SelectedDriveName = displayName;
  SelectedDriveNode = deviceNode;
  SelectedDriveLetter = letter;
}

void TFormMasterKVZ::OnMediumChanged(const QString& deviceNode) {
  // An empty node means no drive is selected; changes of other drives are ignored.
  if (SelectedDriveNode.isEmpty() || deviceNode != SelectedDriveNode) return;
  MediumArrivedOrLeft();
  Dispatch(TAction::MediumChanged, deviceNode);
}

}  // namespace velmarond::app
