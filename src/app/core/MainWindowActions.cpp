// The main window's actions, menus, toolbar layout and texts.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/compilation/CompilationController.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/Mnemonics.h"
#include "app/core/SpeedComboBox.h"
#include "app/core/ToolbarLayout.h"
#include "app/core/VirtualDiscs.h"
#include "app/core/WindowPieces.h"


namespace velmarond::app {
namespace {

// One row per action that BuildActions creates. TextIndex is the action's key in
// ActionsByTextIndex. ApplyLanguageTexts reads the caption at that number and the hint at the next
// one. Only rows with a Tag of 0 or more are entered in ActionsByTag, which is what the toolbar
// layout can place.
struct TActionSpec {
  int TextIndex;     // caption number in section [2]; the hint follows it
  int Tag;           // toolbar tag, -1 for actions without a button
  const char* Icon;  // freedesktop icon name; the built-in drawing of the same name stands in
  const char* Fallback = nullptr;  // the built-in drawing when it is not named as the theme icon
};

// The Tag values must stay distinct, since ActionsByTag keeps one action per tag. No row may use a
// TextIndex one above another row's, because that number is the other row's hint. An empty Icon,
// as in the four rows for Restore, Minimize, ShowLog and HideLog, gives the action no icon.
constexpr TActionSpec ActionSpecs[] = {
    {0, 0, "window-new"},           {2, 24, "edit-rename"},          {4, 25, "folder-new"},
    {6, 22, "edit-delete"},         {8, 23, "edit-clear"},           {10, 28, "view-sort-ascending", "collapse-all"},
    {12, 30, "document-properties"}, {14, 2, "media-record"},        {20, 11, "preferences-system"},
    {22, -1, "help-about"},         {24, -1, "help-contents"},       {28, 8, "dialog-information"},
    {30, 27, "edit-select-all"},    {32, -1, "application-exit"},    {34, 1, "list-add"},
    {36, 7, "edit-clear-all"},      {38, 9, "media-eject"},          {40, 10, "media-load"},
    {42, 3, "media-optical-audio"}, {46, -1, ""},                    {48, -1, ""},
    {50, -1, ""},                   {52, -1, ""},                    {54, -1, "preferences-desktop-locale"},
    {56, 29, "view-sort-descending", "expand-all"}, {58, 6, "document-import"},
    {66, 4, "media-optical", "burn-image"}, {68, 5, "document-save-as"}, {70, 32, "document-new"},
    {85, 34, "edit-paste"},         {89, 35, "document-open"},       {91, 36, "document-save"},
};

// Every value here must also be a TextIndex in ActionSpecs. The connections, shortcuts and menus
// look actions up with ActionsByTextIndex.value and do not check the result.
enum TextIndex { AddItems = 34, PasteItems = 85, DeleteSelectedItems = 6, RenameItem = 2, NewFolderItem = 4,
                 SelectAllItems = 30, CollapseAllItems = 10, ExpandAllItems = 56, PropertiesItem = 12,
                 NewProject = 70, OpenProject = 89, SaveProject = 91, Exit = 32, Erase = 36, Burn = 14,
                 DiscInfo = 28, DropWindow = 0, DeleteAllItems = 8, Restore = 46, Language = 54, Minimize = 48,
                 ShowLog = 50, HideLog = 52, BurnAudio = 42, BurnImage = 66, SaveImage = 68, ImportSession = 58,
                 Eject = 38, Load = 40, Preferences = 20, About = 22, Help = 24 };

// Commands whose window side is another piece's: they reach it through the dispatcher, and stay
// disabled while the dispatcher has nobody to take them.
struct TRoutedCommand {
  int TextIndex;
  TAction Action;
};
// BuildActions connects each entry to Dispatch with its TAction, and RefreshRoutedCommands sets
// each entry's enabled state.
constexpr TRoutedCommand RoutedCommands[] = {
    {Burn, TAction::DataBurn},           {BurnAudio, TAction::AudioBurn},   {BurnImage, TAction::BurnImage},
    {SaveImage, TAction::SaveImage},     {ImportSession, TAction::ImportSession}, {Erase, TAction::Erase},
    {DiscInfo, TAction::DiscInformation}, {Eject, TAction::Eject},          {Load, TAction::Load},
    {Preferences, TAction::Preferences},
};

// Main menu by caption number of section [8]; -1 is a separator.
const QList<QList<int>> MenuItems = {
    {NewProject, OpenProject, SaveProject, -1, DropWindow, -1, Exit},                                    // File
    {AddItems, -1, PasteItems, -1, DeleteSelectedItems, DeleteAllItems, RenameItem, NewFolderItem, -1,
     SelectAllItems, -1, PropertiesItem},                                                                // Edit
    {Burn, BurnAudio, -1, BurnImage, SaveImage, -1, ImportSession, Erase, -1, DiscInfo, -1, Eject, Load},  // Burner
    {Help, -1, About},                                                                                   // Help
    {Language, -1, Preferences},                                                                         // Tools
    {ShowLog, HideLog},                                                                                  // View
};
// The menu bar's order: Help comes last, as on every desktop.
constexpr int MenuBarOrder[] = {0, 1, 2, 4, 5, 3};
// Section of the language texts used for the virtual-disc menu.
constexpr int ProgramSection = 40;
// Preferences page passed as the argument when the Language action opens the preferences.
constexpr int LanguagePreferencesPage = 2;
// For VirtualDiscText and EjectVirtualDiscText the tooltip is the next number, so 3 and 6 are
// taken as well.
enum ProgramText { VirtualDiscText = 2, InsertBlankDisc = 4, EjectVirtualDiscText = 5 };

// Returns a null icon for an empty name. Otherwise it returns the theme icon, with the resource
// drawing as fallback. For {10, 28, "view-sort-ascending", "collapse-all"} that is the theme's
// "view-sort-ascending" or else ":/icons/collapse-all.svg". When that file does not exist, the
// fallback is a null icon.
QIcon ActionIcon(const TActionSpec& spec) {
  if (!*spec.Icon) return {};
  const QString drawing = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(spec.Fallback ? spec.Fallback : spec.Icon));
  return QIcon::fromTheme(QLatin1String(spec.Icon), QFile::exists(drawing) ? QIcon(drawing) : QIcon());
}

}  // namespace

// Fills ActionsByTextIndex, ActionsByTag and ActionVersion, which BuildMenus, ApplyLanguageTexts
// and ApplyToolbarLayout read. Captions are not set here: the actions stay without text until
// ApplyLanguageTexts runs.
void TFormMasterKVZ::BuildActions() {
  for (const TActionSpec& spec : ActionSpecs) {
    auto* action = new QAction(this);
    // For example, AddItems (34) becomes "Action34".
    action->setObjectName(QStringLiteral("Action%1").arg(spec.TextIndex));
    action->setIcon(ActionIcon(spec));
    ActionsByTextIndex.insert(spec.TextIndex, action);
    // The tag is also stored as the action's data, so a toolbar button's action carries its own
    // tag.
    if (spec.Tag >= 0) {
      action->setData(spec.Tag);
      ActionsByTag.insert(spec.Tag, action);
    }
  }
  // Connects the triggered signal of the action with that text index, with the window as context.
  // The connection therefore ends when the window is destroyed.
  const auto on = [this](int textIndex, auto handler) {
    connect(ActionsByTextIndex.value(textIndex), &QAction::triggered, this, handler);
  };
  on(Exit, [this] { close(); });
  on(DropWindow, [this] { ShowDropWindow(); });
  on(DeleteAllItems, [this] { DeleteAll(); });
  on(Restore, [this] { RestoreAndRaise(); });
  // Opens the preferences on their language page rather than through a dialog of its own.
  on(Language, [this] { Dispatch(TAction::Preferences, QString::number(LanguagePreferencesPage)); });
  on(Minimize, [this] { showMinimized(); });
  // Only the field changes here. RefreshCompilationState then shows or hides the log view and
  // swaps which of ShowLog and HideLog is visible.
  on(ShowLog, [this] { Fields.LogVisible = true; RefreshCompilationState(TRefresh::Quiet); });
  on(HideLog, [this] { Fields.LogVisible = false; RefreshCompilationState(TRefresh::Quiet); });
  on(AddItems, [this] { CompilationPiece->AddWithDialog(); });
  on(PasteItems, [this] { CompilationPiece->Paste(); });
  on(DeleteSelectedItems, [this] { CompilationPiece->DeleteSelected(); });
  on(RenameItem, [this] { CompilationPiece->RenameFocused(); });
  on(NewFolderItem, [this] { CompilationPiece->NewFolder(); });
  on(SelectAllItems, [this] { CompilationPiece->SelectAll(); });
  on(CollapseAllItems, [this] { CompilationPiece->CollapseAll(); });
  on(ExpandAllItems, [this] { CompilationPiece->ExpandAll(); });
  on(PropertiesItem, [this] { CompilationPiece->ShowProperties(); });
  on(NewProject, [this] { CompilationPiece->NewProject(); });
  on(OpenProject, [this] { CompilationPiece->OpenProject(); });
  on(SaveProject, [this] { CompilationPiece->SaveProject(); });
  on(About, [this] { ShowAbout(); });
  on(Help, [this] { ShowHelp(); });
  // The TAction is copied into a local so that each lambda captures its own command by value.
  for (const TRoutedCommand& routed : RoutedCommands) {
    const TAction action = routed.Action;
    on(routed.TextIndex, [this, action] { Dispatch(action); });
  }
  // Ctrl+C and Ctrl+X are copy and cut everywhere else, and Ctrl+A selects all; the commands that had
  // them in older layouts take keys of their own.
  const QList<std::pair<int, QKeySequence>> shortcuts = {
      {PasteItems, QKeySequence(Qt::CTRL | Qt::Key_V)},
      {DeleteSelectedItems, QKeySequence(Qt::CTRL | Qt::Key_D)},
      {RenameItem, QKeySequence(Qt::CTRL | Qt::Key_R)},
      {NewFolderItem, QKeySequence(Qt::CTRL | Qt::Key_N)},
      {SelectAllItems, QKeySequence(Qt::CTRL | Qt::Key_A)},
      {CollapseAllItems, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
      {ExpandAllItems, QKeySequence(Qt::CTRL | Qt::Key_Plus)},
      {PropertiesItem, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {Exit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {Burn, QKeySequence(Qt::CTRL | Qt::Key_B)},
      {BurnAudio, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
      {Erase, QKeySequence(Qt::CTRL | Qt::Key_E)},
      {DiscInfo, QKeySequence(Qt::CTRL | Qt::Key_I)},
      {Help, QKeySequence(Qt::Key_F1)}};
  // Each text index in this list must have an action, since the result of value() is used
  // directly.
  for (const auto& [textIndex, keys] : shortcuts) ActionsByTextIndex.value(textIndex)->setShortcut(keys);
  // A disabled item showing the program version in the Help menu. It is not in either map, so
  // ApplyLanguageTexts sets its text separately and ApplyMnemonics skips it.
  ActionVersion = new QAction(this);
  ActionVersion->setEnabled(false);
  // Sets the first enabled states. With no Dispatcher yet, every routed command starts disabled.
  RefreshRoutedCommands();
}

// Call this after anything that changes what the dispatcher can take. RefreshCompilationState
// calls it after the compilation's own refresh.
void TFormMasterKVZ::RefreshRoutedCommands() {
  // Burn, Burn audio and Save image also need a compilation with files, which the compilation's own
  // refresh decides; the others depend only on whether their piece takes them now.
  static const QSet<int> FollowTheCompilation = {Burn, BurnAudio, SaveImage};
  // For Burn, BurnAudio and SaveImage this can only disable. For example, when Burn is available
  // but the compilation refresh left it disabled, it stays disabled. When Burn is not available,
  // it is disabled whatever the compilation decided.
  for (const TRoutedCommand& routed : RoutedCommands) {
    QAction* action = ActionsByTextIndex.value(routed.TextIndex);
    const bool available = Dispatcher && Dispatcher->Available(routed.Action);
    if (!FollowTheCompilation.contains(routed.TextIndex))
      action->setEnabled(available);
    else if (!available)
      action->setEnabled(false);
  }
  // The help button next to the volume name follows the Preferences command. The null check allows
  // a call before that widget exists.
  if (ButtonVolumeNameHelp) ButtonVolumeNameHelp->setEnabled(Dispatcher && Dispatcher->Available(TAction::Preferences));
}

// Menus keeps MenuItems' order: File 0, Edit 1, Burner 2, Help 3, Tools 4, View 5. The menu bar
// shows them as 0, 1, 2, 4, 5, 3. Titles stay empty until ApplyLanguageTexts gives each menu
// section 8's text at its Menus index.
void TFormMasterKVZ::BuildMenus() {
  for (int i = 0; i < MenuItems.size(); ++i) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("Menu%1").arg(i));
    for (int item : MenuItems[i]) {
      if (item < 0)
        menu->addSeparator();
      else
        menu->addAction(ActionsByTextIndex.value(item));
    }
    Menus.append(menu);
  }
  for (int index : MenuBarOrder) menuBar()->addMenu(Menus[index]);
  // Just before the Edit menu opens, the compilation refreshes the paste command.
  connect(Menus[1], &QMenu::aboutToShow, CompilationPiece.get(), &TCompilationController::RefreshPaste);
  Menus[3]->addSeparator();
  Menus[3]->addAction(ActionVersion);

  // The disc of a virtual recorder: a blank medium of any kind goes in, or the disc comes out.
  Menus[2]->addSeparator();
  // The submenu and eject titles start empty, and ApplyLanguageTexts fills them from section 40.
  MenuVirtualDisc = Menus[2]->addMenu(QString());
  MenuVirtualDisc->setObjectName(QStringLiteral("MenuVirtualDisc"));
  MenuVirtualDisc->menuAction()->setIcon(QIcon::fromTheme(QStringLiteral("media-optical"), QIcon(QStringLiteral(":/icons/document-import.svg"))));
  MenuInsertBlankDisc = MenuVirtualDisc->addMenu(QString());
  MenuInsertBlankDisc->setObjectName(QStringLiteral("MenuInsertBlankDisc"));
  // One item per blank kind, with the kind in the item's data; choosing it inserts a blank disc of
  // that kind.
  for (int kind : BlankVirtualDiscKinds()) {
    QAction* insert = MenuInsertBlankDisc->addAction(VirtualDiscKindName(kind));
    insert->setData(kind);
    connect(insert, &QAction::triggered, this, [this, kind] { ChangeVirtualDisc(kind); });
  }
  ActionEjectVirtualDisc = MenuVirtualDisc->addAction(QString());
  ActionEjectVirtualDisc->setObjectName(QStringLiteral("ActionEjectVirtualDisc"));
  ActionEjectVirtualDisc->setIcon(QIcon::fromTheme(QStringLiteral("media-eject"), QIcon(QStringLiteral(":/icons/media-eject.svg"))));
  // A kind of -1 means eject in ChangeVirtualDisc.
  connect(ActionEjectVirtualDisc, &QAction::triggered, this, [this] { ChangeVirtualDisc(-1); });
  // Sets the submenu's first enabled state from SelectedVirtualFolder.
  UpdateVirtualDiscMenu();
}

// Mnemonics follow the captions of the language in use, menu by menu.
void TFormMasterKVZ::ApplyMnemonics() {
  // Menu titles are marked in menu bar order, so File gets the first pick of letters and Help,
  // which is last on the bar, gets the last.
  QStringList titles;
  for (int index : MenuBarOrder) titles << WithoutMnemonic(Menus[index]->title());
  const QStringList markedTitles = WithMnemonics(titles);
  for (int i = 0; i < markedTitles.size(); ++i) Menus[MenuBarOrder[i]]->setTitle(markedTitles[i]);
  // The two virtual-disc submenus get their own sets of letters, separate from the Burner menu's.
  QList<QMenu*> menus = Menus;
  menus << MenuVirtualDisc << MenuInsertBlankDisc;
  for (QMenu* menu : menus) {
    QList<QAction*> items;
    QStringList captions;
    for (QAction* item : menu->actions()) {
      // Separators have no caption, and the version item is left without a mnemonic.
      if (item->isSeparator() || item == ActionVersion) continue;
      items << item;
      captions << WithoutMnemonic(item->text());
    }
    const QStringList marked = WithMnemonics(captions);
    // WithMnemonics returns one caption per input, so items and marked line up index by index.
    for (int i = 0; i < items.size(); ++i) items[i]->setText(marked[i]);
  }
}

// Each action gets its caption from section 2 at its text index and its tooltip and status tip at
// the next number. For example, AddItems gets 2/34 and 2/35. This must run after BuildActions and
// BuildMenus, because it writes into their actions and menus.
void TFormMasterKVZ::ApplyLanguageTexts() {
  for (auto it = ActionsByTextIndex.cbegin(); it != ActionsByTextIndex.cend(); ++it) {
    it.value()->setText(GetText(2, it.key()));
    it.value()->setToolTip(GetText(2, it.key() + 1));
    it.value()->setStatusTip(GetText(2, it.key() + 1));
  }
  // The index here is the Menus index, not the menu bar position: Help, which is shown last, takes
  // 8/3.
  for (int menu = 0; menu < Menus.size(); ++menu) Menus[menu]->setTitle(GetText(8, menu));
  MenuVirtualDisc->setTitle(GetText(ProgramSection, VirtualDiscText));
  MenuVirtualDisc->menuAction()->setToolTip(GetText(ProgramSection, VirtualDiscText + 1));
  MenuInsertBlankDisc->setTitle(GetText(ProgramSection, InsertBlankDisc));
  ActionEjectVirtualDisc->setText(GetText(ProgramSection, EjectVirtualDiscText));
  ActionEjectVirtualDisc->setToolTip(GetText(ProgramSection, EjectVirtualDiscText + 1));
  LabelVolumeName->setText(GetText(20, 1));
  ButtonVolumeNameHelp->setToolTip(GetText(20, 6));
  LabelSpeed->setText(GetText(20, 2));
  // Before probing, the list holds only the placeholder 20/5. After probing, only the first entry
  // is renamed. It takes 20/5 when there are other entries, and 3/45 when it is the only one.
  if (!SpeedsProbed) {
    ComboBoxSpeed->clear();
    ComboBoxSpeed->addItem(GetText(20, 5));
  } else if (ComboBoxSpeed->count() > 0) {
    ComboBoxSpeed->setItemText(0, GetText(ComboBoxSpeed->count() > 1 ? 20 : 3, ComboBoxSpeed->count() > 1 ? 5 : 45));
  }
  CheckBoxCommandCloseDisc->setText(GetText(20, 3));
  LabelDrive->setText(GetText(3, 31));
  CheckBoxDriveQuickErase->setText(GetText(3, 46));
  GettingStarted->setText(GetText(4, 20));
  GettingStarted->setToolTip(GetText(4, 11));
  // ApplyMnemonics comes after every caption has been set, since setting a caption drops its
  // earlier marker.
  CompilationPiece->ApplyLanguageTexts();
  ApplyStatusTexts();
  ApplyMnemonics();
  // The version item reads the text 0/3, then " V.", then ProgramVersion.
  if (ActionVersion) ActionVersion->setText(GetText(0, 3) + QStringLiteral(" V.") + ProgramVersion);
  if (DrivePieces) DrivePieces->ApplyLanguageTexts();
}

// Rebuilds the toolbar from scratch in the order ParseToolbarLayout returns. Only the tags that
// ActionSpecs gives a button are passed to it as known.
void TFormMasterKVZ::ApplyToolbarLayout(const QString& layout) {
  MainToolBar->clear();
  const QList<int> keys = ActionsByTag.keys();
  const QSet<int> knownTags(keys.cbegin(), keys.cend());
  for (int tag : ParseToolbarLayout(layout, knownTags)) MainToolBar->addAction(ActionsByTag.value(tag));
}

}  // namespace velmarond::app
