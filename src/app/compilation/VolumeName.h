#pragma once
// The automatic volume name: the volume name box, or else the data or audio pattern, with its tags
// replaced.

#include <QDateTime>
#include <QString>

namespace velmarond::app {

struct TVolumeNameInputs {
  QString BoxText;
  QString Pattern;
  int Increment = 0;
  int Files = 0;
  int Folders = 0;
  QDateTime Now;
};

inline constexpr int MaxVolumeNameLength = 32;

QString ExpandVolumeName(const TVolumeNameInputs& inputs);

}  // namespace velmarond::app
