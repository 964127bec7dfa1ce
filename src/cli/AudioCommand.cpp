// velmarond-cli audio: decodes audio files into CD-format WAV files and burns them as an audio CD.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "audio/AudioDecoder.h"
#include "audio/CueBurner.h"
#include "audio/CueSheet.h"
#include "audio/Playlist.h"
#include "audio/WavFile.h"
#include "cli/CliCommand.h"
#include "cli/Interrupt.h"
#include "cli/DriveOptions.h"
#include "cli/ProgressBar.h"
#include "device/EventDispatch.h"
#include "platform/CompositePlatform.h"

namespace velmarond::cli {
namespace {

namespace fs = std::filesystem;

// Burning needs --drive; with --convert-to, Parse lets the command run without one and Run only
// decodes.
const char* const Usage =
    "audio --drive L [--tao] [--pause SECONDS] [--title T] [--performer P] [--jobs N] FILE|PLAYLIST...\n"
    "       audio --convert-to FOLDER [--jobs N] FILE|PLAYLIST...";

const char* const Help =
    "Decodes each audio file (MP3, FLAC, Ogg, Opus, WAV, AIFF, WMA, WavPack, ... ; .m3u/.m3u8/.pls playlists\n"
    "expand to their entries) into a CD-format WAV file and burns one track per file onto the CD in drive L.\n"
    "  --drive L         the recorder (see velmarond-cli drives)\n"
    "  --tao             track-at-once instead of disc-at-once (the drive writes 2 s before each track)\n"
    "  --pause SECONDS   silence before each track after the first (default 2; decimals allowed)\n"
    "  --title T         album title in CD-TEXT (default: the album tag of the files)\n"
    "  --performer P     album and track performer in CD-TEXT (default: the artist tags)\n"
    "  --jobs N          files decoded at once (default: the number of processors)\n"
    "  --convert-to FOLDER  only decode: leave the CD-format WAV files in FOLDER (NN-name.wav), burn nothing\n"
    "Exit status: 0 burnt, 1 failed, 2 bad usage.";

// Filled by Parse; options that are left out keep these defaults.
struct AudioArguments {
  DriveOptions Drive;
  bool TrackAtOnce = false;
  double PauseSeconds = 2.0;
  // Left unset, ApplyTexts takes the album title and performers from the files' tags instead.
  std::optional<std::string> Title, Performer;
  // hardware_concurrency may return 0, so std::max keeps at least one decoding job.
  unsigned Jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> Inputs;
  // When non-empty, Run decodes every file into this folder and never opens a drive.
  std::string ConvertTo;  // decode only, into this folder
};



// Returns an empty string on success, or the first problem found. The drive options are parsed
// first, and only their leftover arguments in Drive.Rest are walked here.
std::string Parse(const std::vector<std::string>& args, AudioArguments& out, bool& help) {
  if (auto problem = ParseDriveOptions(args, out.Drive)) return *problem;
  // A --log set by the shared drive options is refused here with an error.
  if (!out.Drive.LogPath.empty()) return "--log is not available for audio burns";
  const auto& rest = out.Drive.Rest;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    // Advances i past the value so the loop never reads it as an input; gives null when the option
    // is the last argument.
    auto value = [&]() -> const std::string* { return i + 1 < rest.size() ? &rest[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--tao") {
      out.TrackAtOnce = true;
    } else if (arg == "--pause" || arg == "--title" || arg == "--performer" || arg == "--jobs" || arg == "--convert-to") {
      const std::string* v = value();
      if (v == nullptr) return arg + " needs a value";
      if (arg == "--title") out.Title = *v;
      if (arg == "--convert-to") out.ConvertTo = *v;
      if (arg == "--performer") out.Performer = *v;
      if (arg == "--pause") {
        char* end = nullptr;
        errno = 0;
        // Rejects "2s" (*end is 's'), "" and "-1". It also rejects "nan", because !(seconds >= 0)
        // is true for NaN, and overflow, through errno; "1.5" is accepted.
        const double seconds = std::strtod(v->c_str(), &end);
        if (v->empty() || *end != '\0' || errno != 0 || !(seconds >= 0) || seconds > 600)
          return "--pause takes a number of seconds from 0 to 600";
        out.PauseSeconds = seconds;
      }
      if (arg == "--jobs") {
        // At most two digits, so std::stoi cannot overflow; "0" and "00" fail the == 0 test, and
        // "07" gives 7.
        if (v->empty() || v->size() > 2 || v->find_first_not_of("0123456789") != std::string::npos || std::stoi(*v) == 0)
          return "--jobs takes a number from 1 to 99";
        out.Jobs = static_cast<unsigned>(std::stoi(*v));
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      return "unknown option " + arg;
    } else if (arg == "--") {
      // Everything after "--" is an input, even words that start with a dash.
      out.Inputs.insert(out.Inputs.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
      break;
    } else {
      out.Inputs.push_back(arg);
    }
  }
  // With --help the drive and input checks are skipped, so "audio --help" alone succeeds.
  if (help) return {};
  if (!out.Drive.Drive() && out.ConvertTo.empty()) return "--drive L is required";
  if (out.Inputs.empty()) return "give at least one audio file or playlist";
  return {};
}

// One burnt track. Seconds, from AudioDuration, weights the decoding progress and counts toward
// the room needed; Converted marks a source that is not already CD-format WAV.
struct Track {
  std::string Source;
  std::string Wav;       // the file burnt: the source itself or a converted copy
  bool Converted = false;
  double Seconds = 0;
  audio::AudioTags Tags;
};

// The WAV files this run made, removed when it ends whatever happens; nothing else is touched.
class TemporaryFolder {
 public:
  // mkdtemp fills in the XXXXXX in place. If it fails, Path stays empty and Created() reports
  // false. An empty TMPDIR counts as unset.
  TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmarond-audio-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  // The user's folder: the files stay when the run succeeds.
  explicit TemporaryFolder(const std::string& kept) : Path(kept), Kept(true) {}
  // A kept folder that Keep() marked keeps its files. Otherwise every file NewFile named is
  // unlinked, including one left half-written by a failed decode. Only a folder made by mkdtemp is
  // removed, never the user's.
  ~TemporaryFolder() {
    if (Kept && Succeeded) return;
    for (const std::string& file : Files) ::unlink(file.c_str());
    if (!Path.empty() && !Kept) ::rmdir(Path.c_str());
  }
  // Run calls this only after ConvertAll has succeeded.
  void Keep() { Succeeded = true; }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  bool Created() const { return !Path.empty(); }
  // A name no other track shares: two sources called song.mp3 and song.ogg get two files.
  std::string NewFile(std::size_t track, const std::string& source) {
    char prefix[24];
    // One-based, two-digit numbering: index 0 gives "01-", and index 11 with source "a/song.mp3"
    // gives "12-song.wav".
    std::snprintf(prefix, sizeof prefix, "%02zu-", track + 1);
    Files.push_back(Path + "/" + prefix + fs::path(source).stem().string() + ".wav");
    return Files.back();
  }

 private:
  std::string Path;
  bool Kept = false, Succeeded = false;
  std::vector<std::string> Files;
};

// Files in the order given, playlists expanded in place.
Result<std::vector<std::string>> ExpandInputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    // Other files pass through unchecked; Run's duration reading is what rejects an unusable one.
    if (!audio::IsPlaylist(input)) {
      files.push_back(input);
      continue;
    }
    auto entries = audio::ReadPlaylist(input);
    if (!entries) return entries.GetError();
    // An unreadable or empty playlist ends the whole expansion with an error.
    if (entries->empty()) return MakeError("the playlist " + input + " lists no files");
    files.insert(files.end(), entries->begin(), entries->end());
  }
  return files;
}

// Decodes the tracks that need it, several at a time; the first failure stops the others.
Result<void> ConvertAll(std::vector<Track>& tracks, TemporaryFolder& temporary, unsigned jobs) {
  // The conversions deliver their completion callbacks through this dispatch, which the loop
  // drains every 100 ms.
  QueueDispatch dispatch;
  std::deque<std::size_t> waiting;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // Tracks that need no decoding keep their source as Wav and take no slot.
    if (!tracks[i].Converted) continue;
    tracks[i].Wav = temporary.NewFile(i, tracks[i].Source);
    waiting.push_back(i);
  }
  // Pairs of track index and conversion; a conversion's callback erases its own entry.
  std::vector<std::pair<std::size_t, std::unique_ptr<audio::AudioConversion>>> running;
  std::optional<Error> failure;
  // Progress in bytes of CD audio, from the playing times.
  auto bytesOf = [&tracks](std::size_t i) { return tracks[i].Seconds * audio::CdBytesPerSecond; };
  double done = 0, total = 0;
  for (std::size_t i : waiting) total += bytesOf(i);
  ProgressBar bar("decoding");
  // After a failure, the waiting tracks are dropped, but the loop still drains until every running
  // conversion has reported back.
  while ((!waiting.empty() && !failure) || !running.empty()) {
    // Starts conversions until jobs of them run at once.
    while (!failure && !waiting.empty() && running.size() < jobs) {
      const std::size_t i = waiting.front();
      waiting.pop_front();
      auto conversion = std::make_unique<audio::AudioConversion>(
          tracks[i].Source, tracks[i].Wav, dispatch, [&, i](audio::AudioConversion&, const Result<void>& result) {
            // Only the first error is kept; later ones are ignored.
            if (!result && !failure) failure = result.GetError();
            if (result) {
              bar.Finish();
              std::cerr << "decoded " << tracks[i].Source << '\n';
              done += bytesOf(i);
            }
            // This entry leaving running is what lets the outer loop end.
            std::erase_if(running, [i](const auto& entry) { return entry.first == i; });
          });
      running.emplace_back(i, std::move(conversion));
    }
    dispatch.DrainFor(std::chrono::milliseconds(100));
    // Ctrl-C is noticed between drains and turned into an ordinary failure.
    if (Interrupted() && !failure) failure = MakeError("interrupted while decoding; nothing was written to the disc");
    if (failure) {
      // The aborted conversions still call back, which empties running.
      for (auto& [index, conversion] : running) conversion->Abort();
    }
    double part = done;
    // Finished bytes plus each running share. Example: 31 752 000 done and a 60 s track half
    // decoded adds 0.5 × 10 584 000 = 5 292 000.
    for (const auto& [index, conversion] : running) part += conversion->Progress() * bytesOf(index);
    bar.Update(static_cast<std::uint64_t>(part), static_cast<std::uint64_t>(total));
  }
  bar.Finish();
  if (failure) return *failure;
  return {};
}

// The track letter of a drive in the writer's device list ("A:T:U,L: ...").
std::optional<std::string> DeviceLineOf(const audio::TCueBurner& burner, char letter) {
  for (const std::string& line : burner.DeviceList) {
    const auto comma = line.find(',');
    if (comma != std::string::npos && comma + 1 < line.size() && line[comma + 1] == letter) return line;
  }
  return std::nullopt;
}

// CD-TEXT from the options, else from the tags the files agree on. Readers such as libcdio skip an
// empty text and give the next one to the wrong track, so no text is left empty: the album title
// falls back to the first file's folder, and performers are written only when every track has one.
void ApplyTexts(audio::TCueBurner& burner, const AudioArguments& args, const std::vector<Track>& tracks) {
  // Gives the field value that every track shares, or an empty string when any track differs. It
  // reads tracks.front(), and Run always passes at least one track.
  auto common = [&](auto field) -> std::string {
    const std::string first = field(tracks.front().Tags);
    for (const Track& track : tracks) {
      if (field(track.Tags) != first) return {};
    }
    return first;
  };
  std::string album = args.Title.value_or(common([](const audio::AudioTags& t) { return t.Album; }));
  // For example, the source "music/Album X/01.flac" gives the title "Album X".
  if (album.empty()) album = fs::absolute(tracks.front().Source).parent_path().filename().string();
  burner.CDTitle = album;
  bool everyTrackHasPerformer = true;
  burner.TrackTexts.clear();
  for (const Track& track : tracks) {
    const std::string performer = args.Performer.value_or(track.Tags.Artist);
    everyTrackHasPerformer &= !performer.empty();
    // Every title is non-empty, because Run falls back to the file's stem.
    burner.TrackTexts.push_back({track.Tags.Title, performer});
  }
  std::string albumArtist = common([](const audio::AudioTags& t) { return t.AlbumArtist; });
  if (albumArtist.empty()) albumArtist = common([](const audio::AudioTags& t) { return t.Artist; });
  // Used only when neither the album artist nor the artist is the same on every track.
  if (albumArtist.empty()) albumArtist = "Various Artists";
  // --performer wins everywhere. Otherwise the disc performer is set only when every track has
  // one, and clearing the track performers below leaves no text empty on its own.
  burner.CDPerformer = args.Performer.value_or(everyTrackHasPerformer ? albumArtist : std::string());
  if (burner.CDPerformer.empty()) {
    for (auto& text : burner.TrackTexts) text.Performer.clear();
  }
}

// At 75 sectors a second and 4 500 a minute, 4 575 sectors give "1:01" and 270 000 give "60:00".
std::string Minutes(std::uint64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(sectors / 4500),
                static_cast<unsigned long long>(sectors / 75 % 60));
  return text;
}

// Order: parse, check every file, then either decode only, or check the drive and disc, check the
// room, decode, lay out the tracks and burn.
int Run(const std::vector<std::string>& argv) {
  const CliCommand* self = CliRegistry::Instance().Find("audio");
  AudioArguments args;
  bool help = false;
  if (const std::string problem = Parse(argv, args, help); !problem.empty()) return ReportUsage(*self, problem);
  if (help) {
    std::cout << "usage: velmarond-cli " << Usage << "\n\n" << Help << '\n';
    return ExitSuccess;
  }

  // Everything about the files is checked before the drive is touched.
  auto files = ExpandInputs(args.Inputs);
  if (!files) return ReportError(files.GetError().Text);
  if (files->size() > audio::MaxTracks)
    return ReportError("an audio CD holds at most 99 tracks; " + std::to_string(files->size()) + " files were given");
  std::vector<Track> tracks;
  for (const std::string& file : *files) {
    Track track;
    track.Source = file;
    auto seconds = audio::AudioDuration(file);
    if (!seconds) return ReportError(seconds.GetError().Text);
    track.Seconds = *seconds;
    // Tags are optional; a file whose tags cannot be read still burns.
    if (auto tags = audio::ReadAudioTags(file)) track.Tags = *tags;
    if (track.Tags.Title.empty()) track.Tags.Title = fs::path(file).stem().string();
    // A file already in CD-format WAV is burnt as it is; any other file is decoded first.
    track.Converted = !audio::IsCdFormatWav(file);
    track.Wav = file;
    tracks.push_back(std::move(track));
  }
  // The pause is passed as rounded milliseconds: 1.5 s becomes 1500.
  const std::uint32_t pause = audio::PauseSectors(std::llround(args.PauseSeconds * 1000));

  if (!args.ConvertTo.empty()) {
    if (!fs::is_directory(args.ConvertTo)) return ReportError("cannot write in " + args.ConvertTo + ": not a folder");
    // In decode-only mode every file is decoded, even a CD-format WAV, so the folder holds a full
    // numbered set.
    for (Track& track : tracks) track.Converted = true;
    TemporaryFolder output(args.ConvertTo);
    InterruptGuard signals;
    // On failure, the files written so far are deleted when output goes out of scope, because
    // Keep() was not called.
    if (auto converted = ConvertAll(tracks, output, args.Jobs); !converted) return ReportError(converted.GetError().Text);
    output.Keep();
    for (const Track& track : tracks) std::cout << track.Wav << '\n';
    return ExitSuccess;
  }

  auto platform = platform::MakeSystemPlatform();
  QueueDispatch dispatch;
  audio::TCueBurner burner(*platform, dispatch);
  if (!burner.InitASPI(true, {})) return ReportError("no drive found (see velmarond-cli drives)");
  const auto line = DeviceLineOf(burner, *args.Drive.Drive());
  if (!line) return ReportError("unknown drive letter " + std::string(1, *args.Drive.Drive()) + " (see velmarond-cli drives)");
  burner.SetDeviceID(*line);
  if (burner.DeviceID.empty()) return ReportError("drive " + std::string(1, *args.Drive.Drive()) + ": does not answer");
  const std::uint8_t media = burner.GetMediaType();
  // Any media type other than 2 or 3 is refused with the CD-R/CD-RW message.
  if (media != 2 && media != 3) return ReportError("an audio CD needs a CD-R or CD-RW in the drive");
  if (!burner.IsDiscWritable())
    return ReportError(std::string("the CD is neither blank nor appendable") + (burner.DiscInfo.Erasable() ? "; erase it first" : ""));
  // Disc-at-once refuses any disc status other than 0, while --tao goes on to add a session.
  if (!args.TrackAtOnce && burner.DiscInfo.DiscStatus() != 0)
    return ReportError("the CD already holds a session: disc-at-once needs a blank CD (--tao adds a session)");

  // Room: every track rounded up to whole sectors, the pauses, and in track-at-once the drive's 2 s
  // before each later track.
  std::uint64_t needed = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // Each track is rounded up: 180.01 s × 75 = 13 500.75, which becomes 13 501 sectors.
    needed += static_cast<std::uint64_t>(std::ceil(tracks[i].Seconds * 75));
    // In track-at-once, each later track takes the larger of the pause and LeadInPregapSectors.
    if (i > 0) needed += args.TrackAtOnce ? std::max<std::uint32_t>(pause, audio::LeadInPregapSectors) : pause;
  }
  std::uint64_t free = 0;
  // If the track information cannot be read, free stays 0 and the room check refuses the burn.
  if (burner.ReadTrackInformation(0xFF)) free = burner.TrackInfo.FreeBlocks;
  if (needed > free)
    return ReportError("the tracks need " + Minutes(needed) + " but the CD holds " + Minutes(free) + " more");

  // The temporary folder is made only after every drive and room check has passed.
  TemporaryFolder temporary;
  if (!temporary.Created()) return ReportError(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  InterruptGuard signals;
  if (auto converted = ConvertAll(tracks, temporary, args.Jobs); !converted) return ReportError(converted.GetError().Text);

  burner.WriteMethod = args.TrackAtOnce ? device::TWriteMethod::wmTAO : device::TWriteMethod::wmDAO;
  burner.FinalizeDisc = true;  // an audio CD plays everywhere only when nothing may follow
  // 4 MiB (4 194 304 bytes).
  burner.SetCacheSize(4'194'304);
  burner.ClearLayout();
  // One file per track, each an audio track with index 0 at 0:00:00. The first track has no
  // pregap; every later one gets the pause.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (auto added = burner.AddFile(tracks[i].Wav, 0); !added) return ReportError(added.GetError().Text);
    burner.AddTrack(audio::TTrackType::ttAudio);
    burner.AddIndexMSF(0, 0, 0);
    burner.SetPregap(i == 0 ? 0 : pause);
  }
  // CD-TEXT is written only in disc-at-once.
  if (!args.TrackAtOnce) ApplyTexts(burner, args, tracks);

  std::optional<std::string> result;
  // An empty string reports success; the burn loop waits until this has been set.
  burner.OnWriteDone = [&result](audio::TCueBurner&, const std::string& error) { result = error; };
  if (!burner.WriteDisc()) {
    // Delivers any error already queued before falling back to LastErrorDetail.
    dispatch.Drain();
    return ReportError("cannot start the burn: " + (result ? *result : burner.LastErrorDetail()));
  }
  ProgressBar bar("burning");
  while (!result) {
    dispatch.DrainFor(std::chrono::milliseconds(100));
    // Only sets the flag; the loop keeps waiting for OnWriteDone.
    if (Interrupted()) burner.Abort = true;
    bar.Update(burner.BytesWritten, burner.TotalBytes);
  }
  bar.Finish();
  burner.Join();
  if (!result->empty()) return ReportError("the burn failed: " + *result);
  // The burnt length in sectors, printed through Minutes.
  std::uint64_t sectors = burner.TotalBytes / audio::RawSectorBytes;
  std::cout << "burnt " << tracks.size() << " tracks (" << Minutes(sectors) << ") onto drive " << *args.Drive.Drive() << ":\n";
  return ExitSuccess;
}

// Registers the verb during static initialisation.
const CliRegistration audioVerb{{"audio", "burn audio files as an audio CD", Usage, Run, Help}};

}  // namespace
}  // namespace velmarond::cli
