// Writes the seed corpora of the fuzz targets into OUT/TARGET/: the language files we ship, settings
// and table files saved by the settings store, the messages a second start really sends, recorder
// folders made and written by the virtual recorder, and the replies and commands exchanged between the
// device layers and a virtual recorder holding various media.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DriveReplies.h"
#include "FuzzFolder.h"
#include "RecorderCommands.h"
#include "app/core/SettingsStore.h"
#include "app/core/SingleInstance.h"
#include "audio/WavFile.h"
#include "device/EngineDevice.h"
#include "vrec/Faults.h"
#include "vrec/Medium.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualRecorder.h"

using namespace velmarond;
namespace fs = std::filesystem;

namespace {

// Root of the corpora; main sets it before any seed is written, and every seed lands in a
// subfolder named after its target.
fs::path Out;

// Creates the target's folder on demand, then writes the bytes as one file; a second seed with the
// same target and name replaces the first.
void Seed(const std::string& target, const std::string& name, const QByteArray& bytes) {
  fs::create_directories(Out / target);
  std::ofstream(Out / target / name, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A file that cannot be opened reads as empty, so a missing file gives an empty seed instead of
// stopping the run.
QByteArray ReadAll(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each file in the languages folder of the source tree becomes one seed under its own file name.
void LanguageSeeds() {
  const fs::path folder = fs::path(VELMAROND_SOURCE_DIR) / "src/app/resources/languages";
  for (const auto& entry : fs::directory_iterator(folder))
    Seed("fuzz_language_file", entry.path().filename().string(), ReadAll(entry.path()));
}

// Three files from one store in the scratch folder: the settings after loading none, the settings
// with three values, and a table file; both targets get the same three.
void TableSeeds(const QString& scratch) {
  app::TSettingsStore store(scratch);
  store.LoadSettingsFile(1);  // no file yet: saves the empty table
  // Read before any WriteSetting, so this copy holds the empty table the load saved.
  const QByteArray empty = ReadAll((scratch + "/VELMAROND.CFG").toStdString());
  store.WriteSetting("Language", "english.ini");
  store.WriteSetting("MainWindow", "10,20,800,600");
  // A value outside ASCII, so the seeds carry multibyte UTF-8 text.
  store.WriteSetting("Unicode", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"));
  // When this save fails, neither target gets any seed, the empty one included.
  if (!store.SaveSettingsFile()) return;
  const QByteArray filled = ReadAll((scratch + "/VELMAROND.CFG").toStdString());
  // One column of each field type, so every type's encoding appears in the seed.
  app::TTable project({{"NAME", app::TFieldType::Text}, {"SIZE", app::TFieldType::Integer}, {"DATA", app::TFieldType::Blob}});
  for (int i = 0; i < 3; ++i) {
    const int row = project.AppendRow();
    project.SetValue(row, 0, QString("file %1").arg(i));
    // Sizes 1<<20, 1<<21 and 1<<22 for rows 0, 1 and 2.
    project.SetValue(row, 1, qint64(1) << (20 + i));
    // Row 0 gets an empty blob, row 1 five bytes of 1, row 2 ten bytes of 2, so a zero-length blob
    // is covered.
    project.SetValue(row, 2, QByteArray(i * 5, char(i)));
  }
  // The result is not checked; a table that was not saved reads back as an empty seed.
  store.SaveTableFile("PROJECT.KVZ", project);
  const QByteArray projectBytes = ReadAll((scratch + "/PROJECT.KVZ").toStdString());
  for (const char* target : {"fuzz_table_container", "fuzz_settings_store"}) {
    Seed(target, "settings-empty", empty);
    Seed(target, "settings", filled);
    Seed(target, "project", projectBytes);
  }
}

// What ForwardToFirstInstance writes, caught by a server that answers nothing.
void InstanceSeeds(const QString& scratch) {
  const QString name = app::InstanceServerName(scratch);
  QLocalServer server;
  // Removes a leftover socket of the same name, which would otherwise make listen fail.
  QLocalServer::removeServer(name);
  if (!server.listen(name)) return;
  int n = 0;
  // An empty command line, a single switch, and a quoted path with a space followed by a switch.
  for (const QString& commandLine : {QString(), QString("/burn"), QString("\"/home/user/a b.kvz\" /eject")}) {
    // The server takes the connection only after this returns, so what was written is read from
    // the pending socket.
    app::ForwardToFirstInstance(name, commandLine, 100);
    server.waitForNewConnection(1000);
    QLocalSocket* socket = server.nextPendingConnection();
    // Without a connection nothing is seeded, and n advances only for seeds written, so the names
    // stay consecutive.
    if (!socket) continue;
    socket->waitForReadyRead(200);
    Seed("fuzz_single_instance", "forward-" + std::to_string(n++), socket->readAll());
    delete socket;
  }
  // The ping seed is just the four bytes of RequestPing in little-endian order.
  QByteArray ping(4, 0);
  qToLittleEndian(app::RequestPing, ping.data());
  Seed("fuzz_single_instance", "ping", ping);
}

// A platform with one drive: an in-memory virtual recorder. Every reply is kept in the drive-reply
// format, every command in the recorder-command format.
class RecorderPlatform final : public fuzz::OneDrivePlatform {
 public:
  // Keeps a reference: the recorder must outlive the platform.
  explicit RecorderPlatform(vrec::VirtualRecorder& recorder) : Recorder(recorder) {}
  device::PassThroughResult PassThrough(device::DriveHandle, const device::PassThroughRequest& request) override {
    // Copied before Execute, which fills the same buffer on reads, so the command record keeps
    // what was sent.
    std::vector<std::uint8_t> sent(request.Data.begin(), request.Data.end());
    const auto result = Recorder.Execute(request.Cdb, request.Direction, request.Data, request.TimeoutMs);
    fuzz::AppendCommand(Commands, request.Cdb, request.Direction, sent, request.Data.size());
    std::uint8_t flags = 0;
    // SCSI status 02h is CHECK CONDITION and 08h is BUSY; the call-fails bit is never set here
    // because the recorder always answers.
    if (result.ScsiStatus == 0x02) flags |= fuzz::ReplyCheckCondition;
    if (result.ScsiStatus == 0x08) flags |= fuzz::ReplyBusy;
    Replies.push_back(flags);
    // Only the first 18 sense bytes are kept, the size the reply format fixes.
    if (flags & fuzz::ReplyCheckCondition) Replies.insert(Replies.end(), result.Sense.begin(), result.Sense.begin() + fuzz::ReplySenseBytes);
    // Only transfers into the host return data: a 2048-byte buffer with a residual of 2040 gives 8
    // bytes, and writes record length 0.
    const std::size_t length = request.Direction == device::DataDirection::In ? request.Data.size() - result.Residual : 0;
    // High byte first, so a length of 8 is stored as 00h 08h.
    Replies.push_back(std::uint8_t(length >> 8));
    Replies.push_back(std::uint8_t(length));
    Replies.insert(Replies.end(), request.Data.begin(), request.Data.begin() + std::ptrdiff_t(length));
    return result;
  }
  // Both grow with every command until the caller reads them.
  std::vector<std::uint8_t> Replies, Commands;

 private:
  vrec::VirtualRecorder& Recorder;
};

QByteArray Bytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Writes one closed track of 32 blocks as the data engine does.
void WriteTrack(device::ScsiPlatform& platform) {
  // With no drive to select, no track is written and the function returns.
  device::EngineDevice engine(platform);
  if (!engine.Initialize(false, {}, {}) || !engine.SelectDevice(0)) return;
  engine.SetCloseAfterEachCommand(false);
  engine.SetWriteParameters(false, true, engine.MediaType(), true);
  // 16 blocks of 2048 bytes; the two writes at LBA 0 and 16 give the 32 blocks.
  std::vector<std::uint8_t> blocks(16 * 2048, 0x5A);
  engine.Write10(0, 16, blocks);
  engine.Write10(16, 16, blocks);
  // The cache is synchronized before the closes, so they follow the written blocks.
  engine.SynchronizeCache(false);
  engine.CloseTrackSession(false, 1, 0, 1);
  engine.CloseTrackSession(false, 2, 0, 0);
}

// For each medium: a fresh recorder, an optional written track, then the questions; the reply seed
// holds only the questions' replies, and the command seed holds everything sent.
void DriveSeeds() {
  struct Case {
    const char* Name;
    std::optional<vrec::MediumKind> Kind;
    bool Written;
  };
  const Case cases[] = {{"no-medium", {}, false},
                        {"cd-r-blank", vrec::MediumKind::CdR, false},
                        {"cd-r-written", vrec::MediumKind::CdR, true},
                        {"cd-rw-written", vrec::MediumKind::CdRw, true},
                        {"dvd-r-written", vrec::MediumKind::DvdR, true},
                        {"dvd+rw-blank", vrec::MediumKind::DvdPlusRw, false},
                        {"dvd+r-dl-written", vrec::MediumKind::DvdPlusRDl, true},
                        {"dvd-ram-blank", vrec::MediumKind::DvdRam, false},
                        {"bd-r-written", vrec::MediumKind::BdR, true},
                        {"bd-re-blank", vrec::MediumKind::BdRe, false}};
  for (const Case& c : cases) {
    vrec::ManualClock clock;
    vrec::VirtualRecorder recorder(vrec::DriveDescription{}, &clock);
    if (c.Kind) {
      recorder.State().Disc = vrec::MakeBlankMedium(*c.Kind);
      vrec::ResetWriteParameters(recorder.State());
    }
    RecorderPlatform writer(recorder);
    // The first byte of a command seed names the medium kind, or FFh for an empty drive, ahead of
    // every command.
    writer.Commands.push_back(c.Kind ? std::uint8_t(*c.Kind) : std::uint8_t(0xFF));
    if (c.Written) WriteTrack(writer);
    // A second platform on the same recorder, so its replies start with the first question while
    // the disc keeps what the writer left.
    RecorderPlatform asker(recorder);
    fuzz::AskAboutDriveAndDisc(asker);
    Seed("fuzz_drive_replies", c.Name, Bytes(asker.Replies));
    // The writer's commands come first, then the asker's, in the order the recorder executed them.
    writer.Commands.insert(writer.Commands.end(), asker.Commands.begin(), asker.Commands.end());
    Seed("fuzz_vrec_commands", c.Name, Bytes(writer.Commands));
  }
}

// The first run of written sectors a saved state lists, and the medium files it names.
struct WrittenRun {
  std::string MediumFiles;
  // First and End bound a half-open range of LBAs.
  std::int64_t First = 0, End = 0;
  // Bytes per sector in the run.
  std::uint32_t Length = 0;
};

// The last medium_files line wins; written lines are read until one gives a non-empty run, so
// "written=100 132 2048" sets First 100, End 132, Length 2048.
WrittenRun FirstWrittenRun(const std::string& state) {
  WrittenRun run;
  std::istringstream lines(state);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("medium_files=")) run.MediumFiles = line.substr(13);
    if (line.starts_with("written=") && run.End == run.First) std::istringstream(line.substr(8)) >> run.First >> run.End >> run.Length;
  }
  return run;
}

QByteArray ReadAt(const fs::path& path, std::int64_t offset, std::int64_t length) {
  QFile file(QString::fromStdString(path.string()));
  // Empty when the file cannot be opened or the offset cannot be reached.
  if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return {};
  return file.read(length);
}

// The same medium as a folder of the first format kept it: one sector file, read into memory on load.
QByteArray FormatOneInput(std::string state, const WrittenRun& run, const QByteArray& head, const QByteArray& tail) {
  // The first line becomes the header of the first format.
  state.replace(0, state.find('\n'), "velmarond-virtual-recorder 1");
  std::string lines;
  std::istringstream in(state);
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("medium_files=") && !line.starts_with("written=")) lines += line + '\n';
  // A sectors file is named only when there is a run.
  if (run.End > run.First) lines += "sectors=sectors-1.bin\n";
  // Each record after the 8-byte mark is a 10-byte prefix (LBA as 8 little-endian bytes, then the
  // length as 2), the 2048 head bytes, and the rest of the sector.
  QByteArray sectors("VRSECT01", 8);
  for (std::int64_t lba = run.First; lba < run.End; ++lba) {
    QByteArray number(10, '\0');
    qToLittleEndian(lba, number.data());
    qToLittleEndian(std::uint16_t(run.Length), number.data() + 8);
    const std::int64_t n = lba - run.First;
    sectors += number + head.mid(n * fuzz::MediumHeadBytes, fuzz::MediumHeadBytes);
    // With Length 2352 the record takes 304 tail bytes, the whole tail slot of that sector.
    if (run.Length > fuzz::MediumHeadBytes) sectors += tail.mid(n * fuzz::MediumTailBytes, run.Length - fuzz::MediumHeadBytes);
  }
  // State lines, a zero byte, then the sector file: the layout SplitFolderInput leaves whole in
  // AfterState.
  return QByteArray::fromStdString(lines) + '\0' + sectors;
}

// Each case is a real folder made, loaded, written and saved in the scratch folder; a case whose
// creation, insertion, load or save fails gives no seed.
void RecorderFolderSeeds(const std::string& scratch) {
  struct Case {
    const char* Name;
    std::optional<vrec::MediumKind> Kind;
    bool Written, Faults;
  };
  const Case cases[] = {{"empty-drive", {}, false, false},
                        {"cd-r-blank", vrec::MediumKind::CdR, false, true},
                        {"cd-r-written", vrec::MediumKind::CdR, true, false},
                        {"dvd+rw-written", vrec::MediumKind::DvdPlusRw, true, true},
                        {"bd-r-written", vrec::MediumKind::BdR, true, false}};
  for (const Case& c : cases) {
    const std::string folder = scratch + "/" + c.Name;
    if (!vrec::CreateRecorder(folder, {})) continue;
    if (c.Kind && !vrec::InsertMedium(folder, *c.Kind, {})) continue;
    vrec::ManualClock clock;
    auto recorder = vrec::VirtualRecorder::Load(folder, &clock);
    if (!recorder) continue;
    if (c.Written) {
      RecorderPlatform platform(**recorder);
      WriteTrack(platform);
    }
    if (c.Faults)
      for (const char* rule : {"opcode=2A occurrence=3 lba=100-200 action=check sense=3/0C/00 repeat=2",
                               "opcode=35 action=timeout", "action=busy repeat=0"})
        if (auto parsed = vrec::ParseFaultRule(rule)) (*recorder)->State().Faults.push_back(*parsed);
    if (!(*recorder)->Save()) continue;
    // The state names its medium files; the target serves them as medium-1, holding the written run.
    std::string state = ReadAll(folder + "/recorder.state").toStdString();
    const WrittenRun run = FirstWrittenRun(state);
    QByteArray head, tail;
    if (!run.MediumFiles.empty()) {
      // Offsets count from the first CD address: a run at LBA 0 sits at slot 45150, so its head
      // bytes start at byte 92,467,200.
      const std::int64_t slot = run.First - fuzz::MediumFirstLba, count = run.End - run.First;
      head = ReadAt(folder + "/" + run.MediumFiles + ".head", slot * fuzz::MediumHeadBytes, count * fuzz::MediumHeadBytes);
      // A tail is read only for sectors longer than their head part.
      if (run.Length > fuzz::MediumHeadBytes)
        tail = ReadAt(folder + "/" + run.MediumFiles + ".tail", slot * fuzz::MediumTailBytes, count * fuzz::MediumTailBytes);
      const std::string line = "medium_files=" + run.MediumFiles;
      state.replace(state.find(line), line.size(), std::string("medium_files=") + fuzz::FolderMediumFiles);
    }
    // Without a written run, First stays 0 and the head and tail are empty.
    Seed("fuzz_vrec_folder", c.Name,
         QByteArray::fromStdString(fuzz::FolderInputBytes(state, run.First, head.toStdString(), tail.toStdString())));
    // Only folders with a medium get a first-format twin.
    if (c.Kind) Seed("fuzz_vrec_folder", std::string(c.Name) + "-first-format", FormatOneInput(state, run, head, tail));
  }
}

// CD WAVs as the converter writes them, and as other programs do: an 18-byte format chunk, the
// extensible format, LIST and fact chunks around the samples, a length left open by a stream.
void WavSeeds() {
  const QByteArray samples(4 * 300, '\x11');
  const auto le32 = [](std::uint32_t v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
  };
  // An odd-sized body is padded to an even length, as RIFF chunks are.
  const auto chunk = [&](const char* id, const QByteArray& body) {
    QByteArray out = QByteArray(id, 4) + le32(std::uint32_t(body.size())) + body;
    if (body.size() % 2) out += '\0';
    return out;
  };
  // The RIFF size counts "WAVE" and the chunks after it.
  const auto riff = [&](const QByteArray& chunks) { return "RIFF" + le32(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks; };
  const QByteArray header = QByteArray::fromStdString(audio::CdWavHeader(std::uint32_t(samples.size())));
  // The 16-byte format body sits at byte 20 of the canonical header, after the RIFF header and the
  // format chunk's own header.
  const QByteArray format = header.mid(20, 16);
  QByteArray extensible = format;
  // Format tag FFFEh, little-endian, marks the extensible format; the 24 zero bytes below make its
  // body 40 bytes.
  extensible[0] = '\xFE';
  extensible[1] = '\xFF';
  Seed("fuzz_wav_file", "converter", header + samples);
  Seed("fuzz_wav_file", "format-18", riff(chunk("fmt ", format + QByteArray(2, '\0')) + chunk("data", samples)));
  Seed("fuzz_wav_file", "extensible", riff(chunk("fmt ", extensible + QByteArray(24, '\0')) + chunk("data", samples)));
  Seed("fuzz_wav_file", "list-fact", riff(chunk("LIST", "INFOjunk") + chunk("fmt ", format) +
                                          chunk("fact", le32(300)) + chunk("data", samples) + chunk("LIST", "INFO")));
  // The RIFF size covers only the format chunk, and the data chunk follows with its length left at
  // FFFFFFFFh.
  Seed("fuzz_wav_file", "streamed", riff(chunk("fmt ", format)) + "data" + le32(0xFFFFFFFF) + samples);
}

// Playlists as players write them: the first byte picks .m3u, .m3u8, .pls or .asx.
void PlaylistSeeds() {
  // First byte 0 to 3 picks .m3u, .m3u8, .pls or .asx.
  Seed("fuzz_playlist", "m3u", QByteArray(1, 0) + "#EXTM3U\n#EXTINF:12,One\none.wav\n/music/two.flac\r\n");
  Seed("fuzz_playlist", "m3u8", QByteArray(1, 1) + "\xEF\xBB\xBF#EXTM3U\nfile:///music/a%20b.mp3\nsub/c.ogg\n");
  Seed("fuzz_playlist", "pls", QByteArray(1, 2) + "[playlist]\nFile1=one.wav\nTitle1=One\nfile2 = /x/two.mp3\nNumberOfEntries=2\n");
  Seed("fuzz_playlist", "asx", QByteArray(1, 3) + "<ASX version=\"3.0\">\n<Entry><REF href=\"a&amp;b.wma\"/></Entry>\n"
                                                  "<Entry><REF href='c.wma'/></Entry>\n</ASX>\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  Out = argv[1];
  // One scratch folder serves the table, instance and recorder-folder seeds and is removed when
  // main returns.
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  LanguageSeeds();
  TableSeeds(scratch.path());
  InstanceSeeds(scratch.path());
  DriveSeeds();
  RecorderFolderSeeds(scratch.path().toStdString());
  WavSeeds();
  PlaylistSeeds();
  return 0;
}
