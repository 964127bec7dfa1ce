// The estimate of the time left: right for a steady operation, calm for an uneven one, restarted for a
// new range, and silent when there is nothing to say.
#include <QtTest>
#include <cmath>

#include "app/workflows/TimeEstimator.h"

using namespace velmarond::app;

class TimeEstimatorTest : public QObject {
  Q_OBJECT
 private slots:
  void SteadyProgress() {
    TTimeEstimator estimator(0);
    QVERIFY(!estimator.RemainingMs());
    for (std::int64_t t = 0; t <= 30'000; t += 333) estimator.Update(1000, t / 100, t);  // 10 units a second
    QVERIFY(estimator.RemainingMs());
    QVERIFY2(std::abs(*estimator.RemainingMs() - 70'000) < 1000, qPrintable(QString::number(*estimator.RemainingMs())));
    QCOMPARE(estimator.ElapsedMs(30'000), std::int64_t(30'000));
  }

  // A drive that takes its data in bursts (nothing for two ticks, then three ticks' worth, and once a
  // buffer-sized leap): the shown figure counts down and moves by little more than the time that
  // passed from one tick to the next.
  void UnevenProgressDoesNotJump() {
    TTimeEstimator estimator(0);
    std::int64_t value = 0;
    std::optional<std::int64_t> previous;
    std::int64_t worst = 0;
    for (int tick = 1; tick <= 300; ++tick) {
      const std::int64_t now = tick * 333;
      if (tick % 3 == 0) value += 30;
      if (tick == 150) value += 400;
      estimator.Update(10'000, value, now);
      const auto remaining = estimator.RemainingMs();
      if (previous && remaining) worst = std::max(worst, std::abs(*remaining - (*previous - 333)));
      previous = remaining;
    }
    QVERIFY(previous);
    QVERIFY2(worst < 2500, qPrintable(QString::number(worst)));
  }

  void NewMaximumRestartsTheEstimate() {
    TTimeEstimator estimator(0);
    for (std::int64_t t = 0; t <= 5000; t += 500) estimator.Update(100, t / 100, t);
    QVERIFY(estimator.RemainingMs());
    estimator.Update(5000, 0, 5500);
    QVERIFY(!estimator.RemainingMs());
    QCOMPARE(estimator.ElapsedMs(5500), std::int64_t(5500));
    // The new range gets its own rate: 100 units a second of 5000.
    for (std::int64_t t = 6000; t <= 10'000; t += 500) estimator.Update(5000, (t - 5500) / 10, t);
    QVERIFY2(std::abs(*estimator.RemainingMs() - 45'500) < 1000, qPrintable(QString::number(*estimator.RemainingMs())));
  }

  void UnderOneSecondIsNotShown() {
    TTimeEstimator estimator(0);
    for (std::int64_t t = 0; t <= 9800; t += 200) estimator.Update(100, t / 100, t);  // 98 of 100 at 10 a second
    QVERIFY(!estimator.RemainingMs());
  }

  void NoProgressNoEstimate() {
    TTimeEstimator estimator(0);
    for (std::int64_t t = 0; t <= 10'000; t += 333) estimator.Update(100, 0, t);
    QVERIFY(!estimator.RemainingMs());
    estimator.Update(0, 0, 11'000);
    QVERIFY(!estimator.RemainingMs());
  }
};

QTEST_MAIN(TimeEstimatorTest)
#include "TimeEstimatorTest.moc"
