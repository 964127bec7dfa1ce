/*
 * Wires a data engine to an in-memory virtual recorder: every command the engine sends passes
 * through the recording platform, whose Respond hook hands it to the recorder, so both the command
 * list and the recorder's disc can be inspected afterwards. Burn runs Compile, clears the command
 * list and starts the burn, then Wait drains the event queue until a done callback has filled
 * Done. Tokens turns the recorded commands into short names, and Setup, Closing, Compressed and
 * Count slice or count that list, so they describe only what happened since the last clear. Sector
 * and AddFault reach the recorder's disc and fault rules directly.
 */
#pragma once
// A data engine burning onto an in-memory virtual recorder through the recording transport: tests see
// every command the engine sends (and its bytes) and the disc the recorder ends up with.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordingPlatform.h"
#include "TestTree.h"
#include "device/EventDispatch.h"
#include "image/FolderScan.h"
#include "image/VOVIRavadeZer.h"
#include "vrec/Medium.h"
#include "vrec/VirtualRecorder.h"
#include "writer/WriteThread.h"

namespace velmarond::writer::testing {

using device::testing::RecordedCommand;
using device::testing::RecordingPlatform;

// A short name for one command: opcode and the fields that tell the sequences apart.
inline std::string Token(const RecordedCommand& c) {
  // 48 bytes holds the longest formatted token, such as "CLOSE-I:255/65535" at 17 characters.
  char text[48];
  const auto& b = c.Cdb;
  // Bytes 2 to 5 read big-endian as a block address; only the READ and WRITE tokens print it, so
  // bytes 00 00 00 20 give "WRITE@32".
  const unsigned lba = unsigned(b[2]) << 24 | unsigned(b[3]) << 16 | unsigned(b[4]) << 8 | b[5];
  switch (b[0]) {
    case 0x00: return "TUR";
    case 0x01: return "REZERO";
    // The FORMAT token shows byte 8 of the data sent with the command, or 00 when fewer than 9
    // bytes went out; SELECT below does the same with byte 10.
    case 0x04: std::snprintf(text, sizeof text, "FORMAT:%02X", c.DataOut.size() > 8 ? c.DataOut[8] : 0); return text;
    case 0x1B: std::snprintf(text, sizeof text, "STARTSTOP:%02X", b[4]); return text;
    case 0x1E: return "ALLOW";
    case 0x23: return "RFC";
    case 0x28: std::snprintf(text, sizeof text, "READ@%u", lba); return text;
    case 0x2A: std::snprintf(text, sizeof text, "WRITE@%u", lba); return text;
    // Bit 1 of byte 1 set gives the "-I" form, so the expected sequences tell the two SYNC
    // variants apart.
    case 0x35: return b[1] & 0x02 ? "SYNC-I" : "SYNC";
    case 0x43: return "TOC";
    case 0x46: return "CONFIG";
    case 0x51: return "RDI";
    case 0x52: std::snprintf(text, sizeof text, "RTI:%u", b[5]); return text;
    case 0x53: return "RESERVE";
    case 0x55: std::snprintf(text, sizeof text, "SELECT:%02X", c.DataOut.size() > 10 ? c.DataOut[10] : 0); return text;
    case 0x5A: std::snprintf(text, sizeof text, "SENSE:%02X", b[2]); return text;
    case 0x5B:
      // Prints bit 0 of byte 1 as "-I", then byte 2, then bytes 4 and 5 as one 16-bit number: byte
      // 2 = 2 with bytes 00 FF gives "CLOSE:2/255".
      std::snprintf(text, sizeof text, "CLOSE%s:%u/%u", b[1] & 1 ? "-I" : "", b[2], unsigned(b[4]) << 8 | b[5]);
      return text;
    case 0x5C: return "RBC";
    case 0xA1: std::snprintf(text, sizeof text, "BLANK:%02X", b[1]); return text;
    case 0xB6: return "STREAMING";
    case 0xBB: return "SPEED";
    case 0xBF: std::snprintf(text, sizeof text, "DVDSTRUCT:%02X", b[7]); return text;
    // An opcode not listed shows as two hex digits, so an unexpected command still appears in a
    // sequence.
    default: std::snprintf(text, sizeof text, "%02X", b[0]); return text;
  }
}

inline std::string Join(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t;
  return out;
}

class DiscRig {
 public:
  explicit DiscRig(vrec::MediumKind kind, vrec::DriveDescription drive = {})
      : Recorder(std::move(drive)), Engine(Dispatch, Writers, Platform) {
    // The blank medium and the Respond hook are in place before InitDevices, so any command the
    // engine sends while finding its device already reaches the recorder.
    Recorder.State().Disc = vrec::MakeBlankMedium(kind);
    vrec::ResetWriteParameters(Recorder.State());
    Platform.Respond = [this](const RecordedCommand& command, std::span<std::uint8_t> data) {
      return Recorder.Execute(command.Cdb, command.Direction, data);
    };
    Engine.InitDevices(false, {}, {});
    Engine.SelectDeviceByLetter('D');
    // Short poll and retry pauses keep the engine's waits down to milliseconds while tests run.
    Engine.DriveWaits.Poll = std::chrono::milliseconds(5);
    Engine.DriveWaits.RetryPause = std::chrono::milliseconds(2);
    // Both callbacks store the failure flag in Done, which Wait watches; an empty Done means no
    // operation has finished since the last Wait.
    Engine.OnWriteDone = [this](image::VOVIRavadeZer&, std::uint8_t, bool failed) { Done = failed; };
    Engine.OnEraseDone = [this](image::VOVIRavadeZer&, std::uint8_t, bool failed) { Done = failed; };
  }

  // Lays out the files of `tree` (a folder) as a compilation.
  void Compile(const std::filesystem::path& tree) {
    Engine.ClearAll();
    image::TScanTotals totals;
    ASSERT_TRUE(image::AddSource(Engine.Table(), Engine.Table().Root(), tree.string(), totals, {}));
    ASSERT_TRUE(Engine.PrepareImage());
  }

  // Waits for the done event; true when the operation failed.
  bool Wait() {
    while (!Done) Dispatch.DrainFor(std::chrono::milliseconds(20));
    // Done is reset so the next Wait waits for a new event instead of returning this one again; if
    // no event ever comes, the loop above never ends.
    const bool failed = *Done;
    Done.reset();
    return failed;
  }

  // Burns the compilation of `tree`; true when it succeeded.
  bool Burn(const std::filesystem::path& tree) {
    Compile(tree);
    // Cleared after Compile, so the token helpers see only this burn's commands; a refused start
    // returns false without waiting.
    Platform.Commands.clear();
    if (!Engine.BurnCompilation()) return false;
    return !Wait();
  }

  std::vector<std::string> Tokens() const {
    std::vector<std::string> tokens;
    for (const auto& c : Platform.Commands)
      if (c.Cdb[0] != 0x12) tokens.push_back(Token(c));
    return tokens;
  }
  // The commands after the last WRITE: the closing.
  std::string Closing() const {
    auto tokens = Tokens();
    std::size_t last = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i)
      if (tokens[i].rfind("WRITE@", 0) == 0) last = i + 1;
    return Join({tokens.begin() + static_cast<std::ptrdiff_t>(last), tokens.end()});
  }
  // The commands before the first WRITE: the start sequence and the drive setup.
  std::string Setup() const {
    auto tokens = Tokens();
    // With no WRITE, first runs to the end and Setup is the whole list.
    std::size_t first = 0;
    while (first < tokens.size() && tokens[first].rfind("WRITE@", 0) != 0) ++first;
    return Join({tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(first)});
  }
  // Every command, runs of WRITEs 32 blocks apart shown as "WRITE@first..last*count".
  std::string Compressed() const {
    std::vector<std::string> out;
    const auto tokens = Tokens();
    for (std::size_t i = 0; i < tokens.size();) {
      if (tokens[i].rfind("WRITE@", 0) != 0) {
        out.push_back(tokens[i++]);
        continue;
      }
      // Any run of consecutive WRITE tokens is collapsed, whatever their spacing; substr(6) drops
      // "WRITE@" from the last one, so WRITE@0 WRITE@32 WRITE@64 becomes "WRITE@0..64*3", and a
      // lone WRITE stays as it is.
      std::size_t j = i + 1;
      while (j < tokens.size() && tokens[j].rfind("WRITE@", 0) == 0) ++j;
      out.push_back(j - i == 1 ? tokens[i] : tokens[i] + ".." + tokens[j - 1].substr(6) + "*" + std::to_string(j - i));
      i = j;
    }
    return Join(out);
  }
  std::size_t Count(const std::string& token) const {
    std::size_t n = 0;
    // Tokens must match whole, so "WRITE@32" does not count WRITE@320.
    for (const auto& t : Tokens()) n += t == token;
    return n;
  }
  std::vector<std::uint8_t> Sector(std::int64_t lba) {
    std::vector<std::uint8_t> bytes(2048);
    // Reads one 2048-byte sector at lba from the recorder's disc as written so far.
    Recorder.State().Disc->Sectors.Read(lba, bytes);
    return bytes;
  }
  void AddFault(const std::string& rule) {
    auto parsed = vrec::ParseFaultRule(rule);
    // A rule the parser rejects fails the test, but ASSERT_TRUE returns only from AddFault, so the
    // caller goes on without the rule.
    ASSERT_TRUE(parsed) << rule;
    Recorder.State().Faults.push_back(*parsed);
  }

  vrec::VirtualRecorder Recorder;
  RecordingPlatform Platform;
  QueueDispatch Dispatch;
  TFileWriterFactory Writers;
  image::VOVIRavadeZer Engine;
  // Filled by the done callbacks with the failure flag; empty until an operation ends.
  std::optional<bool> Done;
};

}  // namespace velmarond::writer::testing
