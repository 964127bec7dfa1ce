#pragma once
// The compilation's audio probe: the playing time of files whose name says they hold sound, read
// with the audio decoder. Other files are not opened, so adding a folder of photos or documents
// costs no decoder start per file.

#include "app/compilation/AudioProbe.h"

namespace velmarond::app {

TAudioDurationProbe DecoderAudioProbe();

}  // namespace velmarond::app
