// WAV files given for an audio CD: the input is the file. Whatever ReadCdWav accepts must describe
// whole sample frames that lie inside the file, after its RIFF header.

#include <unistd.h>

#include <fstream>
#include <string>

#include "FuzzFolder.h"
#include "audio/WavFile.h"

using namespace velmarond;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/input.wav";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto wav = audio::ReadCdWav(path);
  if (!wav) {
    if (wav.GetError().Text.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  if (wav->Offset < 12 || wav->Offset > size || wav->Bytes > size - wav->Offset) __builtin_trap();
  if (wav->Bytes % audio::CdFrameBytes != 0) __builtin_trap();
  return 0;
}
