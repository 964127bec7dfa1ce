// Screenshots of the disc information and sessions windows for a disc burnt with two sessions, and of
// every page of the preferences window, for looking at; not a test. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x800x24" dialog_screens OUTPUT_FOLDER [LANGUAGE]
// Each picture is the whole screen taken with ImageMagick's import, as a user would see it.

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include "DialogFixtures.h"
#include "../ScreenShot.h"
#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/dialogs/DiscDialogs.h"
#include "app/dialogs/FormDiscInfo.h"
#include "app/dialogs/FormSessions.h"
#include "app/dialogs/FormSettings.h"
#include "app/workflows/WorkflowHost.h"
#include "vrec/VirtualPlatform.h"

using namespace velmarond;
using namespace velmarond::app;
using namespace velmarond::app::testing;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString language = argc > 2 ? QString::fromLocal8Bit(argv[2]).toUpper() : QStringLiteral("ENGLISH");
  QDir().mkpath(out);
  QTemporaryDir dir;

  const QString recorder = dir.filePath("recorder");
  if (const QString problem = MakeRecorder(recorder, vrec::MediumKind::DvdPlusR); !problem.isEmpty()) qFatal("%s", qPrintable(problem));
  TDriveEngines engines(std::make_unique<vrec::VirtualPlatform>(std::vector<std::string>{recorder.toStdString()}));
  engines.Data().InitDevices(false, {}, {});
  engines.Data().SelectDeviceByLetter('V');
  for (int session = 1; session <= 2; ++session) {
    const QString tree = dir.filePath(QStringLiteral("tree%1").arg(session));
    WriteFile(tree + "/photos.bin", QByteArray(3 * 1024 * 1024 * session, 'p'));
    if (const QString problem = BurnSession(engines, tree); !problem.isEmpty()) qFatal("%s", qPrintable(problem));
  }

  QDir().mkpath(dir.filePath("languages"));
  TLanguages languages(dir.filePath("languages/"));
  // As after the first start: every shipped language in the folder.
  for (const QString& name : EmbeddedLanguageNames())
    WriteFile(languages.LanguagesFolder() + name + ".INI", EmbeddedLanguage(name));
  languages.SelectLanguage(language);
  QGuiApplication::setLayoutDirection(LanguageLayoutDirection(language));

  TOperationState operation;
  TDiscDialogs discs({languages, engines, operation, [](const QString&) {}, nullptr});
  discs.ShowDiscInformation();
  Shoot(out, "disc-information");
  discs.DiscInformationWindow()->hide();

  discs.ImportSession();
  TFormSessions* sessions = discs.SessionsWindow();
  sessions->findChild<QTreeWidget*>()->topLevelItem(1)->setSelected(true);
  Shoot(out, "sessions");
  sessions->close();

  TSettingsFields fields;
  fields.WavFolder = dir.filePath("wav/");
  fields.LanguageName = language;
  TSettingsDialog settings({fields, languages, [](const QString&) {}, [] {},
                            [] { return TRecorderLabel{QStringLiteral("VIRTUAL  VELMAROND VREC  1.00"), 'V'}; }},
                           nullptr);
  const char* names[] = {"general", "language", "data-burner", "data-volume", "audio-burner", "audio-volume",
                         "warnings"};
  settings.ShowSettings(TSettingsPage::General);
  for (int page = 1; page <= 7; ++page) {
    settings.Window()->ShowPage(static_cast<TSettingsPage>(page));
    Shoot(out, QStringLiteral("preferences-%1-%2").arg(page).arg(QLatin1String(names[page - 1])));
  }
  settings.Window()->close();
  Settle(100);
  return 0;
}
