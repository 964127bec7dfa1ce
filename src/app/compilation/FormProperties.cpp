/*
 * Fills the properties dialog from one node: a header with the given icon and bold name, then
 * labelled rows, folder counts for folders and an open button for files. The dialog deletes itself
 * when closed, and its values are plain, selectable text.
 */
#include "app/compilation/FormProperties.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/compilation/CompilationTree.h"
#include "app/compilation/SizeTexts.h"
#include "app/core/Languages.h"

namespace velmarond::app {
namespace {

// Letters always come in the order R, H, S, A, D whatever the bit values; attributes 0x21 give
// "RA".
QString AttributeLetters(quint32 attributes) {
  QString letters;
  const std::pair<quint32, char> bits[] = {{AttributeReadOnly, 'R'}, {AttributeHidden, 'H'}, {AttributeSystem, 'S'},
                                           {AttributeArchive, 'A'}, {AttributeFolder, 'D'}};
  for (const auto& [bit, letter] : bits)
    if (attributes & bit) letters += QLatin1Char(letter);
  return letters;
}

// Plain text so a name containing '<' is not read as markup.
QLabel* Value(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

QString AllSizeUnits(qint64 bytes) {
  return SizeText(bytes, TSizeUnit::Bytes) + QStringLiteral(" - ") + SizeText(bytes, TSizeUnit::KB) +
         QStringLiteral(" - ") + SizeText(bytes, TSizeUnit::MB) + QStringLiteral(" - ") + SizeText(bytes, TSizeUnit::GB);
}

TFormProperties::TFormProperties(const TQueueNode& node, const QIcon& icon, const TLanguages& texts, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormProperties"));
  setAttribute(Qt::WA_DeleteOnClose);
  const TQueueNodeData& data = node.Data;
  setWindowTitle(data.Name);
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(icon.pixmap(32, 32));
  auto* nameLabel = Value(data.Name, this);
  QFont bold = nameLabel->font();
  bold.setBold(true);
  nameLabel->setFont(bold);
  header->addWidget(iconLabel);
  header->addWidget(nameLabel, 1);
  layout->addLayout(header);

  auto* form = new QFormLayout;
  // A folder with no source path is one made in the compilation; its path row shows a language
  // text instead, and its tooltip is empty.
  const bool manual = data.IsFolder && data.SourcePath.isEmpty();
  form->addRow(texts.GetLanguageText(4, 5), Value(data.Name, this));
  form->addRow(texts.GetLanguageText(4, 4), Value(data.TypeName, this));
  QLabel* path = Value(manual ? texts.GetLanguageText(4, 3) : data.SourcePath, this);
  path->setToolTip(data.SourcePath);
  path->setWordWrap(true);
  form->addRow(texts.GetLanguageText(4, 0), path);
  const qint64 size = data.IsFolder ? TCompilationTree::FolderSize(&node) : data.Size;
  form->addRow(texts.GetLanguageText(4, 6), Value(AllSizeUnits(size), this));
  form->addRow(texts.GetLanguageText(4, 7), Value(data.Modified.toString(QStringLiteral("dd MM yyyy HH:mm:ss")), this));
  form->addRow(texts.GetLanguageText(4, 8), Value(AttributeLetters(data.Attributes), this));
  if (data.IsFolder) {
    int files = 0, folders = 0;
    // Counts every file and folder below the node, not the node itself, using an explicit stack
    // instead of recursion so a deep tree does not deepen the call stack; the visiting order does
    // not affect the counts.
    std::vector<const TQueueNode*> stack{&node};
    while (!stack.empty()) {
      const TQueueNode* current = stack.back();
      stack.pop_back();
      for (int row = 0; row < current->ChildCount(); ++row) {
        const TQueueNode* child = current->Child(row);
        if (child->Data.IsFolder) {
          ++folders;
          stack.push_back(child);
        } else {
          ++files;
        }
      }
    }
    form->addRow(texts.GetLanguageText(4, 9), Value(QString::number(files), this));
    form->addRow(texts.GetLanguageText(4, 10), Value(QString::number(folders), this));
  }
  layout->addLayout(form);
  if (!data.IsFolder) {
    auto* run = new QPushButton(texts.GetLanguageText(4, 1), this);
    run->setObjectName(QStringLiteral("ButtonRunPlay"));
    run->setToolTip(texts.GetLanguageText(4, 2));
    // The path is copied into the lambda, so clicking the button never reads the node after the
    // dialog was built.
    connect(run, &QPushButton::clicked, this, [source = data.SourcePath] {
      QDesktopServices::openUrl(QUrl::fromLocalFile(source));
    });
    layout->addWidget(run, 0, Qt::AlignLeft);
  }
  // Width 460, height whatever the laid-out rows need.
  resize(460, sizeHint().height());
}

}  // namespace velmarond::app
