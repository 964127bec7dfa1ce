/*
 * The session import dialog: disc space figures with captions from language section 23, a list of
 * the disc's sessions numbered from 1, and Refresh and Import buttons. RefreshSessions waits for
 * the drive, reads the medium and space, and fills the list. Choosing a session, by Import or by a
 * double-click, logs it and stores its number in the shared operation state. The dialog is
 * application modal and deletes itself when it finishes.
 */
#include "app/dialogs/FormSessions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/dialogs/DiscSpacePanel.h"
#include "app/workflows/WorkflowHost.h"

namespace velmarond::app {
namespace {

// Role that holds the session number on each row, apart from the displayed text.
constexpr int SessionRole = Qt::UserRole;

}  // namespace

TFormSessions::TFormSessions(const TLanguages& languages, TDriveEngines& engines, TOperationState& operation,
                             TLog log, QWidget* parent)
    : QDialog(parent), Languages(languages), Engines(engines), Operation(operation), Log(std::move(log)) {
  setObjectName(QStringLiteral("FormSessions"));
  setWindowModality(Qt::ApplicationModal);
  // Closing by any means ends the window; a session chosen before stays chosen.
  connect(this, &QDialog::finished, this, &QObject::deleteLater);
  auto* layout = new QVBoxLayout(this);
  Panel = new TDiscSpacePanel(23, TErasableRow::Hidden, this);
  layout->addWidget(Panel);
  ListSessions = new QTreeWidget(this);
  ListSessions->setObjectName(QStringLiteral("ListViewSessions"));
  ListSessions->setColumnCount(1);
  ListSessions->setRootIsDecorated(false);
  ListSessions->setSelectionMode(QAbstractItemView::SingleSelection);
  ListSessions->header()->setStretchLastSection(true);
  // A double-click chooses the session and closes the window. Import chooses without closing, and
  // a later choice overwrites the earlier one.
  connect(ListSessions, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    Choose(*item);
    accept();
  });
  layout->addWidget(ListSessions, 1);
  auto* buttons = new QHBoxLayout;
  ButtonRefresh = new QPushButton(this);
  ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
  connect(ButtonRefresh, &QPushButton::clicked, this, &TFormSessions::RefreshSessions);
  ButtonImport = new QPushButton(this);
  ButtonImport->setObjectName(QStringLiteral("ButtonImport"));
  ButtonImport->setDefault(true);
  connect(ButtonImport, &QPushButton::clicked, this, &TFormSessions::ImportSelected);
  buttons->addWidget(ButtonRefresh);
  buttons->addStretch();
  buttons->addWidget(ButtonImport);
  layout->addLayout(buttons);
  // Starting size; the session list takes any extra height.
  resize(360, 380);
  ApplyTexts();
}

void TFormSessions::ApplyTexts() {
  setWindowTitle(Languages.GetLanguageText(23, 0));
  ListSessions->setHeaderLabels({Languages.GetLanguageText(23, 1)});
  ButtonImport->setText(Languages.GetLanguageText(23, 3));
  ButtonRefresh->setText(Languages.GetLanguageText(23, 4));
  Panel->ApplyTexts(Languages);
}

void TFormSessions::RefreshSessions() {
  image::VOVIRavadeZer& engine = Engines.Data();
  if (engine.Busy()) return;  // no disc queries while an operation uses the drive
  TWaitCursor hourglass;
  // The old rows go first, so every failure path below leaves the list empty.
  ListSessions->clear();
  // A drive that is not ready and a missing medium get different messages, texts 9 and 10.
  if (WaitForDriveReady(engine) == TDriveState::NotReady) {
    Panel->ShowUnknown();
    hourglass.Restore();
    ShowMessage(Languages, this, TMessageKind::Warning, windowTitle(), Languages.GetLanguageText(23, 9));
    return;
  }
  const int mediaType = engine.MediaType();
  if (mediaType == 0) {
    Panel->ShowUnknown();
    hourglass.Restore();
    ShowMessage(Languages, this, TMessageKind::Warning, windowTitle(), Languages.GetLanguageText(23, 10));
    return;
  }
  Panel->Show(ReadDiscSpace(Languages, engine, mediaType));
  const int sessions = engine.SessionCount();
  // A count of 0 or less leaves the list empty; 3 sessions give the rows "1", "2" and "3".
  for (int session = 1; session <= sessions; ++session) {
    auto* row = new QTreeWidgetItem(ListSessions, {QString::number(session)});
    row->setData(0, SessionRole, session);
  }
}

void TFormSessions::ImportSelected() {
  const QList<QTreeWidgetItem*> selected = ListSessions->selectedItems();
  // With nothing selected, a hint is shown and the stored session stays as it was.
  if (selected.isEmpty()) {
    ShowMessage(Languages, this, TMessageKind::Information, windowTitle(), Languages.GetLanguageText(23, 13));
    return;
  }
  Choose(*selected.first());
}

void TFormSessions::Choose(const QTreeWidgetItem& item) {
  const int session = item.data(0, SessionRole).toInt();
  Log(Languages.GetLanguageTextWith(23, 22, {QStringLiteral("<#session_number>=%1").arg(session)}));
  // The choice takes effect only through this field; nothing else is started here.
  Operation.ImportedSession = session;
}

}  // namespace velmarond::app
