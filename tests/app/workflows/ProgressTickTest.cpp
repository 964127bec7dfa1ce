// The progress window's tick: from engine values chosen here to the gauges, labels, status text, log
// lines and tray colour, branch by branch.
#include <QSystemTrayIcon>
#include <QtTest>
#include <optional>

#include "app/core/Languages.h"
#include "app/workflows/ProgressTick.h"
#include "app/workflows/TrayProgressIcon.h"

using namespace velmarond::app;
using velmarond::image::TEngineStatus;

namespace {

// A field left empty is not checked for that case, so each case asserts only what it sets.
struct Expected {
  std::optional<QString> Status, MB, Track, TrackHint, SpeedCaption, SpeedText, ProgressLabel;
  std::optional<std::pair<qint64, qint64>> Progress, DriveBuffer, SoftwareBuffer;
  std::optional<QColor> Tray;
};

struct Case {
  const char* Name;
  TOperationState Operation;
  TDataEngineReading Data;
  TCueWriterReading Audio;
  Expected Want;
};

// Starts from a default operation state and lets the lambda set only the fields a case needs.
TOperationState Op(std::function<void(TOperationState&)> set) {
  TOperationState op;
  set(op);
  return op;
}

// A reading in Writing status with the given image size and sectors written, and every other field
// left at its default.
TDataEngineReading Writing(std::uint32_t image, std::uint32_t written) {
  TDataEngineReading r;
  r.Status = TEngineStatus::Writing;
  r.ImageSectors = image;
  r.SectorsWritten = written;
  return r;
}

}  // namespace

class ProgressTickTest : public QObject {
  Q_OBJECT
  QTemporaryDir Folder;
  std::unique_ptr<TLanguages> Texts;

  // A null value gives the plain text. Any other value, even an empty one, is put in for <#value>.
  QString T(int section, int number, const QString& value = {}) const {
    return value.isNull() ? Texts->GetLanguageText(section, number)
                          : Texts->GetLanguageTextWith(section, number, {"<#value>=" + value});
  }

 private slots:
  void initTestCase() {
    // US English makes the expected texts use ',' for thousands and '.' for decimals, as in
    // "1,500.00".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Texts = std::make_unique<TLanguages>(Folder.path());
  }

  // Each case gets a fresh ticker started at 0 and one tick at 1000 ms, and then only the
  // expectations it sets are compared.
  void Branches() {
    // DVD set-up: media type 5 at 5540 KB/s, and 5540 / 1385 gives the "4.0 X" expected below.
    const auto dvd = [](TOperationState& o) { o.CurrentMediaType = 5; o.CurrentWriteSpeedKBs = 5540; };
    std::vector<Case> cases;
    {
      // An image file has no drive buffer: its gauge stays full while the cache and the sectors move.
      TDataEngineReading r = Writing(1'536'000, 768'000);
      r.CacheSizeMiB = 32;
      r.CacheFillBytes = 8 << 20;
      r.DriveBufferSize = 2'097'152;
      r.DriveBufferUsed = 0;
      r.WritingFile = QStringLiteral("holiday.jpg");
      // 1 536 000 sectors of 2048 bytes make 3000 MiB, and 768 000 sectors make 1500 MiB, which
      // gives 50 % and the MB text. The drive buffer gauge reads 100/100 though 0 of 2 MiB is
      // used, and the cache gauge reads 8 of 32 MiB.
      cases.push_back({"ISO build", Op([](TOperationState& o) { o.SaveIsoMode = true; }), r, {},
                       {T(10, 17, "50"), "1,500.00/3,000.00 MByte", "holiday.jpg", "holiday.jpg", {}, {}, T(12, 51),
                        std::pair{1'536'000, 768'000}, std::pair{100, 100}, std::pair{32 << 20, 8 << 20}, QColor(Qt::black)}});
    }
    {
      TDataEngineReading r = Writing(1000, 420);
      r.DriveBufferSize = 4096;
      r.DriveBufferUsed = 1024;
      r.WriteRateKBs = 5540;
      cases.push_back({"data burn at 42 %, DVD at 5540 KB/s", Op(dvd), r, {},
                       {T(10, 4, "42"), {}, "???", {}, "4.0 X ", "5540/5540 KB/sec", {}, std::pair{1000, 420},
                        std::pair{4096, 1024}, {}, {}}});
    }
    {
      TDataEngineReading r = Writing(1000, 999);
      r.WriteRateKBs = 1411;
      // 1411 / 176.4 gives "8.0 X" on CD. 999 of 1000 is 99.9 %, which shows as 99, so the
      // percentage is cut, not rounded.
      cases.push_back({"CD at 1411 KB/s", Op([](TOperationState& o) { o.CurrentMediaType = 2; o.CurrentWriteSpeedKBs = 2823; }),
                       r, {}, {T(10, 4, "99"), {}, {}, {}, "8.0 X ", "1411/2823 KB/sec", {}, {}, {}, {}, {}}});
    }
    // 500 of 2000 sectors is 25 %. 500 × 2048 bytes are 0.98 MiB and 2000 × 2048 are 3.91 MiB. The
    // label shows only the image's file name, and the hint shows the full path.
    cases.push_back({"image burn shows the image file",
                     Op([](TOperationState& o) { o.ImageBurnMode = true; o.ImageFilePath = "/data/images/debian.iso"; }),
                     Writing(2000, 500), {},
                     {T(10, 20, "25"), "0.98/3.91 MByte", "debian.iso", "/data/images/debian.iso", {}, {}, {}, {}, {}, {}, {}}});
    {
      TDataEngineReading r;
      r.Status = TEngineStatus::Verifying;
      r.SectorsRead = 4096;
      r.VerifiedSectors = 1024;
      r.ReadRateKBs = 2770;
      r.ReadingFile = "report.pdf";
      // While verifying, progress is verified against read sectors: 1024 of 4096 gives 25 % and
      // 2.00/8.00 MByte. The read rate 2770 / 1385 gives "2.0 X".
      cases.push_back({"verification", Op(dvd), r, {},
                       {T(10, 8, "25"), "2.00/8.00 MByte", "report.pdf", {}, "2.0 X ", {}, T(12, 50),
                        std::pair{4096, 1024}, {}, {}, QColor(0, 255, 0)}});
    }
    {
      TCueWriterReading a;
      a.BytesWritten = 10 << 20;
      a.TotalBytes = 40 << 20;
      a.Track = 2;
      a.File = "/music/b side.wav";
      a.CacheFillPercent = 80;
      a.DeviceBufferSize = 1000;
      a.DeviceFreeBufferSize = 250;
      // 10 of 40 MiB is 25 %. The drive buffer gauge shows used space, 1000 − 250 = 750. The track
      // label is the track number and the file name without folder or extension.
      cases.push_back({"audio burn", Op([](TOperationState& o) { o.AudioBurnMode = true; }), {}, a,
                       {Texts->GetLanguageTextWith(10, 14, {"<#value>=25", "<#tracknumber>=2", "<#filename>=b side"}),
                        "10.00/40.00 MByte", "2 - b side", "/music/b side.wav", {}, {}, T(12, 48),
                        std::pair{40 << 20, 10 << 20}, std::pair{1000, 750}, std::pair{100, 80}, QColor(255, 255, 0)}});
    }
    {
      TCueWriterReading a;
      a.TotalBytes = 40 << 20;
      a.Track = 1;
      a.File = "/music/a.wav";
      cases.push_back({"audio burn before the first block: MB label untouched", Op([](TOperationState& o) { o.AudioBurnMode = true; }),
                       {}, a, {{}, "???", "1 - a", {}, {}, {}, {}, std::pair{40 << 20, 0}, std::pair{0, 0}, {}, {}}});
    }
    // Conversion progress comes from the operation's counts, 150 of 300, and not from either
    // engine reading.
    cases.push_back({"audio conversion from the operation state",
                     Op([](TOperationState& o) {
                       o.AudioConversionMode = true;
                       o.ConversionTotal = 300;
                       o.ConversionDone = 150;
                       o.ConversionFile = "/music/a.flac";
                     }),
                     {}, {}, {T(10, 11, "50"), {}, "a.flac", {}, {}, {}, T(12, 47), std::pair{300, 150}, {}, {}, QColor(Qt::white)}});

    for (const Case& c : cases) {
      TProgressTicker ticker(*Texts, 0);
      const TTickEffects fx = ticker.Tick(c.Operation, c.Data, c.Audio, 1000);
      const TProgressDisplay& d = ticker.Display;
      const Expected& w = c.Want;
      const QByteArray name = c.Name;
      if (w.Status) QVERIFY2(fx.StatusText == *w.Status, name + ": " + fx.StatusText.toUtf8());
      if (w.MB) QVERIFY2(d.MBText == *w.MB, name + ": " + d.MBText.toUtf8());
      if (w.Track) QVERIFY2(d.TrackName == *w.Track, name + ": " + d.TrackName.toUtf8());
      if (w.TrackHint) QVERIFY2(d.TrackHint == *w.TrackHint, name + ": " + d.TrackHint.toUtf8());
      if (w.SpeedCaption) QVERIFY2(d.SpeedCaption == *w.SpeedCaption, name + ": " + d.SpeedCaption.toUtf8());
      if (w.SpeedText) QVERIFY2(d.SpeedText == *w.SpeedText, name + ": " + d.SpeedText.toUtf8());
      if (w.ProgressLabel) QVERIFY2(d.ProgressLabel == *w.ProgressLabel, name + ": " + d.ProgressLabel.toUtf8());
      // A gauge passes only if both its maximum and its value match the expected pair, in that
      // order.
      const auto gauge = [&](const TGauge& g, const std::optional<std::pair<qint64, qint64>>& want, const char* what) {
        if (want) QVERIFY2(g.Maximum == want->first && g.Value == want->second,
                           name + " " + what + ": " + QByteArray::number(g.Maximum) + "/" + QByteArray::number(g.Value));
      };
      gauge(d.Progress, w.Progress, "progress");
      gauge(d.DriveBuffer, w.DriveBuffer, "drive buffer");
      gauge(d.SoftwareBuffer, w.SoftwareBuffer, "software buffer");
      if (w.Tray) {
        // A tray expectation also requires the tick to ask for the alternating icon, not just the
        // right colour.
        QVERIFY2(fx.Tray == TTrayChange::Alternate && fx.TrayColour == *w.Tray, name);
      }
    }
  }

  // A 16x CD quick erase: the estimate grows by 2823 / 176.46 / 2.75, about 5.8 a second, and stops at
  // the gauge's end.
  // The track label names the track being written, tick after tick: also when two tracks play one
  // file, and when a tick read the next file before its track number.
  void AudioTrackLabelFollowsTheTrack() {
    // Ticks 333 ms apart. The label is always built from the same tick's track number and file
    // stem, so it goes 2 - a, then 2 - b, then 2 - c while the track number lags behind the file.
    const struct {
      std::uint32_t Track;
      const char* File;
      const char* Label;
    } ticks[] = {{1, "/music/a.wav", "1 - a"}, {2, "/music/a.wav", "2 - a"}, {2, "/music/b.wav", "2 - b"},
                 {2, "/music/c.wav", "2 - c"}, {3, "/music/c.wav", "3 - c"}, {3, "/music/c.wav", "3 - c"}};
    TProgressTicker ticker(*Texts, 0);
    const TOperationState burning = Op([](TOperationState& o) { o.AudioBurnMode = true; });
    std::int64_t now = 0;
    for (const auto& tick : ticks) {
      TCueWriterReading reading;
      reading.TotalBytes = 40 << 20;
      reading.Track = tick.Track;
      reading.File = QString::fromLatin1(tick.File);
      ticker.Tick(burning, {}, reading, now += 333);
      QCOMPARE(ticker.Display.TrackName, QString::fromLatin1(tick.Label));
    }
  }

  // Quick erase of a CD at 2823 KB/s, checked at several times after a start at 5000 ms.
  void EraseEstimate() {
    TOperationState op;
    op.EraseIsQuick = true;
    op.CurrentMediaType = 2;
    op.CurrentWriteSpeedKBs = 2823;
    TDataEngineReading r;
    r.Status = TEngineStatus::Erasing;
    // Each tick falls 400 ms past a whole second, and the expected values fit whole seconds of
    // about 5.82 each: 1 s gives 6, 10 s gives 58, 17 s gives 98.9 shown as 99, and 18 s would be
    // 104.7 and is held at 100.
    const struct {
      int Seconds;
      qint64 Value;
    } table[] = {{0, 0}, {1, 6}, {10, 58}, {17, 99}, {18, 100}, {60, 100}};
    for (const auto& row : table) {
      // The ticker's start time is 5000 ms, so only the time after it counts.
      TProgressTicker ticker(*Texts, 5000);
      const TTickEffects fx = ticker.Tick(op, r, {}, 5000 + row.Seconds * 1000 + 400);
      QCOMPARE(ticker.Display.Progress.Value, row.Value);
      QCOMPARE(ticker.Display.Progress.Maximum, qint64(100));
      // While erasing, the tick asks for a 500 ms timer interval, and the status text repeats the
      // gauge's value.
      QCOMPARE(fx.TimerIntervalMs, 500);
      QCOMPARE(fx.StatusText, T(10, 1, QString::number(row.Value)));
    }
    // A full erase of a DVD: 12.5 passes at 1x.
    op.EraseIsQuick = false;
    op.CurrentMediaType = 5;
    op.CurrentWriteSpeedKBs = 5540;
    // A fresh ticker started at 0 and ticked at 100 s, so the estimate covers 100 whole seconds.
    TProgressTicker ticker(*Texts, 0);
    ticker.Tick(op, r, {}, 100'000);
    QCOMPARE(ticker.Display.Progress.Value, qint64(32));  // 100 * 5540 / 1385 / 12.5
  }

  // Formatting, closing and a failed write act on the first tick that shows them, and once.
  void OnceOnlyStates() {
    // The formatting and closing rows expect one log line; the write-failed row expects none, only
    // the failure flag.
    const struct {
      TEngineStatus Status;
      QString Log;
      bool Failed;
    } table[] = {{TEngineStatus::Formatting, Texts->GetLanguageText(42, 1), false},
                 {TEngineStatus::Closing, Texts->GetLanguageText(11, 16), false},
                 {TEngineStatus::WriteFailed, QString(), true}};
    for (const auto& row : table) {
      TProgressTicker ticker(*Texts, 0);
      TDataEngineReading r = Writing(2048, 1024);
      // A Writing tick comes first so that the row's status is a change from it.
      ticker.Tick({}, r, {}, 300);
      r.Status = row.Status;
      // Two ticks in the new status: the first acts on it, and the second must repeat neither the
      // log line nor the failure.
      const TTickEffects first = ticker.Tick({}, r, {}, 600);
      const TTickEffects second = ticker.Tick({}, r, {}, 900);
      QCOMPARE(first.LogLines, row.Log.isEmpty() ? QStringList() : QStringList{row.Log});
      QCOMPARE(first.WriteFailed, row.Failed);
      QVERIFY(second.LogLines.isEmpty());
      QVERIFY(!second.WriteFailed);
    }
  }

  void ClosingShowsTheWholeImage() {
    TProgressTicker ticker(*Texts, 0);
    // 5120 sectors of 2048 bytes make 10 MiB, and only 4000 of them are written when closing
    // begins.
    TDataEngineReading r = Writing(5120, 4000);
    r.WriteRateKBs = 4000;
    r.DriveBufferSize = r.DriveBufferUsed = 4096;
    ticker.Tick({}, r, {}, 300);
    r.Status = TEngineStatus::Closing;
    const TTickEffects fx = ticker.Tick({}, r, {}, 600);
    const TProgressDisplay& d = ticker.Display;
    // Once closing, the MB label and the progress gauge show the whole image, and the drive
    // buffer, speed and remaining time are cleared.
    QCOMPARE(d.MBText, QStringLiteral("10.00/10.00 MByte"));
    QCOMPARE(d.ProgressLabel, T(12, 52));
    QCOMPARE(d.Progress.Value, d.Progress.Maximum);
    QCOMPARE(d.DriveBuffer.Value, qint64(0));
    QCOMPARE(d.Speed.Value, qint64(0));
    QCOMPARE(d.Remaining, QStringLiteral("..."));
    QCOMPARE(d.SpeedCaption, QStringLiteral("???"));
    QCOMPARE(fx.StatusText, T(10, 7));
    QCOMPARE(fx.Tray, TTrayChange::Reset);
  }

  // Times as minutes and seconds; an hour and more stays in minutes rather than losing the hour.
  void TimeLabels() {
    TProgressTicker ticker(*Texts, 0);
    TDataEngineReading r = Writing(100'000, 0);
    // One tick a second for 65 s with 20 more sectors each time, so the rate seen is 20 sectors a
    // second.
    for (std::int64_t t = 0; t <= 65'000; t += 1000) {
      r.SectorsWritten = static_cast<std::uint32_t>(t / 1000 * 20);
      ticker.Tick({}, r, {}, t);
    }
    // 65 s elapsed shows as 01 min. 05 sec.
    QCOMPARE(ticker.Display.Elapsed, QStringLiteral("01 min. 05 sec."));
    // 98 700 sectors left at 20 a second: 4935 s.
    QCOMPARE(ticker.Display.Remaining, QStringLiteral("82 min. 15 sec."));
  }

  // Every tick swaps the program's icon and the percentage; a reset brings the program's icon back.
  void TrayIconAlternates() {
    // A plain blue 16×16 pixmap serves as the program's icon, so the icon shown can be compared
    // pixel by pixel.
    QPixmap program(16, 16);
    program.fill(Qt::blue);
    QSystemTrayIcon tray(QIcon{program});
    TTrayProgressIcon icon(&tray, QIcon(program));
    const auto shown = [&] { return tray.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
    const auto image = [](const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); };
    // The first call shows the percentage and the second shows the program's icon. After a third
    // call, Reset still leaves the program's icon shown.
    icon.Alternate(42, Qt::black);
    QCOMPARE(shown(), image(PercentPixmap(42, Qt::black)));
    icon.Alternate(43, Qt::black);
    QCOMPARE(shown(), image(program));
    icon.Alternate(44, Qt::black);
    icon.Reset();
    QCOMPARE(shown(), image(program));
    // Different percentages must draw different pixmaps.
    QVERIFY(image(PercentPixmap(42, Qt::black)) != image(PercentPixmap(43, Qt::black)));
    // Values above 99 draw the same pixmap as 99.
    QCOMPARE(image(PercentPixmap(150, Qt::black)), image(PercentPixmap(99, Qt::black)));
  }

  // The conversion's white and the audio burn's yellow figures must still show on the white ground.
  void LightFiguresStayVisible() {
    // White is the conversion's figure colour and 255, 255, 0 is the audio burn's, as in the
    // Branches cases.
    for (const QColor& colour : {QColor(Qt::white), QColor(255, 255, 0)}) {
      const QImage image = PercentPixmap(50, colour).toImage();
      int dark = 0;
      // Counts pixels with lightness below 200. More than ten of them must appear for the colour
      // to pass.
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += QColor(image.pixel(x, y)).lightness() < 200;
      QVERIFY2(dark > 10, qPrintable(colour.name()));
    }
  }
};

// QTEST_MAIN supplies main and the application object that the pixmaps and the tray icon need.
QTEST_MAIN(ProgressTickTest)
#include "ProgressTickTest.moc"
