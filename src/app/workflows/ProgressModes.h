#pragma once
// What each mode of the burn progress window shows, and what closing the window aborts.

#include <QFlags>

#include "app/workflows/WorkflowHost.h"
#include "image/EngineState.h"

namespace velmarond::app {

// The panels beside the log, progress, time, shutdown and abort panels that every mode shows.
enum class TPanel {
  DriveBuffer = 0x01,
  SoftwareBuffer = 0x02,
  Speed = 0x04,
  MBWritten = 0x08,
  Track = 0x10,
  Verify = 0x20,
  Eject = 0x40,
};
Q_DECLARE_FLAGS(TPanels, TPanel)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPanels)

// Texts are numbers of section [12]; 0 for none.
struct TModeLayout {
  int Caption = 0;
  int AbortButton = 0;
  int TrackLabel = 0;
  int MBLabel = 10;
  int SpeedLabel = 41;
  TPanels Panels;
};

// The layout of `mode`; an audio window whose conversion is over shows the burn of the CD.
TModeLayout LayoutOf(TProgressMode mode, bool audioBurning);

// What a confirmed abort does.
enum class TAbortAction { CueWriter, Conversion, DataEngine };

struct TAbortQuestion {
  int Question = 0;  // [12]
  int LogLine = 0;   // [11]
  TAbortAction Action = TAbortAction::DataEngine;
};

// The question for what runs now: the audio burn, the conversion, or the data engine's operation.
TAbortQuestion AbortQuestionFor(const TOperationState& operation, image::TEngineStatus status);

}  // namespace velmarond::app
