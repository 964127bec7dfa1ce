#pragma once
// The audio decoder: the playing time of a file, and the conversion of one file into a CD-format WAV
// file (44 100 Hz, 16-bit, stereo) with FFmpeg. A conversion runs on a thread of its own with progress,
// abort and a completion event posted to its owner.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "device/EventDispatch.h"
#include "device/Result.h"

namespace velmarond::audio {

// Playing time in seconds, from the container where it knows it; an error when the file is not audio
// FFmpeg can decode.
Result<double> AudioDuration(const std::string& path);

// The tags a file carries (empty texts where it has none).
struct AudioTags {
  std::string Title, Artist, Album, AlbumArtist;
};
Result<AudioTags> ReadAudioTags(const std::string& path);

// A WAV file that can be burnt as it stands: RIFF/WAVE, PCM, 2 channels, 44 100 Hz, 16 bits.
bool IsCdFormatWav(const std::string& path);

// Decodes `source` into the CD-format WAV file `target` on the calling thread. `progress` gets the part
// done (0..1) now and then; `abort` ends the work early with an error. Every failure names the file;
// a file that yields no sound at all is an error, never an empty track.
Result<void> ConvertToCdWav(const std::string& source, const std::string& target, const std::atomic<bool>& abort,
                            const std::function<void(double)>& progress = {});

// One conversion off the caller's thread. Its completion event refers to it: the owner runs the event
// (drains its dispatch) before destroying the conversion.
class AudioConversion {
 public:
  static constexpr const char* ThreadName = "audio-convert";
  using TDoneEvent = std::function<void(AudioConversion& sender, const Result<void>& result)>;

  AudioConversion(std::string source, std::string target, EventDispatch& dispatch, TDoneEvent onDone);
  ~AudioConversion();  // aborts a running conversion and waits for it
  AudioConversion(const AudioConversion&) = delete;
  AudioConversion& operator=(const AudioConversion&) = delete;

  void Abort() { AbortRequest = true; }
  double Progress() const { return Done.load(); }
  const std::string& Source() const { return SourcePath; }
  const std::string& Target() const { return TargetPath; }

 private:
  std::string SourcePath, TargetPath;
  std::atomic<bool> AbortRequest{false};
  std::atomic<double> Done{0.0};
  std::thread Worker;
};

}  // namespace velmarond::audio
