// The compilation document: naming rules on the way in, name checks of rename and new folder,
// moves, sorting, totals and removal by text.

#include <QtTest>

#include "TreeFixtures.h"
#include "app/compilation/CompilationTree.h"
#include "app/compilation/LogTexts.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

// Drives TCompilationTree directly, with no window or model: each slot builds its own tree,
// sometimes hooks a TLogLines sink through SetLog, and checks stored names, child order and the
// numbered log lines in the order they came.
class CompilationTreeTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the incoming name, whether it is a folder, the name the tree stores and the log
  // numbers expected in order; together the rows pin a 106-character limit, with 106 itself
  // passing untouched.
  void AddedNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<int>>("logged");
    // 106 letters plus ".mp3" make 110 characters; the expected 102 letters plus ".mp3" are 106
    // again, so only the stem is shortened and the extension survives.
    const QString long110 = QString(106, 'a') + ".mp3";
    // A cut name logs two lines: first the too-long line, then the renamed line.
    QTest::newRow("110 characters with .mp3") << long110 << false << QString(102, 'a') + ".mp3"
                                              << QList<int>{TextFileTooLong, TextFileRenamed};
    // A folder has no extension to keep, so its name is simply its first 106 characters.
    QTest::newRow("folder cut to 106") << QString(110, 'b') << true << QString(106, 'b')
                                       << QList<int>{TextFolderTooLong, TextFolderRenamed};
    // An extension longer than the limit: the whole name is cut, never a negative length.
    const QString longExtension = "x." + QString(120, 'e');
    // "x." plus 120 letters is 122 characters; the expected result is "x." followed by 104
    // letters, the plain first 106.
    QTest::newRow("extension beyond the limit") << longExtension << false << longExtension.left(106)
                                                << QList<int>{TextFileTooLong, TextFileRenamed};
    // Replacing semicolons with underscores writes nothing to the log.
    QTest::newRow("semicolons") << "a;b;c.txt" << false << "a_b_c.txt" << QList<int>{};
    QTest::newRow("dot file keeps its name") << ".bashrc" << false << ".bashrc" << QList<int>{};
    QTest::newRow("106 exactly") << QString(106, 'c') << false << QString(106, 'c') << QList<int>{};
  }
  // Adds the row's entry to the root of a fresh tree (a null parent stands for the root), then
  // checks the node Add returns, its stored Data.Name and the exact sequence of log numbers.
  void AddedNames() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, expected);
    QFETCH(QList<int>, logged);
    TCompilationTree tree;
    TLogLines log;
    tree.SetLog(log.Sink());
    const TAddResult result = tree.Add(nullptr, folder ? FolderData(name, "/src/" + name) : FileData(name, "/src/" + name));
    QVERIFY(result.Node != nullptr);
    QCOMPARE(result.Node->Data.Name, expected);
    // The whole list is compared, so an extra, missing or reordered line fails the row.
    QCOMPARE(log.Numbers(), logged);
  }

  // Duplicates: the same source again is skipped silently; an exact name from another source is
  // skipped with a line; a name that only became equal on the way in is made unique; names that
  // differ only in letter case are different files.
  void Duplicates_data() {
    QTest::addColumn<TQueueNodeData>("first");
    QTest::addColumn<TQueueNodeData>("second");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("logged");
    QTest::newRow("same source") << FileData("a.txt", "/x/a.txt") << FileData("a.txt", "/x/a.txt") << QStringList{"a.txt"}
                                 << QList<int>{};
    QTest::newRow("same folder twice") << FolderData("d", "/x/d") << FolderData("d", "/x/d") << QStringList{"d"} << QList<int>{};
    // Same name from a different source: the second is dropped rather than renamed, with one
    // TextNameTaken line.
    QTest::newRow("other source, same name") << FileData("a.txt", "/x/a.txt") << FileData("a.txt", "/y/a.txt")
                                             << QStringList{"a.txt"} << QList<int>{TextNameTaken};
    // Names are compared with case here, so both stay, in the order added.
    QTest::newRow("case differs") << FileData("Readme.txt", "/x/Readme.txt") << FileData("README.TXT", "/x/README.TXT")
                                  << QStringList{"Readme.txt", "README.TXT"} << QList<int>{};
    // "a;b.txt" becomes "a_b.txt" on the way in, meets the existing entry and gets " (2)" before
    // its extension; only the made-unique line is logged, since the semicolon change itself is
    // silent.
    QTest::newRow("semicolon replaced onto a name") << FileData("a_b.txt", "/x/a_b.txt") << FileData("a;b.txt", "/x/a;b.txt")
                                                    << QStringList{"a_b.txt", "a_b (2).txt"} << QList<int>{TextNameMadeUnique};
    // Both incoming names are this 110-letter stem plus a digit and ".txt", 115 characters each.
    const QString stem(110, 'n');
    // Cut to 102 letters plus ".txt", the two names become equal; the second then needs " (2)",
    // and to stay at 106 its stem drops to 98 letters (98 + 4 + 4 = 106). Each name logs the cut
    // and the rename, and the second adds the made-unique line.
    QTest::newRow("shortened onto a name") << FileData(stem + "1.txt", "/x/1") << FileData(stem + "2.txt", "/x/2")
                                           << QStringList{QString(102, 'n') + ".txt", QString(98, 'n') + " (2).txt"}
                                           << QList<int>{TextFileTooLong, TextFileRenamed, TextFileTooLong,
                                                         TextFileRenamed, TextNameMadeUnique};
  }
  // Runs each pair twice: as two Add calls on a logged tree, then as one AddMany on a second tree
  // whose log is not checked; both must leave the same child names.
  void Duplicates() {
    QFETCH(TQueueNodeData, first);
    QFETCH(TQueueNodeData, second);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, logged);
    TCompilationTree tree;
    TLogLines log;
    tree.SetLog(log.Sink());
    tree.Add(nullptr, first);
    tree.Add(nullptr, second);
    QCOMPARE(ChildNames(tree.Root()), names);
    QCOMPARE(log.Numbers(), logged);
    // The same pair added as one batch (a folder's listing) gives the same result.
    TCompilationTree batch;
    batch.AddMany(nullptr, {first, second});
    QCOMPARE(ChildNames(batch.Root()), names);
  }

  // In one folder's listing "a;b" sorts before "a_b": the real "a_b" must keep its name.
  void ChangedNameNeverPushesOutARealOne() {
    TCompilationTree tree;
    const std::vector<TQueueNode*> added = tree.AddMany(nullptr, {FileData("a;b", "/x/a;b"), FileData("a_b", "/x/a_b")});
    // The semicolon entry comes first and keeps that place, yet it is the one that takes "a_b
    // (2)", so inside one batch an unchanged name wins over a name that only matched after
    // replacement.
    QCOMPARE(ChildNames(tree.Root()), (QStringList{"a_b (2)", "a_b"}));
    // added[1] is the entry from the second input, the real "a_b".
    QCOMPARE(added[1]->Data.SourcePath, QStringLiteral("/x/a_b"));
  }

  // Rows give a proposed name and the TNameProblem expected from CheckNewName, stored as int so it
  // fits a plain test column.
  void NameChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("problem");
    using P = TCompilationTree::TNameProblem;
    // A colon passes, while the path separators and the characters in the loop below are Invalid.
    QTest::newRow("colon accepted") << "a:b.txt" << int(P::None);
    QTest::newRow("slash refused") << "a/b.txt" << int(P::Invalid);
    QTest::newRow("backslash refused") << "a\\b" << int(P::Invalid);
    // One row per character, named after it, each placing that character between "x" and "y".
    for (const char* bad : {"*", "\"", "<", ">", "|"})
      QTest::newRow(qPrintable(QStringLiteral("refused %1").arg(bad))) << QStringLiteral("x%1y").arg(bad) << int(P::Invalid);
    // Only an exact match with a sibling's name is Taken; that name in another case, or any case
    // of the node's own name, is None.
    QTest::newRow("sibling's exact name") << "Other.txt" << int(P::Taken);
    QTest::newRow("sibling's name in other case") << "OTHER.TXT" << int(P::None);
    QTest::newRow("own name in other case") << "SELF.TXT" << int(P::None);
    QTest::newRow("own name") << "self.txt" << int(P::None);
    // A typed name may be 260 characters, a separate limit from the 106 applied to added names.
    QTest::newRow("261 characters") << QString(261, 'l') << int(P::Invalid);
    QTest::newRow("260 characters") << QString(260, 'l') << int(P::None);
  }
  // Builds a root holding "self.txt" and "Other.txt" and checks the row's name as a new name for
  // self under the root; self is passed as the node being renamed, and its own name in any case is
  // accepted.
  void NameChecks() {
    QFETCH(QString, name);
    QFETCH(int, problem);
    TCompilationTree tree;
    TQueueNode* self = tree.Add(nullptr, FileData("self.txt", "/x/self.txt")).Node;
    tree.Add(nullptr, FileData("Other.txt", "/x/Other.txt"));
    QCOMPARE(int(tree.CheckNewName(nullptr, name, self)), problem);
  }

  // Rename must re-key the parent's name lookup: afterwards the node is found under the new name
  // only, and the old name is free again.
  void RenameKeepsTheIndex() {
    TCompilationTree tree;
    TQueueNode* node = tree.Add(nullptr, FileData("a.txt", "/x/a.txt")).Node;
    tree.Rename(node, "A.TXT");
    QCOMPARE(tree.Root()->ChildNamed("A.TXT"), node);
    QVERIFY(tree.Root()->ChildNamed("a.txt") == nullptr);
    // This add from another source succeeds only because "a.txt" is no longer held by the renamed
    // node.
    QVERIFY(tree.Add(nullptr, FileData("a.txt", "/y/a.txt")).Node != nullptr);
  }

  // root: dir (x.txt, a.txt), a.txt, b.txt, c.txt
  void Moves_data() {
    QTest::addColumn<QString>("moved");  // "dir/x.txt" names one inside the folder
    QTest::addColumn<QString>("into");   // empty: the root
    // -1 appends at the end of the target; other values are positions in the target's child list
    // as it stands before the move.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QStringList>("rootNames");
    QTest::addColumn<QStringList>("folderNames");
    // b.txt leaves the root and is appended after dir's two entries.
    QTest::newRow("file onto folder") << "b.txt" << "dir" << -1 << true << QStringList{"dir", "a.txt", "c.txt"}
                                      << QStringList{"x.txt", "a.txt", "b.txt"};
    // dir already holds an a.txt, so the move is refused, both lists stay as they were and one
    // TextMoveNameTaken line is logged.
    QTest::newRow("duplicate refused") << "a.txt" << "dir" << -1 << false << QStringList{"dir", "a.txt", "b.txt", "c.txt"}
                                       << QStringList{"x.txt", "a.txt"};
    // Row 3 counts in the list before the move, [dir, a.txt, b.txt, c.txt], so dir lands in front
    // of c.txt and ends up third.
    QTest::newRow("down within a folder") << "dir" << "" << 3 << true << QStringList{"a.txt", "b.txt", "dir", "c.txt"}
                                          << QStringList{"x.txt", "a.txt"};
    QTest::newRow("to the end") << "dir" << "" << -1 << true << QStringList{"a.txt", "b.txt", "c.txt", "dir"}
                                << QStringList{"x.txt", "a.txt"};
    // x.txt goes to row 0 of the root, ahead of the folder it came from.
    QTest::newRow("up out of a folder") << "dir/x.txt" << "" << 0 << true << QStringList{"x.txt", "dir", "a.txt", "b.txt", "c.txt"}
                                        << QStringList{"a.txt"};
    // A folder cannot become its own child; Move returns false and nothing changes.
    QTest::newRow("folder into itself") << "dir" << "dir" << -1 << false << QStringList{"dir", "a.txt", "b.txt", "c.txt"}
                                        << QStringList{"x.txt", "a.txt"};
  }
  // Every row rebuilds the same layout, finds the moved node by name (a "dir/" prefix looks inside
  // the folder), moves it into the named folder or the root, and compares Move's result and both
  // child lists.
  void Moves() {
    QFETCH(QString, moved);
    QFETCH(QString, into);
    QFETCH(int, row);
    QFETCH(bool, moves);
    QFETCH(QStringList, rootNames);
    QFETCH(QStringList, folderNames);
    TCompilationTree tree;
    TLogLines log;
    tree.SetLog(log.Sink());
    TQueueNode* dir = tree.Add(nullptr, FolderData("dir", "/x/dir")).Node;
    tree.Add(dir, FileData("x.txt", "/x/dir/x.txt"));
    tree.Add(dir, FileData("a.txt", "/x/dir/a.txt"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.Add(nullptr, FileData(name, QStringLiteral("/x/%1").arg(name)));
    TQueueNode* node = moved.startsWith("dir/") ? dir->ChildNamed(moved.mid(4)) : tree.Root()->ChildNamed(moved);
    QCOMPARE(tree.Move(node, into.isEmpty() ? nullptr : tree.Root()->ChildNamed(into), row), moves);
    QCOMPARE(ChildNames(tree.Root()), rootNames);
    QCOMPARE(ChildNames(dir), folderNames);
    if (!moves && moved == "a.txt") QCOMPARE(log.Numbers(), QList<int>{TextMoveNameTaken});
    // Whatever the row did, each child of the root and of dir must report its index from Row(),
    // point back to its parent and be found again by ChildNamed under its own name, so stale rows
    // or stale name keys fail here.
    for (const TQueueNode* parent : {tree.Root(), dir}) {
      for (int i = 0; i < parent->ChildCount(); ++i) {
        QCOMPARE(parent->Child(i)->Row(), i);
        QCOMPARE(parent->Child(i)->Parent(), parent);
        QCOMPARE(parent->ChildNamed(parent->Child(i)->Data.Name), parent->Child(i));
      }
    }
  }

  // Sort puts folders before files and orders each group without regard to case; descending
  // reverses each group but still keeps folders first.
  void SortPutsFoldersFirstIgnoringCase() {
    TCompilationTree tree;
    tree.Add(nullptr, FileData("b.txt", "/b"));
    tree.Add(nullptr, FolderData("Zeta"));
    tree.Add(nullptr, FileData("A.txt", "/A"));
    tree.Add(nullptr, FolderData("alpha"));
    tree.Sort(TSortOrder::Ascending);
    // "alpha" before "Zeta" and "A.txt" before "b.txt" only hold when case is ignored.
    QCOMPARE(ChildNames(tree.Root()), (QStringList{"alpha", "Zeta", "A.txt", "b.txt"}));
    tree.Sort(TSortOrder::Descending);
    QCOMPARE(ChildNames(tree.Root()), (QStringList{"Zeta", "alpha", "b.txt", "A.txt"}));
    // Rows are renumbered by the sort, not left at their insertion values.
    for (int i = 0; i < tree.Root()->ChildCount(); ++i) QCOMPARE(tree.Root()->Child(i)->Row(), i);
  }

  // Builds a folder holding one 100-byte file, plus a 50-byte audio file of 61.5 seconds at the
  // root.
  void TotalsAndRemoval() {
    TCompilationTree tree;
    TQueueNode* dir = tree.Add(nullptr, FolderData("Dir", "/x/Dir")).Node;
    tree.Add(dir, FileData("a", "/x/Dir/a", 100));
    TQueueNodeData song = FileData("s.mp3", "/x/s.mp3", 50);
    song.IsAudio = true;
    song.Duration = 61.5;
    tree.Add(nullptr, song);
    // TotalSize is 100 + 50 = 150, only the audio file adds duration, and NodeCount 3 counts the
    // folder and both files but not the root.
    const TCompilationTotals totals = tree.Totals();
    QCOMPARE(totals.TotalSize, qint64(150));
    QCOMPARE(totals.TotalDuration, 61.5);
    QCOMPARE(totals.FileCount, 2);
    QCOMPARE(totals.FolderCount, 1);
    QCOMPARE(totals.NodeCount, 3);
    QVERIFY(totals.HasAudio);
    // FindTopLevel ignores case: it finds the folder from its source path and the song from its
    // name, while the nested "a" is out of reach.
    QCOMPARE(tree.FindTopLevel("/X/DIR"), dir);
    QCOMPARE(tree.FindTopLevel("S.MP3"), tree.Root()->ChildNamed("s.mp3"));
    QVERIFY(tree.FindTopLevel("a") == nullptr);  // only the top level counts
    // Removing the folder takes its child with it, leaving only the song: 3 nodes drop to 1.
    tree.Remove(dir);
    QCOMPARE(tree.Totals().NodeCount, 1);
  }
};

// The slots need no widgets, so a GUI-less application runs them.
QTEST_GUILESS_MAIN(CompilationTreeTest)
#include "CompilationTreeTest.moc"
