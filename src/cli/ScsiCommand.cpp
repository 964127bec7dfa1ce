// velmarond-cli scsi --drive L CDB-HEX [--in N] [--out FILE]: one raw command, for looking at a
// drive by hand.

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/CliCommand.h"
#include "cli/DriveOptions.h"
#include "device/Bytes.h"
#include "device/SenseTexts.h"

namespace velmarond::cli {

namespace {

// Strips spaces, colons and commas, rejects any other non-hex character, and then needs an even,
// non-zero count of digits. Each pair of digits becomes one byte, so "12:00 00" gives {0x12, 0x00,
// 0x00}. Any rejected input returns nullopt.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == ',') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // std::stoi is given only two-character pieces that were already checked to be hex digits, so
  // each piece converts to a value from 0 to 255.
  for (std::size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Joins Hex2 of each byte with single spaces and drops the trailing space. An empty span gives an
// empty string.
std::string HexLine(std::span<const std::uint8_t> bytes) {
  std::string line;
  for (std::uint8_t b : bytes) line += device::Hex2(b) + " ";
  if (!line.empty()) line.pop_back();
  return line;
}

// Prints 16 bytes per line, each line prefixed with its offset as six uppercase hex digits. For
// example, 40 bytes give lines at 000000, 000010 and 000020, and the last of these holds 8 bytes.
void PrintDump(std::span<const std::uint8_t> data) {
  for (std::size_t at = 0; at < data.size(); at += 16) {
    char offset[32];
    std::snprintf(offset, sizeof(offset), "%06zX  ", at);
    // The subspan length is clamped to what remains, so the final short row never reaches past the
    // end of data.
    std::cout << offset << HexLine(data.subspan(at, std::min<std::size_t>(16, data.size() - at))) << '\n';
  }
}

// The received bytes as they came, for comparing with a file (a dump would hide nothing but is slow to compare).
bool SaveData(const std::string& path, std::span<const std::uint8_t> data) {
  // trunc replaces an existing file instead of appending to it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // The result is the stream state after the flush, so both a file that would not open and a
  // failed write return false.
  return static_cast<bool>(out.flush());
}

// What the three status bytes say, for people reading them.
const char* CompletionName(std::uint8_t status) {
  // Any completion byte the switch does not name is shown as refused by the transport.
  switch (status) {
    case device::SrbStatus::Pending: return "pending";
    case device::SrbStatus::Complete: return "complete";
    case device::SrbStatus::Aborted: return "aborted";
    case device::SrbStatus::Error: return "error";
    default: return "refused by the transport";
  }
}

const char* HostName(std::uint8_t status) {
  switch (status) {
    case device::HostAdapterStatus::Ok: return "ok";
    // Both timeout kinds print the same text.
    case device::HostAdapterStatus::CommandTimeout: case device::HostAdapterStatus::SrbTimeout: return "timed out";
    case device::HostAdapterStatus::SelectionTimeout: return "drive not reached";
    case device::HostAdapterStatus::DataOverrun: return "data overrun";
    case device::HostAdapterStatus::BusReset: return "bus reset";
    default: return "host adapter error";
  }
}

const char* TargetName(std::uint8_t status) {
  switch (status) {
    case device::TargetStatus::Good: return "good";
    case device::TargetStatus::CheckCondition: return "check condition: see the sense";
    case device::TargetStatus::Busy: return "busy";
    case device::TargetStatus::ReservationConflict: return "reservation conflict";
    default: return "other";
  }
}

// Parses the shared drive options, then the verb's own arguments, and checks them. It then sends
// the CDB once and prints the three status bytes, 24 sense bytes and the sense text, plus the data
// for a completed read. Usage errors return through ReportBadUsage; open, read and write failures
// and any status other than complete return through ReportError.
int RunScsi(const std::vector<std::string>& args) {
  DriveOptions options;
  if (auto problem = ParseDriveOptions(args, options)) return ReportBadUsage(*problem);
  if (!options.Drive()) return ReportBadUsage("--drive L is required");
  std::string cdbText, outFile, saveFile;
  std::size_t inLength = 0;
  // Every argument that is not one of the three options is appended to cdbText. A CDB may
  // therefore be given as one word or split across several, e.g. "12 00 00 00 24 00" as six words.
  for (std::size_t i = 0; i < options.Rest.size(); ++i) {
    const std::string& arg = options.Rest[i];
    // Checked before the value is consumed, so a trailing --in, --out or --save is reported
    // instead of being read past the end.
    if ((arg == "--in" || arg == "--out" || arg == "--save") && i + 1 >= options.Rest.size()) return ReportBadUsage(arg + " needs a value");
    if (arg == "--in") {
      const std::string& value = options.Rest[++i];
      // from_chars must consume the whole value, and the count is capped at 0xFFFFFF. "512x" and
      // "-1" are both rejected.
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), inLength);
      if (error != std::errc{} || end != value.data() + value.size() || inLength > 0xFFFFFF)
        return ReportBadUsage("--in takes a byte count");
    } else if (arg == "--out") {
      outFile = options.Rest[++i];
    } else if (arg == "--save") {
      saveFile = options.Rest[++i];
    } else {
      cdbText += arg;
    }
  }
  auto cdb = ParseHex(cdbText);
  // Only the four standard CDB lengths are accepted.
  if (!cdb || (cdb->size() != 6 && cdb->size() != 10 && cdb->size() != 12 && cdb->size() != 16))
    return ReportBadUsage("the CDB must be 6, 10, 12 or 16 bytes of hex, e.g. 12 00 00 00 24 00");
  // A command carries data in one direction only, so a read length and a file to send cannot both
  // be given.
  if (inLength != 0 && !outFile.empty()) return ReportBadUsage("--in and --out exclude each other");
  if (!saveFile.empty() && inLength == 0) return ReportBadUsage("--save needs --in N");
  // For a read this is a zeroed buffer of inLength bytes. With neither --in nor --out it stays
  // empty.
  std::vector<std::uint8_t> data(inLength);
  if (!outFile.empty()) {
    std::ifstream in(outFile, std::ios::binary);
    if (!in) return ReportError("cannot read " + outFile);
    // The whole file replaces the empty buffer, so the file's size becomes the transfer length.
    data.assign(std::istreambuf_iterator<char>(in), {});
  }

  std::string error;
  auto session = OpenDrives(options, error);
  if (!session) return ReportError(error);
  if (auto problem = SelectDrive(*session, options)) return ReportError(*problem);
  // --in takes precedence. Otherwise no --out file means no data phase, and a file means its bytes
  // go out.
  const auto direction = inLength != 0 ? device::DataDirection::In
                         : outFile.empty() ? device::DataDirection::None
                                           : device::DataDirection::Out;
  device::EngineCommandBlock block{};
  // ExecuteRaw fills block with the host status, the target status and the sense. The returned
  // byte is the completion status printed below.
  const std::uint8_t status = session->Device->ExecuteRaw(*cdb, direction, data, block);
  const auto text = device::BuildLastErrorText(status, block.HostStatus, block.TargetStatus, block.Sense);
  std::cout << "status: " << device::Hex2(status) << " (" << CompletionName(status) << ")  host: "
            << device::Hex2(block.HostStatus) << " (" << HostName(block.HostStatus) << ")  target: "
            << device::Hex2(block.TargetStatus) << " (" << TargetName(block.TargetStatus) << ")\n"
            << "sense:  " << HexLine(std::span<const std::uint8_t>(block.Sense, 24)) << '\n'
            << "text:   " << (text.Text.empty() ? "-" : text.Text) << '\n';
  // Data is shown or saved only for a read that completed. A failed command prints its status but
  // no data.
  if (status == device::SrbStatus::Complete && direction == device::DataDirection::In) {
    // Drives and host adapters that cannot count leave the residual at 0; the reply's own length
    // field is then the only measure of a short transfer.
    const std::size_t residual = std::min<std::size_t>(data.size(), session->Device->LastResidual);
    // The residual was clamped to the buffer size above, so this subtraction cannot wrap. For
    // example, asking 36 bytes with a residual of 40 gives 0 received.
    const std::size_t received = data.size() - residual;
    std::cout << "data:   " << received << " bytes (asked " << data.size() << ", residual " << residual << ")\n";
    if (saveFile.empty()) {
      PrintDump(std::span<const std::uint8_t>(data.data(), received));
    } else if (!SaveData(saveFile, std::span<const std::uint8_t>(data.data(), received))) {
      return ReportError("cannot write " + saveFile);
    }
  }
  // The message uses the text built from status and sense when there is one, else the status byte
  // in hex.
  if (status != device::SrbStatus::Complete)
    return ReportError("the drive refused the command: " + (text.Text.empty() ? std::string("status ") + device::Hex2(status) : text.Text));
  return ExitSuccess;
}

// Registers the verb during static initialization with its name, summary, usage, handler and help.
const CliRegistration scsiVerb{{"scsi", "send one raw SCSI command and show status, sense and data",
                                "scsi --drive L CDB-HEX [--in N [--save FILE]] [--out FILE] [--log FILE]", RunScsi,
                                "Sends one raw SCSI command (its CDB in hexadecimal) and shows the status, the sense\n"
                                "and the data.\n"
                                "  --drive L     the drive (see velmarond-cli drives)\n"
                                "  --in N        reads N bytes of data from the drive\n"
                                "  --save FILE   saves the data read to FILE\n"
                                "  --out FILE    sends the bytes of FILE to the drive\n"
                                "  --log FILE    writes the command to the command log FILE"}};

}  // namespace
}  // namespace velmarond::cli
