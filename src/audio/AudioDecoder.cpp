/*
 * Decodes any audio that FFmpeg's libraries can open into a 16-bit stereo WAV file at the CD
 * sample rate, and also reads playing times and tags. OpenSource picks the audio stream and opens
 * its decoder; ConvertToCdWav reads packets, feeds the decoder, and drains its frames into a
 * Converter that resamples them and appends the bytes to a WavOutput. The header goes in first
 * with size 0 and is rewritten with the real size once all data is written. AudioConversion runs a
 * conversion on its own thread, publishes the fraction done and posts the result through the
 * dispatcher.
 */
#include "audio/AudioDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/WavFile.h"
#include "device/ThreadPriority.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace velmarond::audio {
namespace {

// Complete passes the data size to CdWavHeader as 32 bits; this cap keeps data plus header within
// that range, so the cast there cannot cut it.
constexpr std::uint64_t MaxWavDataBytes = 0xFFFFFFFFull - CdHeaderBytes;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The libav free functions take a pointer to the pointer and null it, so each deleter passes the
// address of its own copy.
struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwrFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// An opened audio stream and its decoder.
struct Source {
  std::unique_ptr<AVFormatContext, FormatCloser> Format;
  std::unique_ptr<AVCodecContext, CodecFreer> Codec;
  int Stream = -1;
};

Result<Source> OpenSource(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);  // failures come back as our own texts naming the file
  Source source;
  AVFormatContext* format = nullptr;
  if (const int error = avformat_open_input(&format, path.c_str(), nullptr, nullptr); error < 0)
    return MakeError("cannot read " + path + " as audio: " + AvError(error));
  source.Format.reset(format);
  if (const int error = avformat_find_stream_info(format, nullptr); error < 0)
    return MakeError("cannot read " + path + " as audio: " + AvError(error));
  const AVCodec* decoder = nullptr;
  // The library picks the stream and its decoder; a negative index means no audio stream, and
  // decoder stays null when nothing can decode it.
  source.Stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (source.Stream < 0 || decoder == nullptr) return MakeError(path + " holds no audio that can be decoded");
  source.Codec.reset(avcodec_alloc_context3(decoder));
  if (!source.Codec) return MakeError("out of memory decoding " + path);
  const AVStream* stream = format->streams[source.Stream];
  if (avcodec_parameters_to_context(source.Codec.get(), stream->codecpar) < 0 ||
      avcodec_open2(source.Codec.get(), decoder, nullptr) < 0)
    return MakeError(path + " holds audio in a form that cannot be decoded");
  return source;
}

// The container's idea of the playing time, or 0 when it has none.
double ContainerDuration(const Source& source) {
  const AVStream* stream = source.Format->streams[source.Stream];
  // A stream duration counts time-base ticks, e.g. 441000 ticks at 1/44100 give 10 seconds; the
  // container's fallback total is in AV_TIME_BASE microseconds.
  if (stream->duration > 0 && stream->time_base.den > 0) return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  if (source.Format->duration > 0) return static_cast<double>(source.Format->duration) / AV_TIME_BASE;
  return 0;
}

class WavOutput {
 public:
  explicit WavOutput(const std::string& path) : Path(path) {
    // Creates or truncates the target; a failure leaves Fd at -1, which only Opened reports, so
    // callers check Opened before writing.
    Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  ~WavOutput() {
    if (Fd >= 0) ::close(Fd);
  }
  WavOutput(const WavOutput&) = delete;
  WavOutput& operator=(const WavOutput&) = delete;

  Result<void> Opened() const {
    if (Fd < 0) return MakeError("cannot create " + Path + ": " + std::strerror(errno));
    return {};
  }
  Result<void> Write(const void* data, std::size_t bytes) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    // write may store fewer bytes than asked, so it loops; an interrupted call is retried, and a
    // write of zero bytes is reported as a full disk.
    while (bytes > 0) {
      const ssize_t done = ::write(Fd, at, bytes);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return MakeError("cannot write " + Path + ": " + std::strerror(done < 0 ? errno : ENOSPC));
      at += done;
      bytes -= static_cast<std::size_t>(done);
    }
    return {};
  }
  Result<void> Complete(std::uint64_t dataBytes) {
    // The cast is exact only while dataBytes stays within MaxWavDataBytes, which Converter::Push
    // keeps.
    const std::string header = CdWavHeader(static_cast<std::uint32_t>(dataBytes));
    // pwrite puts the header back at offset 0 without moving the file position.
    if (::pwrite(Fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
      return MakeError("cannot write " + Path + ": " + std::strerror(errno));
    const int fd = Fd;
    // Fd is cleared before close, so the destructor never closes it a second time, even when close
    // fails.
    Fd = -1;
    if (::close(fd) != 0) return MakeError("cannot write " + Path + ": " + std::strerror(errno));
    return {};
  }

 private:
  std::string Path;
  int Fd = -1;
};

// Converts decoded frames to CD format and appends them to the WAV file.
class Converter {
 public:
  Converter(const AVCodecContext& codec, WavOutput& output, const std::string& source) : Output(output), SourcePath(source) {
    // An unspecified channel order gets the default layout for its channel count, so the resampler
    // receives named channels.
    InLayout = codec.ch_layout;
    if (InLayout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&InLayout, InLayout.nb_channels);
    InFormat = codec.sample_fmt;
    InRate = codec.sample_rate;
  }

  Result<void> Start() {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    // Output is always interleaved signed 16-bit stereo at CdSampleRate; the input side takes
    // whatever the decoder reports.
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, CdSampleRate, &InLayout, InFormat, InRate, 0, nullptr) < 0)
      return MakeError("cannot convert the audio of " + SourcePath);
    Swr.reset(swr);
    // Words longer than 16 bits are shortened with dither, not cut; rates go through a long
    // windowed-sinc filter.
    av_opt_set(swr, "dither_method", "triangular_hp", 0);
    av_opt_set_int(swr, "filter_size", 32, 0);
    av_opt_set_int(swr, "phase_shift", 10, 0);
    av_opt_set_int(swr, "linear_interp", 1, 0);
    if (InLayout.nb_channels == 1) {
      // A single channel plays on both sides at its own level (a plain upmix would lower it by 3 dB).
      const double both[2] = {1.0, 1.0};
      // The matrix holds one row per output channel with stride 1, each taking the single input at
      // gain 1; it has to be set before swr_init.
      swr_set_matrix(swr, both, 1);
    }
    if (swr_init(swr) < 0) return MakeError("cannot convert the audio of " + SourcePath);
    return {};
  }

  // Frame of decoded samples, or none to flush the resampler at the end.
  Result<void> Push(const AVFrame* frame) {
    const int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound for what this call can yield, counting samples still held in the resampler;
    // with 0 input samples it covers the flush.
    const int room = swr_get_out_samples(Swr.get(), inSamples);
    if (room < 0) return MakeError("cannot convert the audio of " + SourcePath);
    // One frame is added beyond the bound, e.g. room 1152 makes space for 1153 frames of
    // CdFrameBytes each.
    Buffer.resize(static_cast<std::size_t>(room) * CdFrameBytes + CdFrameBytes);
    std::uint8_t* out[1] = {Buffer.data()};
    // A null input with zero samples makes swr_convert return what the resampler still holds.
    const int made = swr_convert(Swr.get(), out, room, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (made < 0) return MakeError("cannot convert the audio of " + SourcePath + ": " + AvError(made));
    const std::uint64_t bytes = static_cast<std::uint64_t>(made) * CdFrameBytes;
    // Checked before writing, so the file never holds more data than the header's 32-bit size can
    // record.
    if (Written + bytes > MaxWavDataBytes) return MakeError(SourcePath + " plays too long for one WAV file");
    if (auto written = Output.Write(Buffer.data(), bytes); !written) return written;
    Written += bytes;
    return {};
  }

  std::uint64_t Bytes() const { return Written; }

 private:
  WavOutput& Output;
  std::string SourcePath;
  AVChannelLayout InLayout{};
  AVSampleFormat InFormat = AV_SAMPLE_FMT_NONE;
  int InRate = 0;
  std::unique_ptr<SwrContext, SwrFreer> Swr;
  std::vector<std::uint8_t> Buffer;
  std::uint64_t Written = 0;
};

}  // namespace

Result<double> AudioDuration(const std::string& path) {
  auto source = OpenSource(path);
  if (!source) return source.GetError();
  double seconds = ContainerDuration(*source);
  if (seconds <= 0) {
    // The container does not know: count the decoded samples.
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::int64_t samples = 0;
    // Every packet is read, only those of the chosen stream are decoded, and the samples of each
    // decoded frame are summed.
    while (av_read_frame(source->Format.get(), packet.get()) >= 0) {
      if (packet->stream_index == source->Stream && avcodec_send_packet(source->Codec.get(), packet.get()) >= 0) {
        while (avcodec_receive_frame(source->Codec.get(), frame.get()) >= 0) samples += frame->nb_samples;
      }
      av_packet_unref(packet.get());
    }
    // Samples over rate, e.g. 441000 samples at 44100 Hz give 10 seconds; an unknown rate leaves 0
    // and leads to the error below.
    if (source->Codec->sample_rate > 0) seconds = static_cast<double>(samples) / source->Codec->sample_rate;
  }
  if (seconds <= 0) return MakeError(path + " holds no audio");
  return seconds;
}

Result<AudioTags> ReadAudioTags(const std::string& path) {
  auto source = OpenSource(path);
  if (!source) return source.GetError();
  // Containers keep tags globally (MP3, FLAC) or on the stream (Ogg, Opus).
  auto tag = [&](const char* key) -> std::string {
    for (const AVDictionary* tags : {source->Format->metadata, source->Format->streams[source->Stream]->metadata}) {
      // The first non-empty value wins, so a global tag hides the stream's tag of the same key.
      if (const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0); entry && entry->value && *entry->value)
        return entry->value;
    }
    return {};
  };
  return AudioTags{tag("title"), tag("artist"), tag("album"), tag("album_artist")};
}

bool IsCdFormatWav(const std::string& path) { return ReadCdWav(path).HasValue(); }

Result<void> ConvertToCdWav(const std::string& source, const std::string& target, const std::atomic<bool>& abort,
                            const std::function<void(double)>& progress) {
  auto opened = OpenSource(source);
  if (!opened) return opened.GetError();
  AVFormatContext* format = opened->Format.get();
  AVCodecContext* codec = opened->Codec.get();
  // A WAV file that cannot be written whole fails the conversion with the source named.
  auto named = [&source](const Result<void>& result) -> Result<void> {
    // Errors that already name the source pass through unchanged; a write error naming only the
    // target gets the source appended in brackets.
    if (result || result.GetError().Text.find(source) != std::string::npos) return result;
    return MakeError(result.GetError().Text + " (converting " + source + ")");
  };
  WavOutput output(target);
  if (auto ok = output.Opened(); !ok) return named(ok);
  // The placeholder header with size 0 reserves the header bytes, which Complete rewrites once the
  // data size is known.
  if (auto ok = output.Write(CdWavHeader(0).data(), CdHeaderBytes); !ok) return named(ok);
  Converter converter(*codec, output, source);
  // Start's errors already name the source, so they go out unwrapped.
  if (auto ok = converter.Start(); !ok) return ok;

  // The input size in bytes, used for progress by read position; with no I/O context or an unknown
  // size it is 0 or negative, and no progress is reported until the end.
  const std::int64_t size = format->pb ? avio_size(format->pb) : 0;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  // Moves each frame the decoder has ready into the converter; EAGAIN means it wants more packets
  // and EOF that it has been flushed, neither of them an error.
  auto drain = [&]() -> Result<void> {
    while (true) {
      const int got = avcodec_receive_frame(codec, frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
      if (got < 0) return MakeError("cannot decode " + source + ": " + AvError(got));
      auto pushed = converter.Push(frame.get());
      av_frame_unref(frame.get());
      if (!pushed) return named(pushed);
    }
  };
  while (true) {
    // The abort flag is checked once per packet, so an abort takes effect after the current
    // packet's frames.
    if (abort) return MakeError("the conversion of " + source + " was aborted");
    const int read = av_read_frame(format, packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return MakeError("cannot read " + source + ": " + AvError(read));
    if (packet->stream_index == opened->Stream) {
      // A damaged packet is skipped as players skip it; the rest of the stream still plays.
      const int sent = avcodec_send_packet(codec, packet.get());
      // Released right after sending, since the decoder keeps its own reference to the data it
      // needs.
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR_INVALIDDATA) return MakeError("cannot decode " + source + ": " + AvError(sent));
      if (auto drained = drain(); !drained) return drained;
    } else {
      av_packet_unref(packet.get());
    }
    // The share of the file read so far, e.g. position 3000000 in a 12000000-byte file reports
    // 0.25.
    if (progress && size > 0) progress(static_cast<double>(avio_tell(format->pb)) / static_cast<double>(size));
  }
  // A null packet puts the decoder into draining, so the drain below collects its last frames
  // before the resampler is flushed.
  avcodec_send_packet(codec, nullptr);
  if (auto drained = drain(); !drained) return drained;
  if (auto flushed = converter.Push(nullptr); !flushed) return named(flushed);
  if (converter.Bytes() == 0) return MakeError(source + " yields no sound");
  if (auto done = output.Complete(converter.Bytes()); !done) return named(done);
  // Reported last, also when the size was unknown and nothing was reported before.
  if (progress) progress(1.0);
  return {};
}

AudioConversion::AudioConversion(std::string source, std::string target, EventDispatch& dispatch, TDoneEvent onDone)
    : SourcePath(std::move(source)), TargetPath(std::move(target)) {
  // The thread uses this object's fields, so the destructor joins it before they go.
  Worker = std::thread([this, &dispatch, onDone = std::move(onDone)] {
    // Decoding takes a whole core for as long as it runs: below normal priority the window stays
    // quick to answer. A priority the system does not lower leaves the thread at the one it had.
    (void)device::StartBelowNormal(ThreadName);
    // Done receives the fraction read, written from the worker thread; AbortRequest is read there
    // once per packet.
    Result<void> result = ConvertToCdWav(SourcePath, TargetPath, AbortRequest, [this](double part) { Done = part; });
    // The result goes through the dispatcher rather than to onDone directly from the worker
    // thread.
    dispatch.Post([this, onDone, result] {
      if (onDone) onDone(*this, result);
    });
  });
}

AudioConversion::~AudioConversion() {
  // The flag is set first so a running conversion stops after its current packet and the join does
  // not wait for the whole file.
  AbortRequest = true;
  if (Worker.joinable()) Worker.join();
}

}  // namespace velmarond::audio
