// The disc-space figures and the size and duration texts the compilation shows.

#include <QTemporaryDir>
#include <QtTest>

#include "app/compilation/DiscSpace.h"
#include "app/compilation/SizeTexts.h"
#include "app/compilation/VolumeName.h"
#include "app/core/Languages.h"

using namespace velmarond::app;

namespace {

// One mebibyte; the MB and GB figures in the expected texts are based on 1024.
constexpr qint64 MiB = 1024 * 1024;
// Recorder feature sets: CD only, or one feature from each disc family.
const QSet<int> CdRecorder = {FeatureCdR, FeatureCdRw};
const QSet<int> EveryFamily = {FeatureCdR, FeatureDvdPlusR, FeatureDvdPlusRDl, FeatureBdR, FeatureHdDvdR};

}  // namespace

// Lets an optional set of recorder facts be a QTest data column.
Q_DECLARE_METATYPE(std::optional<TRecorderFacts>)

class DiscSpaceTest : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

 private slots:
  // Each row gives data bytes, audio seconds and recorder facts, and the expected panel of one
  // medium: whether it shows, its colour and its percentage text.
  void MediumPanels_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<std::optional<TRecorderFacts>>("recorder");
    QTest::addColumn<int>("medium");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("value");
    const TRecorderFacts readyCd{CdRecorder, true, true, 359862, 2};
    // 680 MiB reads 97 % and yellow, 650 MiB 92 % and green, and 701 MiB red with the figure held
    // at 100.
    QTest::newRow("680 MB on CD: yellow 97") << 680 * MiB << 0.0 << std::optional(readyCd) << int(TMedium::DataCd) << true
                                             << GaugeYellow << "<b>97</b> %";
    QTest::newRow("701 MB on CD: red 100") << 701 * MiB << 0.0 << std::optional(readyCd) << int(TMedium::DataCd) << true
                                           << GaugeRed << "<b>100</b> %";
    QTest::newRow("650 MB on CD: green") << 650 * MiB << 0.0 << std::optional(readyCd) << int(TMedium::DataCd) << true
                                         << GaugeGreen << "<b>92</b> %";
    // Percentages are cut, not rounded: 75 of 80 audio minutes is 93.75 %, shown as 93.
    QTest::newRow("75 minutes audio: yellow") << qint64(0) << 75 * 60.0 << std::optional(readyCd) << int(TMedium::AudioCd)
                                              << true << GaugeYellow << "<b>93</b> %";
    // A CD-only recorder hides the DVD and Blu-ray panels, but their figures and colours are still
    // computed.
    QTest::newRow("CD recorder hides DVD") << 680 * MiB << 0.0 << std::optional(readyCd) << int(TMedium::Dvd) << false
                                           << GaugeGreen << "<b>15</b> %";
    QTest::newRow("CD recorder hides Blu-ray") << 680 * MiB << 0.0 << std::optional(readyCd) << int(TMedium::BluRay)
                                               << false << GaugeGreen << "<b>2</b> %";
    TRecorderFacts notReady{EveryFamily, false, false, 0, 0};
    // A recorder without a ready disc greys the panel but keeps its percentage.
    QTest::newRow("no disc: grey") << 680 * MiB << 0.0 << std::optional(notReady) << int(TMedium::DataCd) << true
                                   << GaugeGrey << "<b>97</b> %";
    // 8 GiB is more than a dual-layer DVD holds: red, held at 100.
    QTest::newRow("DVD DL over the limit") << 8 * 1024 * MiB << 0.0 << std::optional(TRecorderFacts{EveryFamily, true, false, 0, 0})
                                           << int(TMedium::DvdDl) << true << GaugeRed << "<b>100</b> %";
    // With no recorder known the DVD panel is shown.
    QTest::newRow("no recorder known: shown") << 4 * 1024 * MiB << 0.0 << std::optional<TRecorderFacts>() << int(TMedium::Dvd)
                                              << true << GaugeYellow << "<b>91</b> %";
  }
  // Computes the whole state for 3 files and 1 folder and picks the row's panel from Media by its
  // TMedium value.
  void MediumPanels() {
    QFETCH(qint64, bytes);
    QFETCH(double, seconds);
    QFETCH(std::optional<TRecorderFacts>, recorder);
    QFETCH(int, medium);
    QFETCH(bool, visible);
    QFETCH(QColor, colour);
    QFETCH(QString, value);
    TLanguages texts(Dir.path());
    const TDiscSpaceState state = ComputeDiscSpace(texts, seconds, bytes, 3, 1, recorder);
    const TGaugePanel& panel = state.Media[static_cast<std::size_t>(medium)];
    QCOMPARE(panel.Visible, visible);
    QCOMPARE(panel.Colour, colour);
    QCOMPARE(panel.Value, value);
  }

  // Rows for the Current panel: colour, value text, a hint whose lines are split by \r\n, and
  // whether the small font is used.
  void CurrentDisc_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<std::optional<TRecorderFacts>>("recorder");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("small");
    // 702.8 MB free: 359833 blocks of 2048 bytes.
    const TRecorderFacts blankCd{CdRecorder, true, true, 359833, 2};
    // 360 / 702.8 is 51.2 %, shown as 51; the hint rounds the free space to 703.
    QTest::newRow("blank CD-R, 360 MB") << 360 * MiB << 0.0 << std::optional(blankCd) << GaugeGreen << "<b>51</b> %"
                                        << "CD R\r\n51 %\r\n360 / 703 MB DATA\r\nAudio not Present" << false;
    // Data and audio each get a figure: 100 / 702.8 is 14.2 % and 600 s is 10 of 80 minutes, 12.5
    // %, shown as 14 and 12.
    QTest::newRow("blank CD-R, audio too") << 100 * MiB << 600.0 << std::optional(blankCd) << GaugeGreen
                                           << "<b>14</b> % D<br><b>12</b> % A"
                                           << "CD R\r\n14 % DATA - 12 % AUDIO\r\n100 / 703 MB DATA\r\n10 / 80 min AUDIO" << false;
    QTest::newRow("nearly full: yellow") << 650 * MiB << 0.0 << std::optional(blankCd) << GaugeYellow << "<b>92</b> %"
                                         << "CD R\r\n92 %\r\n650 / 703 MB DATA\r\nAudio not Present" << false;
    // 800 / 702.8 is 113.8 %, shown as 113, so the current figure is cut rather than rounded and
    // is not held at 100.
    QTest::newRow("too much: red") << 800 * MiB << 0.0 << std::optional(blankCd) << GaugeRed << "<b>113</b> %"
                                   << "CD R\r\n113 %\r\n800 / 703 MB DATA\r\nAudio not Present" << false;
    // 2295104 blocks of 2048 bytes are 4.38 GB; 2048 MiB is 2.00 GB of that, 45.7 %, shown as 45,
    // and audio is refused for DVD.
    QTest::newRow("DVD+R, 2 GB") << 2048 * MiB << 0.0 << std::optional(TRecorderFacts{{FeatureDvdPlusR}, true, true, 2295104, 11})
                                 << GaugeGreen << "<b>45</b> %"
                                 << "DVD + R\r\n45 %\r\n2.00 / 4.38 GB DATA\r\nAudio not supported by this media" << false;
    // A ready disc that is not writable gets a grey two-line value and a one-line hint.
    QTest::newRow("not writable") << qint64(0) << 0.0 << std::optional(TRecorderFacts{CdRecorder, true, false, 0, 1})
                                  << GaugeGrey << "<b>Not<br>Writable</b>" << "No writable media" << false;
    // Not ready is the only row here that uses the small font.
    QTest::newRow("not ready") << qint64(0) << 0.0 << std::optional(TRecorderFacts{CdRecorder, false, false, 0, 0})
                               << GaugeGrey << "<b>Not<br>Ready</b>" << "Not Ready" << true;
  }
  void CurrentDisc() {
    QFETCH(qint64, bytes);
    QFETCH(double, seconds);
    QFETCH(std::optional<TRecorderFacts>, recorder);
    QFETCH(QColor, colour);
    QFETCH(QString, value);
    QFETCH(QString, hint);
    QFETCH(bool, small);
    TLanguages texts(Dir.path());
    // File and folder counts do not affect Current, so both are 0.
    const TGaugePanel current = ComputeDiscSpace(texts, seconds, bytes, 0, 0, recorder).Current;
    QCOMPARE(current.Colour, colour);
    QCOMPARE(current.Value, value);
    QCOMPARE(current.Hint, hint);
    QCOMPARE(current.SmallFont, small);
  }

  // Checks the total texts: whole MB or GB, audio minutes, and the file and folder counts.
  void Totals() {
    TLanguages texts(Dir.path());
    // 1536 KiB is 1.5 MiB.
    const TDiscSpaceState small = ComputeDiscSpace(texts, 0, 1536 * 1024, 7, 2, std::nullopt);
    QCOMPARE(small.TotalData, QStringLiteral("<b>2</b> MB"));  // 1.5 rounds to even
    QCOMPARE(small.TotalAudio, QStringLiteral("<b>0</b> min"));
    QCOMPARE(small.Files, QStringLiteral("<b>7</b> files"));
    QCOMPARE(small.Folders, QStringLiteral("<b>2</b> dirs"));
    // 2560 MiB is 2.5 GiB, large enough to switch to GB; 150 seconds is 2.5 minutes, shown as 2 as
    // in DurationParts.
    const TDiscSpaceState large = ComputeDiscSpace(texts, 150, 2560 * MiB, 0, 0, std::nullopt);
    QCOMPARE(large.TotalData, QStringLiteral("<b>2</b> GB"));  // 2.5 rounds to even
    // With audio present the minute figure is wrapped in a red font tag, while 0 minutes above
    // stays plain.
    QCOMPARE(large.TotalAudio, QStringLiteral("<b><font color=\"clRed\">2</font></b> min"));
  }

  // Automatic picks KB, MB or GB; KB values are whole and rounded up, MB and GB carry two
  // decimals, and all use thousands separators.
  void SizeTexts_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    // 500000 / 1024 is 488.3, shown as 489.
    QTest::newRow("489 KB") << qint64(500000) << int(TSizeUnit::Automatic) << "489 KB";
    QTest::newRow("12.50 MB") << qint64(13107200) << int(TSizeUnit::Automatic) << "12.50 MB";
    QTest::newRow("1 KB for 1 byte") << qint64(1) << int(TSizeUnit::Automatic) << "1 KB";
    // Exactly 1024 KB still reads in KB, so MB starts only above it.
    QTest::newRow("1024 KB stays KB") << qint64(1024 * 1024) << int(TSizeUnit::Automatic) << "1,024 KB";
    // GB is the largest unit: 5 TiB reads as 5,120.00 GB.
    QTest::newRow("GB at most") << qint64(5) * 1024 * 1024 * 1024 * 1024 << int(TSizeUnit::Automatic) << "5,120.00 GB";
    QTest::newRow("bytes") << qint64(1234567) << int(TSizeUnit::Bytes) << "1,234,567 bytes";
    QTest::newRow("zero") << qint64(0) << int(TSizeUnit::Automatic) << "0 KB";
  }
  void SizeTexts() {
    QFETCH(qint64, bytes);
    QFETCH(int, unit);
    QFETCH(QString, text);
    QCOMPARE(SizeText(bytes, static_cast<TSizeUnit>(unit)), text);
  }

  // Splits seconds into whole totals and a minute, second and millisecond breakdown, with halves
  // going to the even neighbour.
  void DurationParts_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QList<qint64>>("parts");  // total minutes, total seconds, minutes, seconds, ms
    // Total minutes 1, total seconds 62 (61.5 to even), and the breakdown 1 min 1 s 500 ms.
    QTest::newRow("61.5") << 61.5 << QList<qint64>{1, 62, 1, 1, 500};
    QTest::newRow("150 rounds half to even") << 150.0 << QList<qint64>{2, 150, 2, 30, 0};
    // 0.0625 s is 62.5 ms, shown as 62.
    QTest::newRow("milliseconds half to even") << 0.0625 << QList<qint64>{0, 0, 0, 0, 62};
    // A negative value, as for an entry that is not audio, gives all zeros.
    QTest::newRow("not audio") << -1.0 << QList<qint64>{0, 0, 0, 0, 0};
  }
  void DurationParts() {
    QFETCH(double, seconds);
    QFETCH(QList<qint64>, parts);
    const TDurationParts got = SplitDuration(seconds);
    QCOMPARE((QList<qint64>{got.TotalMinutes, got.TotalSeconds, got.Minutes, got.Seconds, got.Milliseconds}), parts);
  }

  // Rows give the volume name box text, the name pattern and the expected result.
  void VolumeNames_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    // With an empty box the pattern is used; <#increment> takes the counter 7, and the two-letter
    // tags give two-digit day, month and year.
    QTest::newRow("default pattern") << "" << "Disc <#increment> <#dd><#mm><#yy>" << "Disc 7 050326";
    // A box that is not empty is trimmed and used in place of the pattern.
    QTest::newRow("box wins") << "  Mine  " << "Disc <#increment>" << "Mine";
    // Tags in the box are expanded too, whatever their case: <#FILES> gives 12 and <#Directories>
    // 3; the one-letter tags drop leading zeros, while <#nn> and <#ss> keep two digits.
    QTest::newRow("tags in the box, any case") << "<#FILES>f <#Directories>d <#d>.<#m> <#h>:<#nn>:<#ss>" << ""
                                               << "12f 3d 5.3 9:04:05";
    // <#yyyy> is the four-digit year and <#mmmm> the month name from the default locale.
    QTest::newRow("long tags") << "" << "<#yyyy> <#mmmm>" << QStringLiteral("2026 ") + QLocale().monthName(3);
  }
  void VolumeNames() {
    QFETCH(QString, box);
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    // The inputs are box, pattern, counter 7, 12 files, 3 folders and a fixed moment, so each
    // expected name is exact.
    const TVolumeNameInputs inputs{box, pattern, 7, 12, 3, QDateTime(QDate(2026, 3, 5), QTime(9, 4, 5))};
    QCOMPARE(ExpandVolumeName(inputs), name);
  }
};

// The slots need no widgets, so a GUI-less application runs them.
QTEST_GUILESS_MAIN(DiscSpaceTest)
#include "DiscSpaceTest.moc"
