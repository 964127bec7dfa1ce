// A recorder folder on disk:
//
//   recorder.state   text, first line "velmarond-virtual-recorder 2", then KEY=VALUE lines: the drive
//                    (vendor, product, revision, speed_kbps, buffer_kib), the medium (medium, capacity,
//                    formatted, finalized, closed_sessions, session_end..., image, one "track=" line per
//                    track), the drive's run-time state (write_parameters, speeds, buffer, busy, cue, dao,
//                    fault=... lines), medium_files=medium-N (the sector files below) and one
//                    "written=FIRST END LENGTH" line per run of written sectors of one length.
//   medium-N.head    sparse: the first 2048 bytes of sector LBA at (LBA + 45150) * 2048.
//   medium-N.tail    sparse: bytes 2048 to 2351 of longer (raw CD) sectors at (LBA + 45150) * 304.
//   lock             flock()ed while a process holds the recorder.
//
// Sectors are written into the medium files in place as the drive writes them; saving writes only the
// state, to a temporary name, synced and renamed into place, and only when it changed. The state lists
// which sectors hold data, so a process that dies mid-burn leaves a folder that loads as the last save
// left it, with the sectors written since then in place (as on a real disc) but not yet listed. The
// medium files are flushed before a state that lists new sectors replaces the old one. A medium put in
// gets new files (the next N), and files no state names any more are removed.
//
// Format 1 kept every written sector in one file, sectors-N.bin ("VRSECT01", then LBA int64, length
// uint16, both little-endian, and the bytes, per sector), named by a "sectors=" line. Such a folder
// loads into memory and is written in format 2 by its next save.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "vrec/Persistence.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::vrec {
namespace {

constexpr const char* StateMagic = "velmarond-virtual-recorder 2";
constexpr const char* FormatOneMagic = "velmarond-virtual-recorder 1";
constexpr const char* MediumFilesPrefix = "medium-";
constexpr char SectorMagic[8] = {'V', 'R', 'S', 'E', 'C', 'T', '0', '1'};

std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// None for anything but pairs of hex digits: a damaged state file is reported, never half-read.
std::optional<std::vector<std::uint8_t>> Unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(std::uint8_t(high << 4 | low));
  }
  return out;
}

Result<void> WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return MakeError("cannot write " + temporary + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return MakeError("cannot write " + temporary + ": " + std::strerror(error));
    }
    done += std::size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return MakeError("cannot write " + temporary + ": " + std::strerror(errno));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) return MakeError("cannot replace " + path + ": " + std::strerror(errno));
  return {};
}

// A format-1 sector file, into the (in-memory) store of the medium; consecutive sectors of one length
// go in together.
Result<void> LoadFormatOneSectors(const std::string& path, SectorStore& sectors) {
  std::ifstream in(path, std::ios::binary);
  char magic[8];
  if (!in.read(magic, 8) || std::memcmp(magic, SectorMagic, 8) != 0) return MakeError(path + " is not a sector file");
  constexpr std::size_t Batch = 64;
  std::vector<std::uint8_t> pending(Batch * MaxSectorBytes);
  std::int64_t first = 0, count = 0;
  std::size_t pendingLength = 0;
  auto flush = [&]() -> Result<void> {
    if (count == 0) return {};
    auto done = sectors.Write(first, count, std::uint32_t(pendingLength), pending);
    count = 0;
    return done;
  };
  unsigned char header[10];
  while (in.read(reinterpret_cast<char*>(header), 10)) {
    std::uint64_t lba = 0;
    for (int i = 0; i < 8; ++i) lba |= std::uint64_t(header[i]) << (8 * i);
    const std::size_t length = header[8] | std::size_t(header[9]) << 8;
    const auto at = std::int64_t(lba);
    if (length > MaxSectorBytes || at < SectorStore::FirstLba || at >= SectorStore::EndLba) return MakeError(path + " is damaged");
    if (count > 0 && (length != pendingLength || at != first + count || count == std::int64_t(Batch)))
      if (auto done = flush(); !done) return done;
    if (!in.read(reinterpret_cast<char*>(pending.data() + std::size_t(count) * length), std::streamsize(length)))
      return MakeError(path + " is damaged");
    if (length == 0) continue;  // a sector of no bytes holds nothing
    if (count == 0) first = at;
    pendingLength = length;
    ++count;
  }
  return flush();
}

std::string SerializeState(const RecorderState& s, const std::string& mediumFiles) {
  std::ostringstream out;
  out << StateMagic << '\n';
  out << "vendor=" << s.Drive.Vendor << "\nproduct=" << s.Drive.Product << "\nrevision=" << s.Drive.Revision << '\n';
  out << "speed_kbps=" << s.Drive.SpeedKBps << "\nbuffer_kib=" << s.Drive.BufferKiB << '\n';
  out << "tray_open=" << s.TrayOpen << "\nevent_pending=" << s.MediumEventPending << '\n';
  if (s.UnitAttention) out << "unit_attention=1\n";
  out << "write_parameters=" << Hex(s.WriteParameters) << '\n';
  out << "selected_write=" << s.SelectedWriteKBps << "\nselected_read=" << s.SelectedReadKBps << '\n';
  // An empty buffer has no time worth keeping: the state of an idle drive reads the same every save.
  out << "buffer=" << s.BufferFill << ' ' << (s.BufferFill != 0 ? s.BufferDrainedAtMs : 0) << '\n';
  if (s.Busy) out << "busy=" << int(s.Busy->Code.Key) << ' ' << int(s.Busy->Code.Asc) << ' ' << int(s.Busy->Code.Ascq) << ' '
                  << s.Busy->StartMs << ' ' << s.Busy->EndMs << '\n';
  if (!s.CueSheet.empty()) out << "cue=" << Hex(s.CueSheet) << "\ndao=" << s.DaoNext << ' ' << s.DaoLeadOut << '\n';
  for (const FaultRule& rule : s.Faults) out << "fault=" << FormatFaultRule(rule) << '\n';
  if (s.Disc) {
    const Medium& m = *s.Disc;
    out << "medium=" << MediumKindName(m.Kind) << "\ncapacity=" << m.Capacity << "\nformatted=" << m.Formatted
        << "\nfinalized=" << m.Finalized << "\nclosed_sessions=" << m.ClosedSessions << '\n';
    for (std::int64_t end : m.SessionEnds) out << "session_end=" << end << '\n';
    if (m.LayerZeroCapacity != 0) out << "layer0_capacity=" << m.LayerZeroCapacity << '\n';
    if (m.MinimallyBlanked) out << "minimally_blanked=1\n";
    if (!m.ImagePath.empty()) out << "image=" << m.ImagePath << '\n';
    for (const Track& t : m.Tracks)
      out << "track=" << t.Number << ' ' << t.Session << ' ' << t.Start << ' ' << t.Pregap << ' ' << t.ReservedSize << ' '
          << t.Recorded << ' ' << t.Closed << ' ' << int(t.Kind) << ' ' << int(t.DataMode) << ' ' << t.BlockBytes << '\n';
    out << "medium_files=" << mediumFiles << '\n';
    for (const auto& [first, run] : m.Sectors.Extents()) out << "written=" << first << ' ' << run.End << ' ' << run.Length << '\n';
  } else {
    out << "medium=none\n";
  }
  return out.str();
}

// Where a state says its sectors are.
struct SectorLines {
  std::string FormatOneFile;  // sectors-N.bin
  std::string MediumFiles;    // medium-N
  struct Run {
    std::int64_t First = 0, End = 0;
    std::uint32_t Length = 0;
  };
  std::vector<Run> Written;
};

// Names the state gives its files by: the prefix, digits, the suffix; nothing that leaves the folder.
bool IsFileName(const std::string& name, const std::string& prefix, const std::string& suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string::npos;
}

Result<void> ApplyLine(RecorderState& s, SectorLines& sectors, const std::string& key, const std::string& value) {
  std::istringstream in(value);
  if (key == "vendor") s.Drive.Vendor = value;
  else if (key == "product") s.Drive.Product = value;
  else if (key == "revision") s.Drive.Revision = value;
  else if (key == "speed_kbps") in >> s.Drive.SpeedKBps;
  else if (key == "buffer_kib") in >> s.Drive.BufferKiB;
  else if (key == "tray_open") in >> s.TrayOpen;
  else if (key == "event_pending") in >> s.MediumEventPending;
  else if (key == "unit_attention") in >> s.UnitAttention;
  else if (key == "write_parameters") {
    const auto bytes = Unhex(value);
    if (!bytes || bytes->size() != s.WriteParameters.size()) return MakeError("bad write_parameters");
    std::copy(bytes->begin(), bytes->end(), s.WriteParameters.begin());
  } else if (key == "selected_write") in >> s.SelectedWriteKBps;
  else if (key == "selected_read") in >> s.SelectedReadKBps;
  else if (key == "buffer") in >> s.BufferFill >> s.BufferDrainedAtMs;
  else if (key == "busy") {
    int k = 0, a = 0, q = 0;
    LongOperation op;
    in >> k >> a >> q >> op.StartMs >> op.EndMs;
    op.Code = SenseCode{std::uint8_t(k), std::uint8_t(a), std::uint8_t(q)};
    s.Busy = op;
  } else if (key == "cue") {
    auto bytes = Unhex(value);
    if (!bytes) return MakeError("bad cue");
    s.CueSheet = std::move(*bytes);
  } else if (key == "dao") in >> s.DaoNext >> s.DaoLeadOut;
  else if (key == "fault") {
    auto rule = ParseFaultRule(value);
    if (!rule) return rule.GetError();
    s.Faults.push_back(*rule);
  } else if (key == "medium") {
    if (value == "none") return {};
    const auto kind = ParseMediumKind(value);
    if (!kind) return MakeError("unknown medium \"" + value + "\"");
    s.Disc = Medium{};
    s.Disc->Kind = *kind;
  } else if (!s.Disc) {
    return MakeError("\"" + key + "\" before the medium line");
  } else if (key == "capacity") in >> s.Disc->Capacity;
  else if (key == "formatted") in >> s.Disc->Formatted;
  else if (key == "finalized") in >> s.Disc->Finalized;
  else if (key == "closed_sessions") in >> s.Disc->ClosedSessions;
  else if (key == "session_end") {
    std::int64_t end = 0;
    in >> end;
    s.Disc->SessionEnds.push_back(end);
  } else if (key == "layer0_capacity") in >> s.Disc->LayerZeroCapacity;
  else if (key == "minimally_blanked") in >> s.Disc->MinimallyBlanked;
  else if (key == "image") s.Disc->ImagePath = value;
  else if (key == "track") {
    Track t;
    int kind = 0, mode = 0;
    in >> t.Number >> t.Session >> t.Start >> t.Pregap >> t.ReservedSize >> t.Recorded >> t.Closed >> kind >> mode >> t.BlockBytes;
    t.Kind = static_cast<TrackKind>(kind);
    t.DataMode = std::uint8_t(mode);
    s.Disc->Tracks.push_back(t);
  } else if (key == "sectors") {
    if (!IsFileName(value, "sectors-", ".bin")) return MakeError("bad sector file name");
    sectors.FormatOneFile = value;
  } else if (key == "medium_files") {
    if (!IsFileName(value, MediumFilesPrefix, "")) return MakeError("bad medium file name");
    sectors.MediumFiles = value;
  } else if (key == "written") {
    SectorLines::Run run;
    in >> run.First >> run.End >> run.Length;
    sectors.Written.push_back(run);
  } else return MakeError("unknown key \"" + key + "\"");
  if (in.fail() && key != "vendor" && key != "product" && key != "revision" && key != "image" && key != "sectors" &&
      key != "medium_files" && key != "cue" && key != "write_parameters" && key != "fault")
    return MakeError("bad value for \"" + key + "\"");
  return {};
}

// The medium's parts that the commands index by one another: a state that contradicts itself there is
// damaged, and is refused rather than read into a drive that would answer from beyond its lists.
Result<void> CheckMedium(const Medium& m) {
  if (m.ClosedSessions != m.SessionEnds.size()) return MakeError("closed_sessions does not match the session_end lines");
  for (std::size_t i = 0; i < m.Tracks.size(); ++i) {
    const Track& t = m.Tracks[i];
    if (t.Session < 1 || t.Session > m.ClosedSessions + 1 || (i > 0 && t.Session < m.Tracks[i - 1].Session))
      return MakeError("track " + std::to_string(t.Number) + " in an impossible session");
  }
  return {};
}

std::string HeadPath(const std::string& folder, const std::string& files) { return folder + "/" + files + ".head"; }
std::string TailPath(const std::string& folder, const std::string& files) { return folder + "/" + files + ".tail"; }

StateFileIdentity IdentityOf(const struct stat& info) {
  return StateFileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                           std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<StateFileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

// The medium files' name if the store's files are this folder's, else empty.
std::string MediumFilesOf(const SectorStore& store, const std::string& folder) {
  const std::string& head = store.HeadPath();
  const std::string prefix = folder + "/";
  if (!head.starts_with(prefix) || !head.ends_with(".head")) return {};
  const std::string name = head.substr(prefix.size(), head.size() - prefix.size() - 5);
  return IsFileName(name, MediumFilesPrefix, "") ? name : std::string();
}

// The sector files of the folder: format-1 sector files and medium files of any number.
std::vector<std::string> SectorFileNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsFileName(name, "sectors-", ".bin") || IsFileName(name, MediumFilesPrefix, ".head") || IsFileName(name, MediumFilesPrefix, ".tail"))
      names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// New medium files: a number above every one the folder holds.
std::string NextMediumFiles(const std::string& folder) {
  std::uint64_t highest = 0;
  for (const std::string& name : SectorFileNames(folder)) {
    if (!name.starts_with(MediumFilesPrefix)) continue;
    highest = std::max<std::uint64_t>(highest, std::stoull(name.substr(std::strlen(MediumFilesPrefix))));
  }
  return MediumFilesPrefix + std::to_string(highest + 1);
}

// Makes the medium's sectors live in this folder's own files: a medium put in or read from format 1 is
// in memory, and a medium whose files another process removed (it put in a new one) is copied back.
Result<std::string> PlaceSectors(const std::string& folder, RecorderState& state) {
  SectorStore& store = state.Disc->Sectors;
  std::string files = MediumFilesOf(store, folder);
  if (!files.empty() && store.FilesStillAtTheirPaths()) {
    if (state.SectorsDirty)
      if (auto flushed = store.Flush(); !flushed) return flushed.GetError();
    return files;
  }
  files = NextMediumFiles(folder);
  SectorStore placed;
  if (auto attached = placed.Attach(HeadPath(folder, files), TailPath(folder, files)); !attached) return attached.GetError();
  placed.Clear();
  if (auto copied = store.CopyTo(placed); !copied) return copied.GetError();
  if (auto flushed = placed.Flush(); !flushed) return flushed.GetError();
  store = std::move(placed);
  return files;
}

}  // namespace

std::string StatePath(const std::string& folder) { return folder + "/recorder.state"; }

Result<void> SaveRecorderState(const std::string& folder, RecorderState& state, SavedState& saved) {
  std::string files;
  if (state.Disc) {
    auto placed = PlaceSectors(folder, state);
    if (!placed) return placed.GetError();
    files = *placed;
  }
  state.SectorsDirty = false;
  const std::string text = SerializeState(state, files);
  const std::string path = StatePath(folder);
  if (text == saved.Text && saved.Identity && saved.Identity == IdentityOf(path)) return {};
  if (auto done = WriteFileAtomically(path, text); !done) return done;
  saved.Text = text;
  saved.Identity = IdentityOf(path);
  for (const std::string& name : SectorFileNames(folder)) {
    if (files.empty() || (name != files + ".head" && name != files + ".tail")) ::unlink((folder + "/" + name).c_str());
  }
  return {};
}

Result<RecorderState> LoadRecorderState(const std::string& folder, SavedState& saved) {
  const std::string path = StatePath(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MakeError(folder + " is not a virtual recorder (no recorder.state)");
  struct stat info {};
  std::string text;
  char buffer[65536];
  ssize_t n = 0;
  const bool statted = ::fstat(fd, &info) == 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  ::close(fd);
  if (!statted || n < 0) return MakeError("cannot read " + path);
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || (line != StateMagic && line != FormatOneMagic)) return MakeError(path + " is not a recorder state file");
  const bool formatOne = line == FormatOneMagic;
  RecorderState state;
  SectorLines sectors;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) return MakeError(path + ": bad line \"" + line + "\"");
    if (auto applied = ApplyLine(state, sectors, line.substr(0, equals), line.substr(equals + 1)); !applied)
      return MakeError(path + ": " + applied.GetError().Text);
  }
  if (formatOne ? !sectors.MediumFiles.empty() || !sectors.Written.empty() : !sectors.FormatOneFile.empty())
    return MakeError(path + ": sector lines of the other format");
  if (state.Disc) {
    if (auto checked = CheckMedium(*state.Disc); !checked) return MakeError(path + ": " + checked.GetError().Text);
    SectorStore& store = state.Disc->Sectors;
    if (!sectors.FormatOneFile.empty()) {
      if (auto loaded = LoadFormatOneSectors(folder + "/" + sectors.FormatOneFile, store); !loaded) return loaded.GetError();
    } else if (!sectors.MediumFiles.empty()) {
      if (auto attached = store.Attach(HeadPath(folder, sectors.MediumFiles), TailPath(folder, sectors.MediumFiles)); !attached)
        return attached.GetError();
      for (const SectorLines::Run& run : sectors.Written)
        if (auto restored = store.Restore(run.First, run.End, run.Length); !restored)
          return MakeError(path + ": " + restored.GetError().Text);
    } else if (!sectors.Written.empty()) {
      return MakeError(path + ": written sectors without medium files");
    }
  }
  saved.Text = std::move(text);
  saved.Identity = IdentityOf(info);
  return state;
}

}  // namespace velmarond::vrec
