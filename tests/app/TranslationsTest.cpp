// Every translation shipped in the program's resources against the English file: nothing missing,
// nothing that the program fills in or expands lost or altered by the translator.
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtTest>

#include "app/core/LanguageDifferences.h"
#include "app/core/LanguageFile.h"
#include "app/core/LanguageNames.h"
#include "app/core/Languages.h"

using namespace velmarond::app;

namespace {

// What must survive translation unchanged: placeholders the program fills, HTML tags of the labels
// that show markup, and the escapes for line breaks and the percent sign.
const QRegularExpression KeptTokens(QStringLiteral("<#[^>]*>|</?[A-Za-z][^>]*>|%(?:0D|0A|25)"),
                                    QRegularExpression::CaseInsensitiveOption);

// Upper-cases and sorts the tokens so that only which tokens occur, and how often, counts. For
// example, "<b><#MB></b> Mo" gives <#MB>, </B>, <B>.
QStringList TokensOf(const QString& text) {
  QStringList tokens;
  for (auto match = KeptTokens.globalMatch(text); match.hasNext();) tokens << match.next().captured().toUpper();
  tokens.sort();
  return tokens;
}

// The report BuildDifferencesReport is expected to give when nothing differs: one OK block per
// English section.
QString ReportWithoutDifferences(const TLanguageFile& english) {
  QString report;
  for (const auto& section : english.Sections()) report += QStringLiteral("Section [%1] OK\n\n").arg(section.Name);
  return report;
}

// Problems of one translation, one line each, naming section and key.
QStringList CompareWithEnglish(const TLanguageFile& english, const TLanguageFile& translation) {
  QStringList problems;
  QStringList translatedSections;
  for (const auto& section : translation.Sections()) translatedSections << section.Name;
  for (const auto& section : english.Sections()) {
    if (!translatedSections.contains(section.Name)) problems << QStringLiteral("section [%1] missing").arg(section.Name);
    for (const auto& entry : section.Entries) {
      const QString where = QStringLiteral("[%1] %2: ").arg(section.Name, entry.Key);
      // Each English key is looked up in the translation; a token mismatch reports both sorted
      // token lists, the translation's first.
      const QString text = translation.Text(section.Name, entry.Key);
      if (TokensOf(text) != TokensOf(entry.Text))
        problems << where + TokensOf(text).join(' ') + QStringLiteral(" instead of ") + TokensOf(entry.Text).join(' ');
      // Such texts are followed by a name in the program.
      if (entry.Text.endsWith(QLatin1Char(' ')) && !text.endsWith(QLatin1Char(' ')))
        problems << where + QStringLiteral("lost its trailing blank");
    }
  }
  // The reverse pass: a translated key whose English text comes back empty is reported as unknown.
  for (const auto& section : translation.Sections())
    for (const auto& entry : section.Entries)
      if (english.Text(section.Name, entry.Key).isEmpty())
        problems << QStringLiteral("[%1] %2: not a key of the English file").arg(section.Name, entry.Key);
  return problems;
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryTranslationMatchesEnglish_data() {
    QTest::addColumn<QString>("language");
    // One row per shipped language except English, which is the reference itself.
    for (const QString& name : EmbeddedLanguageNames())
      if (name != QLatin1String(EnglishLanguageName)) QTest::newRow(qPrintable(name)) << name;
  }
  void EveryTranslationMatchesEnglish() {
    QFETCH(QString, language);
    const TLanguageFile english = TLanguageFile::FromBytes(EmbeddedLanguageFile(QStringLiteral("english.ini")));
    const QByteArray bytes = EmbeddedLanguage(language);
    QVERIFY2(!bytes.isEmpty(), "the resources do not give the file under its listed name");
    // Only a language with a known native name gets a display name different from its plain name,
    // as DisplayNames shows.
    QVERIFY2(LanguageDisplayName(language) != language, "the language lists would not show its own name");

    // Stateless decoding of the whole file at once; the decoded text is dropped and only the error
    // flag is read.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(bytes);
    QVERIFY2(!utf8.hasError(), "not valid UTF-8");

    const TLanguageFile translation = TLanguageFile::FromBytes(bytes);
    const QStringList problems = CompareWithEnglish(english, translation);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Beyond the token checks, the differences report must list every English section as OK.
    QCOMPARE(BuildDifferencesReport(english, translation), ReportWithoutDifferences(english));
  }

  // A translation added to the folder but not to the resource list would silently not ship.
  void EveryFileOfTheFolderIsShipped() {
    QStringList inFolder;
    // Compares the source folder's ini files by upper-case base name, skipping the reserved file
    // in any case.
    for (const QFileInfo& info : QDir(QStringLiteral(VELMAROND_LANGUAGES_DIR)).entryInfoList({"*.ini"}, QDir::Files))
      if (info.completeBaseName().compare(QLatin1String("languagereserved"), Qt::CaseInsensitive) != 0)
        inFolder << info.completeBaseName().toUpper();
    inFolder.sort();
    QStringList notShipped;
    for (const QString& name : inFolder)
      if (!EmbeddedLanguageNames().contains(name)) notShipped << name;
    // The unshipped names are listed readably first. The QCOMPARE then also catches embedded names
    // without a file, and requires EmbeddedLanguageNames in the same sorted upper-case order.
    QVERIFY2(notShipped.isEmpty(), qPrintable("missing from app.qrc: " + notShipped.join(", ")));
    QCOMPARE(EmbeddedLanguageNames(), inFolder);
  }

  void ComparisonCatchesWhatTranslatorsGetWrong_data() {
    QTest::addColumn<QString>("translated");
    QTest::addColumn<QString>("problem");
    // The first row loses <#value> and yields "[1] 0:  instead of <#VALUE>". The renamed row fails
    // even though case is ignored, because WERT is not VALUE.
    QTest::newRow("dropped placeholder") << "0=Ungültiger Name!\n1=a %0D%0A b \n" << "[1] 0:";
    QTest::newRow("renamed placeholder") << "0=Name <#wert>\n1=a %0D%0A b \n" << "[1] 0:";
    QTest::newRow("lost escape") << "0=Name <#value>\n1=a %0D b \n" << "[1] 1:";
    QTest::newRow("lost trailing blank") << "0=Name <#value>\n1=a %0D%0A b\n" << "[1] 1: lost its trailing blank";
    QTest::newRow("unknown key") << "0=Name <#value>\n1=a %0D%0A b \n7=x\n" << "[1] 7: not a key";
  }
  void ComparisonCatchesWhatTranslatorsGetWrong() {
    QFETCH(QString, translated);
    QFETCH(QString, problem);
    // Section [2] translates the word but keeps every tag and placeholder, so each row must
    // produce exactly one problem, the one in section [1].
    const auto english = TLanguageFile::FromLines({"[1]", "0=Invalid name <#value>", "1=one%0D%0Atwo ", "[2]",
                                                   "0=<b><#MB></b> MB"});
    const auto translation =
        TLanguageFile::FromLines(("[1]\n" + translated + "[2]\n0=<b><#MB></b> Mo").split('\n'));
    const QStringList problems = CompareWithEnglish(english, translation);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().startsWith(problem), qPrintable(problems.first()));
  }

  void EmbeddedNamesAreFoundInAnyCase() {
    QVERIFY(!EmbeddedLanguage(QStringLiteral("GERMAN")).isEmpty());
    QCOMPARE(EmbeddedLanguage(QStringLiteral("chinesesimplified")), EmbeddedLanguage(QStringLiteral("ChineseSimplified")));
    QVERIFY(EmbeddedLanguage(QStringLiteral("KLINGON")).isEmpty());
  }

  void DisplayNames() {
    // A known language shows its native name in brackets; an unknown one, and English, show the
    // upper-cased name alone.
    QCOMPARE(LanguageDisplayName(QStringLiteral("german")), QStringLiteral("GERMAN (Deutsch)"));
    QCOMPARE(LanguageDisplayName(QStringLiteral("PORTUGUESEBRAZIL")), QString::fromUtf8("PORTUGUESEBRAZIL (Português (Brasil))"));
    QCOMPARE(LanguageDisplayName(QStringLiteral("Pirate")), QStringLiteral("PIRATE"));
    QCOMPARE(LanguageDisplayName(QStringLiteral("ENGLISH")), QStringLiteral("ENGLISH"));
  }

  void RightToLeftLanguages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("direction");
    QTest::newRow("Arabic") << "ARABIC" << int(Qt::RightToLeft);
    QTest::newRow("Hebrew in any case") << "Hebrew" << int(Qt::RightToLeft);
    QTest::newRow("Persian") << "PERSIAN" << int(Qt::RightToLeft);
    QTest::newRow("German") << "GERMAN" << int(Qt::LeftToRight);
    QTest::newRow("English") << "ENGLISH" << int(Qt::LeftToRight);
    // The whole name must match; merely beginning with a right-to-left language's name is not
    // enough.
    QTest::newRow("a name that only contains one") << "ARABICA" << int(Qt::LeftToRight);
  }
  void RightToLeftLanguages() {
    QFETCH(QString, language);
    QFETCH(int, direction);
    QCOMPARE(int(LanguageLayoutDirection(language)), direction);
  }
};

QTEST_GUILESS_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
