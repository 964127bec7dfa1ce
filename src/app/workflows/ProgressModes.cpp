/*
 * Maps each progress-window mode to its text numbers and panel set, and picks the abort question,
 * log line and action from what is running.
 */
#include "app/workflows/ProgressModes.h"

namespace velmarond::app {

TModeLayout LayoutOf(TProgressMode mode, bool audioBurning) {
  using P = TPanel;
  // Fields are Caption, AbortButton, TrackLabel, MBLabel, SpeedLabel, Panels; a TrackLabel of 0
  // means no track text.
  switch (mode) {
    case TProgressMode::Erase: return {16, 8, 0, 10, 41, P::Eject};
    case TProgressMode::Audio:
      if (audioBurning) return {18, 26, 14, 10, 41, P::Eject | P::Track | P::MBWritten | P::DriveBuffer | P::SoftwareBuffer};
      return {19, 26, 14, 10, 41, P::Eject | P::Track};
    case TProgressMode::DataBurn:
      return {17, 7, 29, 10, 41,
              P::Eject | P::Verify | P::DriveBuffer | P::SoftwareBuffer | P::MBWritten | P::Track | P::Speed};
    case TProgressMode::ImageBurn:
      return {43, 37, 0, 10, 41, P::Eject | P::DriveBuffer | P::SoftwareBuffer | P::MBWritten | P::Speed};
    case TProgressMode::ImageBuild: return {44, 35, 29, 10, 41, P::MBWritten | P::Track};
    case TProgressMode::Verify: return {30, 33, 46, 45, 42, P::Eject | P::MBWritten | P::Track | P::Speed};
  }
  // Reached only for a value outside the enum; the defaults give no caption or button text and no
  // extra panels.
  return {};
}

TAbortQuestion AbortQuestionFor(const TOperationState& operation, image::TEngineStatus status) {
  // The order sets priority: an audio burn wins over a conversion, and both win over the engine
  // status, which only separates erase, verify and every other state.
  if (operation.AudioBurnMode) return {27, 55, TAbortAction::CueWriter};
  if (operation.AudioConversionMode) return {22, 41, TAbortAction::Conversion};
  if (status == image::TEngineStatus::Erasing) return {21, 40, TAbortAction::DataEngine};
  if (status == image::TEngineStatus::Verifying) return {34, 85, TAbortAction::DataEngine};
  return {9, 39, TAbortAction::DataEngine};
}

}  // namespace velmarond::app
