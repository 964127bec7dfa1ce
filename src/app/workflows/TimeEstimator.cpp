#include "app/workflows/TimeEstimator.h"

#include <algorithm>
#include <cmath>

namespace velmarond::app {
namespace {

// The rate is taken over this window, and not before a second of it has passed.
constexpr std::int64_t RateWindowMs = 10'000;
constexpr std::int64_t FirstRateAfterMs = 1000;
// The shown estimate closes this share of its distance to the extrapolation per second, and moves by
// at most about a second per second besides counting down.
constexpr double PullPerMs = 1.0 / 4000;
constexpr double ErrorAllowancePerMs = 1.0 / 30'000;

}  // namespace

TTimeEstimator::TTimeEstimator(std::int64_t startMs) : StartMs(startMs) {}

void TTimeEstimator::Restart(std::int64_t maximum, std::int64_t value, std::int64_t nowMs) {
  Maximum = maximum;
  Samples.assign(1, {nowMs, value});
  Shown.reset();
}

void TTimeEstimator::Update(std::int64_t maximum, std::int64_t value, std::int64_t nowMs) {
  if (maximum != Maximum || Samples.empty() || value < Samples.back().second) {
    Restart(maximum, value, nowMs);
    return;
  }
  const std::int64_t step = nowMs - Samples.back().first;
  if (step <= 0) return;
  Samples.emplace_back(nowMs, value);
  while (Samples.size() > 2 && nowMs - Samples[1].first >= RateWindowMs) Samples.pop_front();
  const auto [firstMs, firstValue] = Samples.front();
  if (nowMs - firstMs < FirstRateAfterMs || value == firstValue) return;
  const double rate = double(value - firstValue) / double(nowMs - firstMs);
  const double extrapolated = double(std::max<std::int64_t>(0, Maximum - value)) / rate;
  if (!Shown) {
    Shown = extrapolated;
    return;
  }
  const double counted = std::max(0.0, *Shown - double(step));
  const double error = extrapolated - counted;
  const double limit = double(step) * (1 + std::abs(error) * ErrorAllowancePerMs);
  Shown = counted + std::clamp(error * std::min(1.0, double(step) * PullPerMs), -limit, limit);
}

std::optional<std::int64_t> TTimeEstimator::RemainingMs() const {
  if (!Shown || *Shown < 1000) return std::nullopt;
  return std::llround(*Shown);
}

}  // namespace velmarond::app
