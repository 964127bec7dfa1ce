// The settings file as the program reads it at start-up: whatever VELMAROND.CFG holds, the store
// loads it or starts afresh (keeping a damaged file aside), and a setting written and saved then must
// be there on the next start.

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "FuzzFolder.h"
#include "app/core/SettingsStore.h"

using namespace velmarond::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_settings_store";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);

  const QString folder = QString::fromStdString(velmarond::fuzz::ScratchFolder()) + QStringLiteral("/program");
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  {
    QFile file(folder + QLatin1Char('/') + QLatin1String(SettingsFileName));
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }

  TSettingsStore store(folder);
  store.LoadSettingsFile(1);
  for (int row = 0; row < store.Table().RowCount(); ++row) store.ReadSetting(store.Table().Value(row, 0).toString());
  store.WriteSetting(QStringLiteral("Language"), QStringLiteral("english.ini"));
  if (!store.SaveSettingsFile()) return 0;

  TSettingsStore next(folder);
  if (!next.LoadSettingsFile(1).Loaded || next.ReadSetting(QStringLiteral("LANGUAGE")) != QStringLiteral("english.ini"))
    __builtin_trap();  // a saved setting was lost
  return 0;
}
