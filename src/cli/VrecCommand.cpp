// velmarond-cli vrec: make, load, inspect, fault and drive virtual recorders.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/CliCommand.h"
#include "vrec/Export.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::cli {
namespace {

using namespace velmarond::vrec;

// Printed after "usage: velmarond-cli " by Run when no subcommand or an unknown one is given, and
// also passed to the registration below; the continuation lines are indented to sit under the
// first subcommand.
const char* Usage =
    "vrec create DIR [--vendor V --product P --revision R] [--speed KBPS] [--buffer-kib N]\n"
    "       vrec insert DIR MEDIUM [--image FILE] [--sectors N]    (cd-r cd-rw dvd-r dvd-rw dvd-rw-ro dvd+r dvd+r-dl\n"
    "                                                               dvd+rw dvd-ram bd-r bd-re hd-dvd-r cd-rom dvd-rom bd-rom)\n"
    "       vrec eject DIR\n"
    "       vrec show DIR [--json]\n"
    "       vrec export DIR (--iso OUT [--session N] | --cue OUT.cue)\n"
    "       vrec fault DIR add KEY=VALUE...  (opcode=HH occurrence=N lba=A-B action=check|busy|timeout|remove|short sense=K/AA/QQ repeat=N)\n"
    "       vrec fault DIR clear\n"
    "       vrec exec DIR CDB-HEX [--in N] [--out FILE]";

// Options after the positional arguments: --name value pairs and bare flags.
struct Options {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Values;
};

// Scans args from index from onward, so the subcommand and the words before it are skipped. An
// argument starting with "--" is a name, and the next argument becomes its value even if that
// argument also starts with "--". The exceptions are "--json" and a name in last place, which get
// an empty value. Everything else goes to Positional. For "a --speed 8 --json b", Values gets
// --speed=8 and --json="", and Positional gets a and b. A repeated name keeps its last value.
Options Split(const std::vector<std::string>& args, std::size_t from) {
  Options options;
  for (std::size_t i = from; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      const std::string& name = args[i];
      const bool flag = name == "--json" || i + 1 >= args.size();
      options.Values[name] = flag ? std::string() : args[i + 1];
      if (!flag) ++i;
    } else {
      options.Positional.push_back(args[i]);
    }
  }
  return options;
}

// Accepts only text that std::stoll consumes entirely and that is not negative, so "12k" and "-3"
// give nullopt. Non-numeric or out-of-range text throws inside stoll, is caught here and also
// gives nullopt.
std::optional<std::int64_t> Number(const std::string& text) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used == text.size() && value >= 0) return value;
  } catch (...) {
  }
  return std::nullopt;
}

// Turns an Error from the recorder layer into the failure exit code through ReportError, which
// prints its text.
int Fail(const Error& error) { return ReportError(error.Text); }

// args[0] is the subcommand and args[1] the folder, so options start at index 2. Drive fields not
// given on the command line keep DriveDescription's defaults.
int Create(const std::vector<std::string>& args) {
  if (args.size() < 2) return ReportBadUsage("vrec create needs DIR");
  const Options o = Split(args, 2);
  DriveDescription drive;
  if (o.Values.count("--vendor")) drive.Vendor = o.Values.at("--vendor");
  if (o.Values.count("--product")) drive.Product = o.Values.at("--product");
  if (o.Values.count("--revision")) drive.Revision = o.Values.at("--revision");
  // Both numeric options share one check through a pointer to the field they fill. A value must
  // fit in 32 bits: 4294967295 is kept, while 4294967296 is refused as bad usage before anything
  // is created.
  for (const auto& [name, field] : {std::pair{"--speed", &drive.SpeedKBps}, std::pair{"--buffer-kib", &drive.BufferKiB}}) {
    if (!o.Values.count(name)) continue;
    const auto value = Number(o.Values.at(name));
    if (!value || *value > 0xFFFFFFFF) return ReportBadUsage(std::string("bad value for ") + name);
    *field = std::uint32_t(*value);
  }
  if (auto done = CreateRecorder(args[1], drive); !done) return Fail(done.GetError());
  return ExitSuccess;
}

int Insert(const std::vector<std::string>& args) {
  if (args.size() < 3) return ReportBadUsage("vrec insert needs DIR and MEDIUM");
  // The medium kind is parsed before any option, so an unknown kind fails as bad usage without
  // touching the folder.
  const auto kind = ParseMediumKind(args[2]);
  if (!kind) return ReportBadUsage("unknown medium \"" + args[2] + "\"");
  const Options o = Split(args, 3);
  InsertOptions options;
  if (o.Values.count("--image")) options.ImageFile = o.Values.at("--image");
  // A --sectors value that Number rejects ends the command. Without --sectors, Sectors stays
  // empty.
  if (o.Values.count("--sectors")) {
    options.Sectors = Number(o.Values.at("--sectors"));
    if (!options.Sectors) return ReportBadUsage("bad sector count");
  }
  // A disc already in the recorder is replaced; say so, as taking it out loses what it holds.
  std::string previous;
  // The folder is loaded only to learn the kind of disc inside. If loading fails or no disc is
  // present, previous stays empty and no replacement note is printed.
  if (auto loaded = VirtualRecorder::Load(args[1]); loaded && (*loaded)->State().Disc)
    previous = std::string(MediumKindName((*loaded)->State().Disc->Kind));
  if (auto done = InsertMedium(args[1], *kind, options); !done) return Fail(done.GetError());
  // The note is printed only after InsertMedium succeeded, and it says "a blank" only when no
  // image file was given.
  if (!previous.empty())
    std::cout << "replaced the " << previous << " in " << args[1] << " with " << (options.ImageFile.empty() ? "a blank " : "")
              << MediumKindName(*kind) << '\n';
  return ExitSuccess;
}

// Any status other than Blank and Appendable is printed as "complete".
const char* StatusName(DiscStatus status) {
  switch (status) {
    case DiscStatus::Blank: return "blank";
    case DiscStatus::Appendable: return "appendable";
    default: return "complete";
  }
}

// Both output forms are built in one string stream and written to stdout in one piece at the end.
int Show(const std::vector<std::string>& args) {
  if (args.size() < 2) return ReportBadUsage("vrec show needs DIR");
  auto held = HoldRecorder(args[1]);
  if (!held) return Fail(held.GetError());
  const RecorderState& s = held->Recorder->State();
  const bool json = Split(args, 2).Values.count("--json");
  // disc points into the state owned through held, so it stays valid only while held lives, which
  // covers the rest of this function.
  const Medium* disc = s.Disc ? &*s.Disc : nullptr;
  const std::int64_t capacity = disc ? disc->Capacity : 0;
  // Free space is 0 with no disc, a read-only disc or a finalized one. An overwritable disc counts
  // from the end of its recorded data, and any other disc from the start of its invisible track.
  // For a capacity of 359847 and an invisible track starting at 12000, this gives 347847 free
  // blocks.
  const std::int64_t free = !disc || disc->IsReadOnly() || disc->Finalized ? 0
                            : disc->IsOverwritable() ? capacity - disc->RecordedEnd()
                                                     : capacity - disc->InvisibleTrackStart();
  std::ostringstream out;
  if (json) {
    out << "{\"drive\": {\"vendor\": \"" << s.Drive.Vendor << "\", \"product\": \"" << s.Drive.Product << "\", \"revision\": \""
        << s.Drive.Revision << "\", \"speed_kbps\": " << s.Drive.SpeedKBps << ", \"buffer_kib\": " << s.Drive.BufferKiB << "}, ";
    out << "\"tray_open\": " << (s.TrayOpen ? "true" : "false") << ", \"medium\": ";
    if (disc) out << '"' << MediumKindName(disc->Kind) << "\", \"disc_status\": \"" << StatusName(disc->Status()) << '"';
    else out << "null, \"disc_status\": null";
    out << ", \"sessions\": [";
    if (disc) {
      // Sessions are numbered from 1 up to SessionCount. For each session the whole track list is
      // scanned and filtered by Session, so tracks appear grouped by session in their stored
      // order.
      for (std::uint32_t session = 1; session <= disc->SessionCount(); ++session) {
        out << (session > 1 ? ", " : "") << "{\"number\": " << session << ", \"tracks\": [";
        bool first = true;
        for (const Track& t : disc->Tracks) {
          if (t.Session != session) continue;
          // On an overwritable disc each track reports the whole capacity as its size. The mode is
          // "audio" for audio tracks, "mode2" for data mode 2 and "mode1" for any other data mode.
          out << (first ? "" : ", ") << "{\"number\": " << t.Number << ", \"start\": " << t.Start << ", \"size\": "
              << (disc->IsOverwritable() ? disc->Capacity : t.Size()) << ", \"mode\": \""
              << (t.Kind == TrackKind::Audio ? "audio" : t.DataMode == 2 ? "mode2" : "mode1") << "\"}";
          first = false;
        }
        out << "]}";
      }
    }
    // capacity and free are both 0 when no disc is loaded, so these keys appear in every JSON
    // reply.
    out << "], \"capacity_blocks\": " << capacity << ", \"free_blocks\": " << free << "}\n";
  } else {
    out << "drive: " << s.Drive.Vendor << ' ' << s.Drive.Product << ' ' << s.Drive.Revision << ", speed "
        << (s.Drive.SpeedKBps ? std::to_string(s.Drive.SpeedKBps) + " kB/s" : std::string("unlimited")) << ", buffer "
        << s.Drive.BufferKiB << " KiB\n";
    if (!disc) {
      out << "medium: none" << (s.TrayOpen ? " (tray open)" : "") << '\n';
    } else {
      out << "medium: " << MediumKindName(disc->Kind) << ", " << StatusName(disc->Status())
          << (disc->IsOverwritable() ? (disc->Formatted ? ", formatted" : ", unformatted") : "") << '\n';
      for (const Track& t : disc->Tracks)
        out << "  session " << t.Session << " track " << t.Number << ": start " << t.Start << ", size "
            << (disc->IsOverwritable() ? disc->Capacity : t.Size()) << ", "
            << (t.Kind == TrackKind::Audio ? "audio" : "data") << (t.Closed ? "" : ", open") << '\n';
      out << "capacity: " << capacity << " blocks, free: " << free << " blocks\n";
    }
    // Fault rules are listed only in the text form, whether or not a disc is loaded.
    for (const FaultRule& rule : s.Faults) out << "fault: " << FormatFaultRule(rule) << '\n';
  }
  std::cout << out.str();
  return ExitSuccess;
}

// If both --iso and --cue are given, only the ISO export runs.
int Export(const std::vector<std::string>& args) {
  if (args.size() < 2) return ReportBadUsage("vrec export needs DIR");
  const Options o = Split(args, 2);
  auto held = HoldRecorder(args[1]);
  if (!held) return Fail(held.GetError());
  const RecorderState& s = held->Recorder->State();
  Result<void> done;
  if (o.Values.count("--iso")) {
    std::optional<std::uint32_t> session;
    if (o.Values.count("--session")) {
      // Session 0 and any value Number rejects are bad usage. Without --session the optional stays
      // empty, and ExportIso gets no session.
      const auto n = Number(o.Values.at("--session"));
      if (!n || *n == 0) return ReportBadUsage("bad session number");
      session = std::uint32_t(*n);
    }
    done = ExportIso(s, o.Values.at("--iso"), session);
  } else if (o.Values.count("--cue")) {
    done = ExportCue(s, o.Values.at("--cue"));
  } else {
    return ReportBadUsage("vrec export needs --iso OUT or --cue OUT.cue");
  }
  return done ? ExitSuccess : Fail(done.GetError());
}

int Fault(const std::vector<std::string>& args) {
  // The action check comes before HoldRecorder, so a wrong action never touches the folder.
  if (args.size() < 3 || (args[2] != "add" && args[2] != "clear")) return ReportBadUsage("vrec fault needs DIR add ... or DIR clear");
  auto held = HoldRecorder(args[1]);
  if (!held) return Fail(held.GetError());
  auto& faults = held->Recorder->State().Faults;
  if (args[2] == "clear") {
    faults.clear();
  } else {
    std::string text;
    // The remaining arguments are joined with a space after each one. For example, "opcode=2A
    // lba=0-99" reaches ParseFaultRule as a single text with a trailing space.
    for (std::size_t i = 3; i < args.size(); ++i) text += args[i] + ' ';
    auto rule = ParseFaultRule(text);
    if (!rule) return Fail(rule.GetError());
    // New rules are appended, so earlier rules stay ahead of them. A failed parse returns before
    // the save and leaves the folder as it was.
    faults.push_back(*rule);
  }
  // Both clear and add reach this save, and the save is what keeps the change to Faults after this
  // process ends.
  auto saved = held->Recorder->Save();
  return saved ? ExitSuccess : Fail(saved.GetError());
}

// Parses the CDB, prepares the data buffer, runs the command on the recorder and saves it. It then
// prints one status line and, for reads, the data received.
int Exec(const std::vector<std::string>& args) {
  if (args.size() < 3) return ReportBadUsage("vrec exec needs DIR and CDB-HEX");
  std::vector<std::uint8_t> cdb;
  std::string hex;
  // Spaces and colons are dropped, so "12 00 00 00 24 00" and "12:00:00:00:24:00" give the same
  // six bytes.
  for (char c : args[2]) if (c != ' ' && c != ':') hex += c;
  // The check allows at most 32 hex digits, which is 16 bytes, and requires an even, non-zero
  // count.
  if (hex.size() % 2 != 0 || hex.empty() || hex.size() > 32) return ReportBadUsage("CDB-HEX must be 6 to 16 bytes of hex");
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto byte = hex.substr(i, 2);
    // Each pair is checked before std::stoi, which would otherwise accept a partial pair such as
    // "1g" as 1.
    if (byte.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return ReportBadUsage("CDB-HEX is not hex");
    cdb.push_back(std::uint8_t(std::stoi(byte, nullptr, 16)));
  }
  const Options o = Split(args, 3);
  std::vector<std::uint8_t> data;
  device::DataDirection direction = device::DataDirection::None;
  if (o.Values.count("--in")) {
    const auto n = Number(o.Values.at("--in"));
    // 16 << 20 is 16777216, so --in may ask for up to 16 MiB. The buffer is zero-filled before the
    // command runs.
    if (!n || *n > (16 << 20)) return ReportBadUsage("bad --in length");
    data.assign(std::size_t(*n), 0);
    direction = device::DataDirection::In;
  } else if (o.Values.count("--out")) {
    std::ifstream file(o.Values.at("--out"), std::ios::binary);
    if (!file) return ReportError("cannot read " + o.Values.at("--out"));
    data.assign(std::istreambuf_iterator<char>(file), {});
    direction = device::DataDirection::Out;
  }
  auto held = HoldRecorder(args[1]);
  if (!held) return Fail(held.GetError());
  const auto result = held->Recorder->Execute(cdb, direction, data);
  // The recorder is saved before anything is printed. A failed save returns without printing the
  // result.
  if (auto saved = held->Recorder->Save(); !saved) return Fail(saved.GetError());
  char line[64];
  // Sense is printed as key/ASC/ASCQ, taken from the low four bits of byte 2 and from bytes 12 and
  // 13, for example "status=02 sense=5/24/00".
  if (result.TimedOut) std::snprintf(line, sizeof line, "status=timeout sense=-");
  else if (result.SenseLength)
    std::snprintf(line, sizeof line, "status=%02X sense=%X/%02X/%02X", result.ScsiStatus, result.Sense[2] & 0x0F, result.Sense[12], result.Sense[13]);
  else std::snprintf(line, sizeof line, "status=%02X sense=-", result.ScsiStatus);
  std::cout << line << '\n';
  if (direction == device::DataDirection::In) {
    // Only the bytes the command moved are dumped. With --in 36 and a residual of 0, rows of 16,
    // 16 and 4 bytes are printed, and pop_back drops the space after each row's last byte.
    const std::size_t count = data.size() - result.Residual;
    for (std::size_t i = 0; i < count; i += 16) {
      std::string row;
      for (std::size_t j = i; j < std::min(count, i + 16); ++j) {
        std::snprintf(line, sizeof line, "%02X ", data[j]);
        row += line;
      }
      row.pop_back();
      std::cout << row << '\n';
    }
  }
  // The exit code is success only for SCSI status 0 without a timeout, so a command answered with
  // sense fails the process.
  return result.ScsiStatus == 0 && !result.TimedOut ? ExitSuccess : ExitFailure;
}

int Run(const std::vector<std::string>& args) {
  // Each handler gets the full argument list with the subcommand still at index 0, which is why
  // each one reads the folder from args[1]. The map is built once, on the first call.
  static const std::map<std::string, int (*)(const std::vector<std::string>&)> verbs = {
      {"create", Create}, {"insert", Insert}, {"eject", [](const std::vector<std::string>& a) {
         if (a.size() < 2) return ReportBadUsage("vrec eject needs DIR");
         auto done = EjectMedium(a[1]);
         return done ? ExitSuccess : Fail(done.GetError());
       }},
      {"show", Show}, {"export", Export}, {"fault", Fault}, {"exec", Exec}};
  // "vrec bridge" is the preload bridge's own verb, kept beside the recorder's other subcommands.
  if (!args.empty() && args[0] == "bridge") {
    // If no "vrec-bridge" command is registered, "bridge" falls through to the usage message
    // below, because it is not in verbs.
    if (const CliCommand* bridge = CliRegistry::Instance().Find("vrec-bridge")) {
      return bridge->Run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
  }
  if (args.empty() || !verbs.count(args[0])) {
    std::cerr << "usage: velmarond-cli " << Usage << '\n';
    return ExitUsage;
  }
  return verbs.at(args[0])(args);
}

// Pairs the verb name with its summary, its usage line, Run, and the longer text that "help vrec"
// prints.
const CliRegistration registration{{"vrec", "create, load, inspect and drive virtual recorders", Usage, Run,
    "Virtual recorders: an emulated drive with its medium, kept in a folder.\n"
    "  create DIR      makes a recorder (--vendor/--product/--revision name it, --speed limits its write\n"
    "                  speed in kB/s (0: unlimited), --buffer-kib sets its drive buffer)\n"
    "  insert DIR M    puts a blank medium of kind M in it (a read-only one from --image FILE; --sectors\n"
    "                  sets a smaller capacity); a disc already inside is replaced\n"
    "  eject DIR       takes the medium out\n"
    "  show DIR        shows drive, medium, sessions and tracks (--json for a machine-readable form)\n"
    "  export DIR      writes the medium as an ISO image (--iso OUT, --session N) or BIN/CUE (--cue)\n"
    "  fault DIR add   injects a fault rule; fault DIR clear removes them\n"
    "  exec DIR CDB    sends one command (--in N reads data, --out FILE sends data)"}};

}  // namespace
}  // namespace velmarond::cli
