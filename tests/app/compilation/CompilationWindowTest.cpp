// The compilation inside the main window: drops, paste, moves, rename, the action states, project
// files with their failures, and files handed over by a second start.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QPushButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "TreeFixtures.h"
#include "app/compilation/AddDialog.h"
#include "app/compilation/CompilationController.h"
#include "app/compilation/CompilationView.h"
#include "app/compilation/DiscSpaceGauge.h"
#include "app/compilation/LogTexts.h"
#include "app/core/CommandLine.h"
#include "app/core/FormMasterKVZ.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// Closes the next modal window (message box or dialog) and counts it.
void CloseNextModal(int* seen, int delayMs = 30) {
  // Polls every delayMs until some modal widget is active, then counts it in *seen and accepts it;
  // it must be armed before the call that opens the modal, because that call runs the modal's
  // event loop and does not return until the window is closed.
  QTimer::singleShot(delayMs, [seen] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++*seen;
      if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->accept();
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->accept();
    } else {
      // No modal yet: try again after the default 30 ms.
      CloseNextModal(seen);
    }
  });
}

// Selects rows of the add dialog's file list, as clicks with Ctrl held do.
void SelectInDialog(TAddDialog& dialog, const QStringList& paths) {
  // Finds the dialog's file-system model and, in each visible view showing it, replaces the
  // selection with the whole rows of the given paths.
  auto* model = dialog.findChild<QFileSystemModel*>();
  for (auto* view : dialog.findChildren<QAbstractItemView*>())
    if (view->isVisible() && view->model() == model) {
      view->selectionModel()->clearSelection();
      // model->index(path) only yields a valid row once the model has listed that folder, so
      // callers wait for the listing first.
      for (const QString& path : paths) view->selectionModel()->select(model->index(path), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Builds a drop payload of local file URLs; the caller owns the returned object.
QMimeData* UriList(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  data->setUrls(urls);
  return data;
}

}  // namespace

// Runs window-level tests against one program home (Home) and one folder of test files (Files)
// shared by all slots; each slot makes its own window and uses its own subfolder names so files
// from earlier slots do not mix in.
class CompilationWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir Home;
  QTemporaryDir Files;

  // A fresh main window per test, with its program folders under Home and no command-line
  // arguments; FormCreate must run before the window is used.
  std::unique_ptr<TFormMasterKVZ> MakeWindow() {
    auto window = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(Home.path()), QStringList{});
    window->FormCreate();
    return window;
  }
  QString File(const QString& name, qint64 size = 1) { return MakeFile(Files.filePath(name), size); }
  // Adds run in the controller's adder, so tests wait here before reading the tree.
  static void WaitForAdds(TFormMasterKVZ& window) { window.Compilation().Adder().WaitUntilDone(); }
  static QStringList TopNames(TFormMasterKVZ& window) { return ChildNames(window.Compilation().Tree().Root()); }
  // Actions are looked up by the index of their language text, so numbers such as 8 (Delete all)
  // are that index, not a menu position.
  static bool Enabled(TFormMasterKVZ& window, int textIndex) { return window.ActionByTextIndex(textIndex)->isEnabled(); }

 private slots:
  // Points the program at Home through VELMAROND_HOME before any window exists, and puts
  // QStandardPaths into test mode so standard locations resolve to test folders.
  void initTestCase() {
    qputenv("VELMAROND_HOME", Home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    int seen = 0;
    // Armed before the first window, because the first run opens a modal language chooser.
    CloseNextModal(&seen);  // the language chooser of the first run
    // This window only serves to get through the first run, then closes.
    auto first = MakeWindow();
    first->close();
  }

  // Three files dropped on the empty root arrive as the second, the third and then the first; QTRY
  // waits because adding runs in the background.
  void DropAddsSecondToLastThenFirst() {
    auto window = MakeWindow();
    const QStringList paths = {File("one.txt"), File("two.txt"), File("three.txt")};
    std::unique_ptr<QMimeData> data(UriList(paths));
    // Row and column -1 with an invalid parent drop onto the root.
    QVERIFY(window->Compilation().Model().dropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
    QTRY_COMPARE(TopNames(*window), (QStringList{"two.txt", "three.txt", "one.txt"}));
    // The log reports a total of three files/folders.
    QVERIFY(window->Log().Html().contains("Total files/folders ( 3 )"));
  }

  // The gauge counts the whole compilation, not the last of several adds.
  void GaugeCountsTheWholeCompilation() {
    // After two separate adds the gauge must report 3 files and 1 folder, counting both adds and
    // not only the last.
    auto window = MakeWindow();
    window->Compilation().AddPaths({File("first.txt"), File("second.txt")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::AsFiles);
    WaitForAdds(*window);
    // The folder is created only after the first add has finished, so it and its file come in
    // through the second add alone.
    QVERIFY(QDir().mkpath(Files.filePath("later")));
    File("later/third.txt");
    window->Compilation().AddPaths({Files.filePath("later")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::AsFiles);
    WaitForAdds(*window);
    // first.txt, second.txt and the folder "later"; third.txt inside it makes the third file
    // counted below.
    QTRY_COMPARE(TopNames(*window).size(), 3);
    const QString counts = window->Compilation().Gauge()->CountText();
    QVERIFY2(counts.contains("<b>3</b> files") && counts.contains("<b>1</b> dirs"), qPrintable(counts));
  }

  // Puts two file URLs on the clipboard in the file-manager format (an operation line, then one
  // encoded URL per line) and checks that the action at index 85 is enabled by it, adds the files
  // when triggered, and is disabled again once the clipboard is empty.
  void PasteFromFileManagerClipboard() {
    auto window = MakeWindow();
    auto* data = new QMimeData;
    data->setData("x-special/gnome-copied-files",
                  "copy\n" + QUrl::fromLocalFile(File("p1.txt")).toEncoded() + "\n" + QUrl::fromLocalFile(File("p 2.txt")).toEncoded());
    // The clipboard takes ownership of data.
    QApplication::clipboard()->setMimeData(data);
    // Polled with QTRY, giving the window's event loop time to react to the clipboard change.
    QTRY_VERIFY(Enabled(*window, 85));
    window->ActionByTextIndex(85)->trigger();
    WaitForAdds(*window);
    // Like a drop, the two files come in reversed, and the blank encoded in the URL comes back as
    // a plain blank in the name.
    QCOMPARE(TopNames(*window), (QStringList{"p 2.txt", "p1.txt"}));
    QApplication::clipboard()->clear();
    QTRY_VERIFY(!Enabled(*window, 85));
  }

  // One dialog takes files and folders (hidden ones too) from its file list: Add hands them over and
  // stays open, Select all and De-Select all act on the list, Add and Close adds and closes.
  void AddDialogPicksFilesAndFolders() {
    auto window = MakeWindow();
    // The pick folder holds a.txt, .hidden, b.txt and the folder sub: four entries.
    const QString a = File("pick/a.txt"), hidden = File("pick/.hidden"), b = File("pick/b.txt");
    const QString sub = QFileInfo(File("pick/sub/in.txt")).absolutePath();
    TSettingsFields fields;
    fields.AddDialogFolder = Files.filePath("pick");
    QList<QStringList> handed;
    // The dialog gets a settings copy with its start folder and a callback that records each
    // handed-over list, so no compilation is involved.
    TAddDialog dialog(window->Languages(), fields, [&](const QStringList& paths) { handed.append(paths); }, window.get());
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model != nullptr);
    // QFileSystemModel lists folders in the background; four rows only appear once the hidden file
    // is listed as well.
    QTRY_COMPARE(model->rowCount(model->index(Files.filePath("pick"))), 4);

    SelectInDialog(dialog, {a, sub});
    // Add hands over the file and the folder in one list and leaves the dialog open.
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    QCOMPARE(handed.size(), 1);
    QCOMPARE(QSet<QString>(handed[0].begin(), handed[0].end()), (QSet<QString>{a, sub}));
    QVERIFY(dialog.isVisible());
    // A folder in the selection does not turn the button into Qt's "Open".
    QPushButton* addAndClose = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    // The Open button keeps the label the language texts give it, even with a folder selected.
    QTRY_COMPARE(addAndClose->text(), window->Languages().GetLanguageText(9, 9));

    QTest::mouseClick(dialog.DeselectAllButton(), Qt::LeftButton);
    QVERIFY(dialog.SelectedPaths().isEmpty());
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    // With an empty selection Add hands nothing over.
    QCOMPARE(handed.size(), 1);  // nothing selected, nothing handed over

    QTest::mouseClick(dialog.SelectAllButton(), Qt::LeftButton);
    const QStringList all = dialog.SelectedPaths();
    // Select all takes every entry, the hidden file and the folder included.
    QCOMPARE(QSet<QString>(all.begin(), all.end()), (QSet<QString>{a, hidden, b, sub}));
    QTest::mouseClick(addAndClose, Qt::LeftButton);
    QCOMPARE(handed.size(), 2);
    // Add and Close hands over exactly the list SelectedPaths gave, in the same order, then
    // accepts the dialog.
    QCOMPARE(handed[1], all);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The dialog's remembered folder is still the start folder after closing.
    QCOMPARE(fields.AddDialogFolder, Files.filePath("pick"));
  }

  // Through the window: what Add hands over arrives in the tree while the dialog is still open.
  void AddDialogAddsToTheTree() {
    // Runs the real Add action, whose dialog is modal, so drive runs from timers inside that modal
    // loop.
    auto window = MakeWindow();
    const QString first = File("dialog/first.txt"), folder = QFileInfo(File("dialog/folder/x.txt")).absolutePath();
    window->Settings().AddDialogFolder = Files.filePath("dialog");
    QStringList namesWhileOpen;
    // Retries every 20 ms until the add dialog is the active modal and its model has listed at
    // least two entries; then adds the folder and the file in two steps, waiting for each, records
    // the top names while still open, and rejects.
    std::function<void()> drive = [&] {
      auto* dialog = qobject_cast<TAddDialog*>(QApplication::activeModalWidget());
      auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
      if (model == nullptr || model->rowCount(model->index(Files.filePath("dialog"))) < 2) {
        QTimer::singleShot(20, drive);
        return;
      }
      SelectInDialog(*dialog, {folder});
      dialog->AddSelected();
      window->Compilation().Adder().WaitUntilDone();
      SelectInDialog(*dialog, {first});
      dialog->AddSelected();
      window->Compilation().Adder().WaitUntilDone();
      namesWhileOpen = TopNames(*window);
      dialog->reject();
    };
    QTimer::singleShot(0, drive);
    QTimer::singleShot(20000, [] {  // never hang the run if the dialog did not come up as expected
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    window->ActionByTextIndex(34)->trigger();  // Add
    // The names seen with the dialog open already hold both adds, in the order they were handed
    // over, and rejecting the dialog changes nothing afterwards.
    QCOMPARE(namesWhileOpen, (QStringList{"folder", "first.txt"}));
    QCOMPARE(TopNames(*window), (QStringList{"folder", "first.txt"}));
    // The folder came in with its content.
    QCOMPARE(ChildNames(window->Compilation().Tree().Root()->Child(0)), QStringList{"x.txt"});
  }

  // Checks which actions the compilation state enables, and that Delete all asks only when there
  // is something to delete.
  void ActionStates() {
    auto window = MakeWindow();
    int seen = 0;
    // No closer is armed here, so a question box would keep trigger from returning.
    window->ActionByTextIndex(8)->trigger();  // Delete All on an empty tree asks nothing
    QTest::qWait(100);
    QCOMPARE(seen, 0);
    QDir().mkpath(Files.filePath("only-folder"));
    // A folder alone: nothing to burn and no current item to rename, but a new folder can be made.
    window->Compilation().AddPaths({Files.filePath("only-folder")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    QVERIFY(!Enabled(*window, 14));  // Burn
    QVERIFY(Enabled(*window, 4));    // New folder
    QVERIFY(!Enabled(*window, 2));   // Rename
    window->Compilation().AddPaths({File("f.txt")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    QVERIFY(Enabled(*window, 8));   // Delete all
    QVERIFY(Enabled(*window, 30));  // Select all
    QVERIFY(!Enabled(*window, 6));  // Delete selected: nothing selected
    QVERIFY(Enabled(*window, 14));  // Burn: the compilation holds a file
    // The current row is set directly, then RefreshCompilationState is called so the action states
    // take it into account.
    window->Compilation().View()->setCurrentIndex(window->Compilation().Model().index(0, 0));
    window->RefreshCompilationState(TRefresh::Quiet);
    QVERIFY(Enabled(*window, 2));
    QVERIFY(Enabled(*window, 6));
    // With entries present Delete all asks once, and accepting the box empties the tree.
    CloseNextModal(&seen);
    window->ActionByTextIndex(8)->trigger();  // now it asks
    QCOMPARE(seen, 1);
    QVERIFY(window->Compilation().Tree().IsEmpty());
  }

  void EscapeStopsALongAdd() {
    auto window = MakeWindow();
    // 200 folders with one file each, plus the top folder, make 401 nodes for a complete add.
    for (int folder = 0; folder < 200; ++folder) File(QStringLiteral("esc-big/d%1/f.txt").arg(folder));
    // The window must be active for the Escape key click to reach it.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->Compilation().AddPaths({Files.filePath("esc-big")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::Import);
    // AddPaths returns while the add is still running.
    QVERIFY(window->Compilation().Adding());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Escape stops the add at once: Adding is false right after the key click, and fewer than 401
    // nodes got in.
    QVERIFY(!window->Compilation().Adding());
    QVERIFY(window->Compilation().Tree().Totals().NodeCount < 401);
    QVERIFY(!window->windowTitle().contains("Added"));  // the adding bracket was closed
  }

  void MovesWithinTheTree() {
    auto window = MakeWindow();
    TCompilationController& compilation = window->Compilation();
    File("mv/folder/inside.txt");
    // The top level gets the folder (holding inside.txt), a.txt, b.txt and a second inside.txt.
    compilation.AddPaths({Files.filePath("mv/folder"), File("mv/a.txt"), File("mv/b.txt"), File("mv/inside.txt")},
                         TCompilationController::TOrder::AsGiven, TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    TCompilationModel& model = compilation.Model();
    const auto indexOf = [&](const QString& name) { return model.IndexOf(compilation.Tree().Root()->ChildNamed(name)); };
    // a.txt and b.txt dropped on the folder become its last entries; inside.txt meets a duplicate.
    std::unique_ptr<QMimeData> drag(model.mimeData({indexOf("a.txt"), indexOf("b.txt"), indexOf("inside.txt")}));
    // Dropping a.txt, b.txt and inside.txt on the folder moves the first two to its end and
    // refuses inside.txt, whose name the folder already holds; dropMimeData reports false for this
    // mixed drop.
    QVERIFY(!model.dropMimeData(drag.get(), Qt::MoveAction, -1, 0, indexOf("folder")));
    QTRY_COMPARE(ChildNames(compilation.Tree().Root()->ChildNamed("folder")), (QStringList{"inside.txt", "a.txt", "b.txt"}));
    QCOMPARE(TopNames(*window), (QStringList{"folder", "inside.txt"}));
    QVERIFY(window->Log().Html().contains("Cannot move"));
    // Dropped on a file: before it.
    const QModelIndex folder = indexOf("folder");
    // Row 2 of the folder is now b.txt, after inside.txt and a.txt.
    std::unique_ptr<QMimeData> back(model.mimeData({model.index(2, 0, folder)}));
    // A drop onto a file places the moved entry before that file, in the file's own parent.
    model.dropMimeData(back.get(), Qt::MoveAction, -1, 0, indexOf("inside.txt"));
    QTRY_COMPARE(TopNames(*window), (QStringList{"folder", "b.txt", "inside.txt"}));
  }

  // Each row gives the text set as the first entry's name, the name expected afterwards and how
  // many boxes appear.
  void RenameChecks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("boxes");
    QTest::newRow("colon") << "a:b.txt" << "a:b.txt" << 0;
    // A slash is refused with a box, and the name stays r1.txt.
    QTest::newRow("slash") << "a/b.txt" << "r1.txt" << 1;
    QTest::newRow("sibling's exact name") << "r2.txt" << "r1.txt" << 1;
    QTest::newRow("sibling's name in other case") << "R2.TXT" << "R2.TXT" << 0;
    QTest::newRow("own name in other case") << "R1.TXT" << "R1.TXT" << 0;
    // A blank text is ignored silently: no box and the old name.
    QTest::newRow("blank") << "   " << "r1.txt" << 0;
  }
  void RenameChecks() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(int, boxes);
    auto window = MakeWindow();
    window->Compilation().AddPaths({File("r1.txt"), File("r2.txt")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    int seen = 0;
    // The closer is armed only when a box is expected, since a box would block setData until
    // closed.
    if (boxes > 0) CloseNextModal(&seen);
    TCompilationModel& model = window->Compilation().Model();
    // Row 0 is r1.txt; setData with EditRole is the rename path checked here.
    model.setData(model.index(0, 0), text, Qt::EditRole);
    QCOMPARE(seen, boxes);
    QCOMPARE(TopNames(*window).first(), name);
  }

  // File names go into the HTML log as text, never as markup.
  void LogEscapesNames() {
    // Two files with the same markup-like name in different folders: the second meets the first's
    // name and is logged with its path.
    auto window = MakeWindow();
    const QString first = File("esc1/x<b>y.txt");
    const QString second = File("esc2/x<b>y.txt");
    window->Compilation().AddPaths({first, second}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    // The brackets appear as &lt; and &gt;, and the raw form appears nowhere.
    QVERIFY(window->Log().Html().contains("esc2/x&lt;b&gt;y.txt"));
    QVERIFY(!window->Log().Html().contains("x<b>y"));
  }

  // An entry whose source has gone since it was added (a project from an older day) disappears the
  // first time it is shown.
  void VanishedSourceLeavesTheTree() {
    auto window = MakeWindow();
    TCompilationTree& tree = window->Compilation().Tree();
    // Both entries go into the tree directly, skipping the adder, so the missing source is not
    // noticed on the way in.
    tree.Add(nullptr, FileData("gone.txt", Files.filePath("never-there/gone.txt")));
    tree.Add(nullptr, FileData("stays.txt", File("stays.txt")));
    TCompilationModel& model = window->Compilation().Model();
    // The missing entry's display text is an invalid QVariant; stays.txt still being row 1 shows
    // the removal comes after data() returns, which QTRY then waits for.
    QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("stays.txt"));
    QTRY_COMPARE(TopNames(*window), QStringList{"stays.txt"});
  }

  // Saves a folder with a 33-byte file, a 7-byte file and a volume name, clears with New, loads it
  // back, then checks a damaged load and a failing save.
  void ProjectRoundTripAndFailures() {
    auto window = MakeWindow();
    TCompilationController& compilation = window->Compilation();
    File("proj/sub/deep.txt", 33);
    compilation.AddPaths({Files.filePath("proj"), File("proj-top.txt", 7)}, TCompilationController::TOrder::AsGiven,
                         TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    window->VolumeNameBox()->setText("Saved name");
    const QString path = Files.filePath("round.kvz");
    QVERIFY(compilation.SaveProjectTo(path));

    // Suppressing the confirmation lets New run without a box.
    window->Settings().ConfirmNewProject.Suppressed = true;
    // New empties both the tree and the volume name box.
    window->ActionByTextIndex(70)->trigger();  // New
    QVERIFY(compilation.Tree().IsEmpty());
    QVERIFY(window->VolumeNameBox()->text().isEmpty());
    QVERIFY(compilation.LoadProject(path));
    QCOMPARE(TopNames(*window), (QStringList{"proj", "proj-top.txt"}));
    // 33 + 7 = 40 bytes after loading, so sizes come back with the entries.
    QCOMPARE(compilation.Tree().Totals().TotalSize, qint64(40));
    QCOMPARE(window->VolumeNameBox()->text(), QStringLiteral("Saved name"));

    // A damaged project is said and changes nothing.
    QFile file(path);
    // Overwriting two bytes at offset 40 is enough for the load to detect damage.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(40);
    file.write("XX");
    file.close();
    window->VolumeNameBox()->setText("kept");
    // The failed load leaves the tree and the volume name box as they were.
    QVERIFY(!compilation.LoadProject(path));
    QCOMPARE(TopNames(*window), (QStringList{"proj", "proj-top.txt"}));
    QCOMPARE(window->VolumeNameBox()->text(), QStringLiteral("kept"));
    QVERIFY(window->Log().Html().contains("is damaged"));

    // A save that fails is told in the log and in a box.
    int seen = 0;
    // The save into a folder that does not exist fails, and the box it raises is accepted by the
    // closer.
    CloseNextModal(&seen);
    QVERIFY(!compilation.SaveProjectTo(Files.filePath("missing/folder/p.kvz")));
    QCOMPARE(seen, 1);
    QVERIFY(window->Log().Html().contains("The project could not be saved"));
  }

  // A second start with files (blanks in names, relative paths) adds them to the running one.
  void FilesFromASecondStart() {
    // Acts out a second start: the forwarded line is built from relative names inside "second",
    // then the running window processes it.
    auto window = MakeWindow();
    File("second/with blank.txt");
    File("second/dir/in.txt");
    const QString saved = QDir::currentPath();
    // Relative names resolve against the current folder at the time of the call, so it is changed
    // just for that call and restored.
    QDir::setCurrent(Files.filePath("second"));
    const QString line = ForwardedCommandLine({"with blank.txt", "dir"}, window->Folders().TempFolder);
    QDir::setCurrent(saved);
    // The line is "A " followed by a path, and that file must be gone once the line is processed.
    QVERIFY(line.startsWith("A "));
    // The window first gets its own start line, as at startup.
    window->ProcessCommandLine("R");  // the start's own first command line
    window->ProcessCommandLine(line);
    WaitForAdds(*window);
    // Forwarded files come in as given, not reversed as in a drop.
    QCOMPARE(TopNames(*window), (QStringList{"with blank.txt", "dir"}));
    QVERIFY(!QFile::exists(line.mid(2)));
  }

  // A forwarded project path is loaded as a project: the cleared tree shows k.txt again, with no
  // wait after ProcessCommandLine.
  void ProjectFromASecondStart() {
    auto window = MakeWindow();
    window->Compilation().AddPaths({File("k.txt")}, TCompilationController::TOrder::AsGiven,
                                   TCompilationController::TPlaylists::Import);
    WaitForAdds(*window);
    const QString path = Files.filePath("second.kvz");
    QVERIFY(window->Compilation().SaveProjectTo(path));
    window->Compilation().Tree().Clear();
    window->ProcessCommandLine("R");
    window->ProcessCommandLine(ForwardedCommandLine({path}, window->Folders().TempFolder));
    QCOMPARE(TopNames(*window), QStringList{"k.txt"});
  }
};

// A full QApplication is created, which the windows, dialogs and clipboard need.
QTEST_MAIN(CompilationWindowTest)
#include "CompilationWindowTest.moc"
