/*
 * Turns the compilation tree into a little-endian byte stream and back, and stores it with the
 * volume name as rows of a two-column table file. Writing walks the tree depth-first from the
 * root's children. Reading rebuilds nodes in the same order and refuses a stream that is short,
 * has trailing bytes, bad flags, duplicate names or children under a file. Load failures are
 * sorted into unreadable and damaged.
 */
#include "app/compilation/ProjectFile.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

#include "app/compilation/CompilationTree.h"
#include "app/core/TableFile.h"

namespace velmarond::app {
namespace {

constexpr qint64 RecordTree = 1;
constexpr qint64 RecordVolumeName = 2;
// Nesting limit for ReadChildren, so a damaged file with very deep nesting is refused before the
// recursion exhausts the stack.
constexpr int MaxDepth = 4096;
const QDateTime DayZero(QDate(1899, 12, 30), QTime(0, 0));
constexpr double MillisecondsPerDay = 86400000.0;

// Strings are a 32-bit byte length followed by the UTF-8 bytes with no terminator: "Ab" becomes
// length 2 followed by two bytes.
class TWriter {
 public:
  explicit TWriter(QByteArray& bytes) : Bytes(bytes) {}
  template <typename T>
  void Number(T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    Bytes.append(raw, sizeof(T));
  }
  // Copied bit for bit, so every double, NaN included, reads back exactly.
  void Double(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    Number(bits);
  }
  void Text(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Number(static_cast<quint32>(utf8.size()));
    Bytes.append(utf8);
  }

 private:
  QByteArray& Bytes;
};

// Each read checks the bytes left before touching them and returns false on short input without
// moving Offset.
class TReader {
 public:
  explicit TReader(const QByteArray& bytes) : Bytes(bytes) {}
  template <typename T>
  bool Number(T& value) {
    if (Bytes.size() - Offset < static_cast<qsizetype>(sizeof(T))) return false;
    value = qFromLittleEndian<T>(Bytes.constData() + Offset);
    Offset += sizeof(T);
    return true;
  }
  bool Double(double& value) {
    quint64 bits = 0;
    if (!Number(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  bool Text(QString& text) {
    quint32 length = 0;
    // The length is checked against the remaining bytes, so a huge stored length fails instead of
    // reading past the end.
    if (!Number(length) || Bytes.size() - Offset < static_cast<qsizetype>(length)) return false;
    text = QString::fromUtf8(Bytes.constData() + Offset, length);
    Offset += length;
    return true;
  }
  bool AtEnd() const { return Offset == Bytes.size(); }

 private:
  const QByteArray& Bytes;
  qsizetype Offset = 0;
};

// Field order and widths must match ReadRecord exactly; the four flags follow as one byte each, 0
// or 1.
void WriteRecord(TWriter& out, const TQueueNodeData& data) {
  out.Text(data.Name);
  out.Text(data.SourcePath);
  out.Text(data.TypeName);
  out.Number(data.Attributes);
  out.Double(ToDayNumber(data.Modified));
  out.Number(data.SelectedImageIndex);
  out.Number(data.ImageIndex);
  out.Number(data.Size);
  out.Double(data.Duration);
  for (bool flag : {data.IsFolder, data.IconsResolved, data.DetailsResolved, data.IsAudio})
    out.Number(static_cast<quint8>(flag ? 1 : 0));
}

// Rejects flag bytes other than 0 and 1, negative sizes, non-finite durations and empty names; the
// IconsResolved byte is read but not kept.
bool ReadRecord(TReader& in, TQueueNodeData& data) {
  double modified = 0;
  quint8 flags[4] = {};
  if (!in.Text(data.Name) || !in.Text(data.SourcePath) || !in.Text(data.TypeName) || !in.Number(data.Attributes) ||
      !in.Double(modified) || !in.Number(data.SelectedImageIndex) || !in.Number(data.ImageIndex) ||
      !in.Number(data.Size) || !in.Double(data.Duration))
    return false;
  for (quint8& flag : flags)
    if (!in.Number(flag) || flag > 1) return false;
  if (data.Size < 0 || !std::isfinite(data.Duration)) return false;
  data.Modified = FromDayNumber(modified);
  data.IsFolder = flags[0] != 0;
  data.IconsResolved = false;
  data.DetailsResolved = flags[2] != 0;
  data.IsAudio = flags[3] != 0;
  return !data.Name.isEmpty();
}

// The root's own record is never written: a root holding folder F with file x gives count 1, F's
// record, count 1, x's record, count 0.
void WriteNode(TWriter& out, const TQueueNode& node) {
  out.Number(static_cast<quint32>(node.ChildCount()));
  for (int row = 0; row < node.ChildCount(); ++row) {
    WriteRecord(out, node.Child(row)->Data);
    WriteNode(out, *node.Child(row));
  }
}

bool ReadChildren(TReader& in, TQueueNode& parent, int depth) {
  quint32 count = 0;
  if (!in.Number(count) || depth > MaxDepth) return false;
  // Only folders may hold children; the root passes because ParseTree marks it a folder.
  if (count > 0 && !parent.Data.IsFolder) return false;
  for (quint32 i = 0; i < count; ++i) {
    TQueueNodeData data;
    if (!ReadRecord(in, data)) return false;
    // The same exact name twice in one folder cannot be a file this program wrote.
    if (parent.ChildNamed(data.Name) != nullptr) return false;
    auto child = TCompilationTree::NewNode(std::move(data));
    // The reference stays valid after the move, since the node lives on the heap and only its
    // owning pointer changes hands.
    TQueueNode& added = *child;
    TCompilationTree::AppendLoaded(&parent, std::move(child));
    if (!ReadChildren(in, added, depth + 1)) return false;
  }
  return true;
}

}  // namespace

// Invalid times become 0, which FromDayNumber turns back into an invalid time; noon on 31 December
// 1899 gives 1.5.
double ToDayNumber(const QDateTime& time) {
  if (!time.isValid()) return 0;
  const QDateTime local = time.toLocalTime();
  const QDateTime wall(local.date(), local.time());  // the local wall clock, as the day number holds it
  return static_cast<double>(DayZero.msecsTo(wall)) / MillisecondsPerDay;
}

QDateTime FromDayNumber(double days) {
  // More than 3e6 days (about 8200 years) either way is refused, which keeps days times
  // milliseconds far inside qint64.
  if (days == 0 || !std::isfinite(days) || std::fabs(days) > 3e6) return {};
  return DayZero.addMSecs(static_cast<qint64>(std::llround(days * MillisecondsPerDay)));
}

QByteArray SerializeTree(const TQueueNode& root) {
  QByteArray bytes;
  TWriter out(bytes);
  WriteNode(out, root);
  return bytes;
}

Result<std::unique_ptr<TQueueNode>> ParseTree(const QByteArray& bytes) {
  auto root = TCompilationTree::NewNode({});
  root->Data.IsFolder = true;
  TReader in(bytes);
  if (!ReadChildren(in, *root, 0) || !in.AtEnd()) return MakeError("the compilation record is damaged");
  return root;
}

namespace {

TTable ProjectTable() {
  return TTable({{QStringLiteral("C"), TFieldType::Integer}, {QStringLiteral("A"), TFieldType::Blob}});
}

}  // namespace

Result<void> SaveProject(const QString& path, const TQueueNode& root, const QString& volumeName) {
  TTable table = ProjectTable();
  const int kind = table.FieldIndex(QStringLiteral("C"));
  const int content = table.FieldIndex(QStringLiteral("A"));
  int row = table.AppendRow();
  table.SetValue(row, kind, RecordTree);
  table.SetValue(row, content, SerializeTree(root));
  row = table.AppendRow();
  table.SetValue(row, kind, RecordVolumeName);
  table.SetValue(row, content, volumeName.toUtf8());
  return SaveTableToFile(path, table);
}

std::variant<TLoadedProject, TProjectError> LoadProjectFile(const QString& path) {
  auto loaded = LoadTableFromFile(path);
  // Only a Damaged load error stays Damaged; every other kind becomes Unreadable.
  if (auto* error = std::get_if<TLoadError>(&loaded))
    return TProjectError{error->Kind == TLoadFailure::Damaged ? TProjectFailure::Damaged : TProjectFailure::Unreadable,
                         error->Text};
  const TTable& table = std::get<TTable>(loaded);
  const int kind = table.FieldIndex(QStringLiteral("C"));
  const int content = table.FieldIndex(QStringLiteral("A"));
  // Both columns must exist with the types ProjectTable gives them, otherwise the file is not a
  // project.
  if (kind < 0 || content < 0 || table.FieldList().at(kind).Type != TFieldType::Integer ||
      table.FieldList().at(content).Type != TFieldType::Blob)
    return TProjectError{TProjectFailure::Damaged, QStringLiteral("not a project file")};
  TLoadedProject project;
  // Rows of other kinds are skipped, a later tree row replaces an earlier one, and one damaged
  // tree fails the whole load; VolumeName stays unset when no kind 2 row exists.
  for (int row = 0; row < table.RowCount(); ++row) {
    const qint64 recordKind = table.Value(row, kind).toLongLong();
    const QByteArray bytes = table.Value(row, content).toByteArray();
    if (recordKind == RecordTree) {
      auto tree = ParseTree(bytes);
      if (!tree) return TProjectError{TProjectFailure::Damaged, QString::fromStdString(tree.GetError().Text)};
      project.Root = std::move(tree).Value();
    } else if (recordKind == RecordVolumeName) {
      project.VolumeName = QString::fromUtf8(bytes);
    }
  }
  return project;
}

}  // namespace velmarond::app
