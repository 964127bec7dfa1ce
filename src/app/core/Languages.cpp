/*
 * Supplies the program's texts by section and number. Language files built into the resources are
 * found case-insensitively and listed without the reserved file; TLanguages keeps the reserved and
 * English files from the resources and one selected file from the languages folder. Section 0 is
 * read only from the reserved file; other sections come from the selected file unless the current
 * language is English, then from English, and finally as "section-number". GetLanguageTextWith
 * then replaces "key=value" placeholders in the result.
 */
#include "app/core/Languages.h"

#include <QDir>
#include <QFile>

#include "app/core/LanguageFolder.h"

// The resources live in a static library, so they are registered by hand before the first use.
static void RegisterEmbeddedLanguages() {
  // A function-local static is initialised once, so Q_INIT_RESOURCE runs on the first call only,
  // even with calls from several threads.
  static const bool registered = [] {
    Q_INIT_RESOURCE(app);
    return true;
  }();
  (void)registered;
}

namespace velmarond::app {
namespace {

const QString EmbeddedFolder = QStringLiteral(":/languages/");
const QString ReservedFileName = QStringLiteral("languagereserved.ini");
const QString EnglishFileName = QStringLiteral("english.ini");

}  // namespace

QByteArray EmbeddedLanguageFile(const QString& fileName) {
  RegisterEmbeddedLanguages();
  // Resource paths are case-sensitive, while language names reach us upper-cased.
  for (const QFileInfo& info : QDir(EmbeddedFolder).entryInfoList(QDir::Files)) {
    if (info.fileName().compare(fileName, Qt::CaseInsensitive) != 0) continue;
    QFile file(info.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  return {};
}

QByteArray EmbeddedLanguage(const QString& languageName) {
  return EmbeddedLanguageFile(languageName.trimmed() + QStringLiteral(".ini"));
}

QStringList EmbeddedLanguageNames() {
  RegisterEmbeddedLanguages();
  QStringList names;
  for (const QFileInfo& info : QDir(EmbeddedFolder).entryInfoList(QDir::Files)) {
    if (info.suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) != 0) continue;
    if (info.fileName().compare(ReservedFileName, Qt::CaseInsensitive) == 0) continue;
    // e.g. "german.ini" is listed as "GERMAN"; the list is then sorted.
    names.append(info.completeBaseName().toUpper());
  }
  names.sort();
  return names;
}

Qt::LayoutDirection LanguageLayoutDirection(const QString& languageName) {
  static const QStringList rightToLeft = {QStringLiteral("ARABIC"), QStringLiteral("HEBREW"), QStringLiteral("PERSIAN")};
  return rightToLeft.contains(languageName.trimmed().toUpper()) ? Qt::RightToLeft : Qt::LeftToRight;
}

// Reserved and English come from the resources once; Selected stays empty until SelectLanguage
// reads a file.
TLanguages::TLanguages(QString languagesFolder)
    : Folder(std::move(languagesFolder)),
      Reserved(TLanguageFile::FromBytes(EmbeddedLanguageFile(ReservedFileName))),
      English(TLanguageFile::FromBytes(EmbeddedLanguageFile(EnglishFileName))) {}

QString TLanguages::Lookup(int section, int number) const {
  const QString sectionName = QString::number(section);
  const QString key = QString::number(number);
  if (section == 0) return Reserved.Text(sectionName, key);
  // While ENGLISH is current, Selected is skipped even if it still holds an earlier language.
  if (CurrentName != QLatin1String(EnglishLanguageName)) {
    const QString translated = Selected.Text(sectionName, key);
    if (!translated.isEmpty()) return translated;
  }
  return English.Text(sectionName, key);
}

QString TLanguages::GetLanguageText(int section, int number) const {
  QString text = Lookup(section, number);
  // A text missing everywhere shows as e.g. "12-3".
  if (text.isEmpty()) text = QStringLiteral("%1-%2").arg(section).arg(number);
  return ExpandLanguageEscapes(text);
}

QString TLanguages::GetLanguageTextWith(int section, int number, const QStringList& placeholders) const {
  QString text = GetLanguageText(section, number);
  for (const QString& line : placeholders) {
    // Lines without '=' or starting with it are skipped; each key is replaced case-insensitively
    // at every occurrence, and later lines act on text already replaced.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) continue;
    text.replace(line.left(equals), line.mid(equals + 1), Qt::CaseInsensitive);
  }
  return text;
}

bool TLanguages::SelectLanguage(const QString& name) {
  // Keeping ENGLISH.INI in the folder lists English and gives translators a template.
  (void)WriteLanguageFile(Folder, QString::fromLatin1(EnglishLanguageName), EmbeddedLanguageFile(EnglishFileName));
  const QString upperName = name.trimmed().toUpper();
  // An empty name selects ENGLISH and returns false.
  if (upperName.isEmpty()) {
    CurrentName = QString::fromLatin1(EnglishLanguageName);
    return false;
  }
  if (upperName == QLatin1String(EnglishLanguageName)) {
    CurrentName = upperName;
    return true;
  }
  const QString path = FindLanguageFile(Folder, upperName);
  if (path.isEmpty()) return true;  // nothing changes; lookups fall back to English
  QFile file(path);
  // An unreadable file selects ENGLISH and returns false; Selected keeps its old content but is
  // skipped while ENGLISH is current.
  if (!file.open(QIODevice::ReadOnly)) {
    CurrentName = QString::fromLatin1(EnglishLanguageName);
    return false;
  }
  Selected = TLanguageFile::FromBytes(file.readAll());
  CurrentName = upperName;
  return true;
}

}  // namespace velmarond::app
