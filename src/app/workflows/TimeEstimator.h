#pragma once
// Time left of a running operation, extrapolated from the rate at which its gauge moved over the last
// seconds. The shown estimate counts down by the time that passed and is only pulled slowly towards
// each new extrapolation, so a burst of progress (a drive buffer filling, a cache priming) or an
// uneven drive does not make the figure jump.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace velmarond::app {

class TTimeEstimator {
 public:
  explicit TTimeEstimator(std::int64_t startMs);

  // The gauge's maximum and value at `nowMs`; a maximum other than the last one (or a value that went
  // back) restarts the estimate. The elapsed time goes on.
  void Update(std::int64_t maximum, std::int64_t value, std::int64_t nowMs);
  std::int64_t ElapsedMs(std::int64_t nowMs) const { return nowMs - StartMs; }
  // None until there is at least one second to report.
  std::optional<std::int64_t> RemainingMs() const;

 private:
  void Restart(std::int64_t maximum, std::int64_t value, std::int64_t nowMs);

  std::int64_t StartMs;
  std::int64_t Maximum = -1;
  std::deque<std::pair<std::int64_t, std::int64_t>> Samples;  // time, value; the rate's window
  std::optional<double> Shown;                                 // the estimate shown, in milliseconds
};

}  // namespace velmarond::app
