// VerifyDisc against a virtual recorder holding the image the engine built: the per-file and final
// reports, a sector the drive cannot read, a source gone since the burn, and an abort.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <thread>
#include <map>
#include <optional>

#include "TestTree.h"
#include "ThreadNice.h"
#include "device/EventDispatch.h"
#include "device/ThreadPriority.h"
#include "image/IsoTreeReader.h"
#include "image/VOVIRavadeZer.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"
#include "vrec/VirtualRecorder.h"
#include "writer/VerifyDiscThread.h"
#include "writer/WriteThread.h"

namespace velmarond::image {
namespace {

using testing::TTempDir;
namespace fs = std::filesystem;

struct Report {
  std::map<int, bool> Files;  // file id -> failed
  std::vector<int> Order;
  std::optional<bool> Final;
};

const std::vector<std::pair<std::string, std::size_t>> Files = {
    {"empty", 0}, {"one", 1}, {"piece", 65537}, {"large", 3 << 20}, {"last", 5000}};

std::u16string Wide(const std::string& name) { return {name.begin(), name.end()}; }

// A compilation burnt onto a recorder: its image saved by the engine, then put into the recorder as a
// pressed disc, so the engine reads back exactly what a burn would have written.
class Rig {
 public:
  explicit Rig(const std::string& unreadableFile = {},
               const std::vector<std::pair<std::string, std::size_t>>& files = Files) {
    Engine.SetVerifierFactory(Verifiers);
    char seed = 'a';
    for (const auto& [name, size] : files) {
      const fs::path source = Dir.File("src/" + name, size, seed++);
      Ok = Ok && Engine.InsertFile(u"\\", source.string(), u"", Wide(name));
    }
    Ok = Ok && Engine.PrepareImage();
    std::atomic<int> saved{-1};  // the events run on the engine's threads
    Engine.OnWriteDone = [&](VOVIRavadeZer&, std::uint8_t, bool f) { saved = f ? 1 : 0; };
    const std::string iso = (Dir.Path() / "disc.iso").string();
    Ok = Ok && Engine.SaveImageFile(iso);
    while (Ok && saved < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Ok = Ok && saved == 0 && vrec::CreateRecorder(Recorder, {});
    vrec::InsertOptions options;
    options.ImageFile = iso;
    Ok = Ok && vrec::InsertMedium(Recorder, vrec::MediumKind::DvdRom, options);
    if (Ok && !unreadableFile.empty()) {
      // One sector inside the file, found where an independent look at the image puts it.
      std::ifstream in(iso, std::ios::binary);
      const std::string image{std::istreambuf_iterator<char>(in), {}};
      auto tree = ReadDiscTree(
          [&](std::uint32_t lba, std::span<std::uint8_t, 2048> sector) {
            if ((lba + 1) * 2048ull > image.size()) return false;
            std::copy_n(image.data() + lba * 2048ull, 2048, sector.begin());
            return true;
          },
          0);
      Ok = Ok && tree;
      for (const TDiscNode& node : tree->Root.Children) {
        if (node.Name != Wide(unreadableFile)) continue;
        vrec::FaultRule rule;
        rule.Opcode = 0x28;
        rule.FirstLba = rule.LastLba = node.Extent + node.Size / 2048 / 2;
        rule.Sense = {0x3, 0x11, 0x00};  // unrecovered read error
        rule.Repeat = 0;
        auto recorder = vrec::VirtualRecorder::Load(Recorder);
        Ok = Ok && recorder;
        (*recorder)->State().Faults.push_back(rule);
        Ok = Ok && (*recorder)->Save();
      }
    }
    Ok = Ok && Engine.InitDevices(false, {}, {}) && Engine.SelectDeviceByLetter('V');
  }

  int IdOf(const std::string& name) {
    for (std::size_t i = 0; i < Engine.FileCount(); ++i)
      if (Engine.FileLongName(i) == Wide(name)) return static_cast<int>(i);
    return -1;
  }
  fs::path Source(const std::string& name) const { return Dir.Path() / "src" / name; }

  // The events run on the verification's thread (the dispatch runs them at once), so an abort from a
  // file's event takes effect before the next file.
  Report Verify(std::function<void(int fileId)> onFile = {}) {
    Report report;
    std::mutex guard;
    std::condition_variable ended;
    Engine.OnVerifyDone = [&](VOVIRavadeZer&, std::uint8_t, int fileId, bool failed) {
      if (onFile && fileId != -1) onFile(fileId);
      std::lock_guard lock(guard);
      if (fileId == -1) {
        report.Final = failed;
        ended.notify_all();
        return;
      }
      report.Files[fileId] = failed;
      report.Order.push_back(fileId);
    };
    EXPECT_TRUE(Engine.VerifyDisc(1, 1)) << Engine.LastErrorText();
    std::unique_lock lock(guard);
    ended.wait_for(lock, std::chrono::seconds(60), [&] { return report.Final.has_value(); });
    lock.unlock();
    return report;
  }

  TTempDir Dir;
  std::string Recorder = (Dir.Path() / "recorder").string();
  SynchronousDispatch Dispatch;
  writer::TFileWriterFactory Writers;
  writer::TVerifierFactory Verifiers;
  vrec::VirtualPlatform Platform{{Recorder}};
  VOVIRavadeZer Engine{Dispatch, Writers, Platform};
  bool Ok = true;
};

TEST(VerifyDisc, AGoodDiscReportsEveryFileEqualInTableOrder) {
  Rig rig;
  ASSERT_TRUE(rig.Ok);
  const Report report = rig.Verify();
  ASSERT_TRUE(report.Final.has_value()) << "no final report";
  EXPECT_FALSE(*report.Final);
  EXPECT_EQ(report.Order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const auto& [id, failed] : report.Files) EXPECT_FALSE(failed) << "file " << id;
  // Sectors compared: none for the empty file, then 1, 33 (65537 bytes), 1536 and 3.
  EXPECT_EQ(rig.Engine.VerifiedSectors(), 1u + 33 + 1536 + 3);
  EXPECT_EQ(rig.Engine.EngineStatus(), TEngineStatus::Idle);
  EXPECT_EQ(rig.Engine.Table().FilesInOrder()[0]->SourceDigest, "-");
  EXPECT_EQ(rig.Engine.Table().FilesInOrder()[1]->SourceDigest, "92EB5FFEE6AE2FEC3AD71C777531578F");  // "b"
}

TEST(VerifyDisc, AFaultNamesExactlyTheFileConcernedAndTheRestGoOn) {
  const struct {
    const char* Case;
    std::string Broken;
    bool ReadError;  // a sector the drive cannot read; otherwise the source is deleted after the burn
  } cases[] = {{"unreadable sector in a large file", "large", true},
               {"unreadable sector in a small file", "piece", true},
               {"source deleted after the burn", "piece", false},
               {"empty source deleted after the burn", "empty", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Rig rig(c.ReadError ? c.Broken : std::string());
    ASSERT_TRUE(rig.Ok);
    if (!c.ReadError) fs::remove(rig.Source(c.Broken));
    const Report report = rig.Verify();
    ASSERT_TRUE(report.Final.has_value()) << "no final report";
    EXPECT_TRUE(*report.Final);
    ASSERT_EQ(report.Files.size(), Files.size()) << "every file is reported";
    for (const auto& [id, failed] : report.Files)
      EXPECT_EQ(failed, id == rig.IdOf(c.Broken)) << "file " << id;
    EXPECT_EQ(rig.Engine.EngineStatus(), TEngineStatus::Idle);
  }
}

// The progress window names the file being verified by ReadingFileIndex and FileLongName; the image
// producer leaves that index on the last file it read, so a verification has to move it on.
TEST(VerifyDisc, TheFileBeingComparedIsTheOneBeingRead) {
  Rig rig;
  ASSERT_TRUE(rig.Ok);
  std::map<int, std::uint32_t> reading;  // file id -> ReadingFileIndex when its result came
  const Report report = rig.Verify([&](int fileId) { reading[fileId] = rig.Engine.ReadingFileIndex(); });
  ASSERT_TRUE(report.Final.has_value()) << "no final report";
  ASSERT_EQ(reading.size(), Files.size());
  for (const auto& [id, index] : reading) {
    EXPECT_EQ(index, static_cast<std::uint32_t>(id)) << "file " << id;
    EXPECT_EQ(rig.Engine.FileLongName(index), Wide(Files[static_cast<std::size_t>(id)].first));
  }
}

// The sources' digests are kept in the file table: a second verification compares the disc's bytes with
// them and reads no source, so a source deleted in between does not matter then.
TEST(VerifyDisc, ASecondVerificationReadsOnlyTheDisc) {
  Rig rig;
  ASSERT_TRUE(rig.Ok);
  const Report first = rig.Verify();
  ASSERT_TRUE(first.Final.has_value());
  ASSERT_FALSE(*first.Final);
  for (const char* name : {"one", "piece", "large", "last"}) fs::remove(rig.Source(name));
  const Report second = rig.Verify();
  ASSERT_TRUE(second.Final.has_value());
  EXPECT_FALSE(*second.Final);
  EXPECT_EQ(second.Files.size(), Files.size());
  EXPECT_EQ(rig.Engine.VerifiedSectors(), 1u + 33 + 1536 + 3);
}

TEST(VerifyDisc, AbortStopsAfterTheCurrentFileAndStillReportsTheEnd) {
  Rig rig;
  ASSERT_TRUE(rig.Ok);
  const Report report = rig.Verify([&](int) { rig.Engine.Abort(); });
  ASSERT_TRUE(report.Final.has_value()) << "no final report";
  EXPECT_TRUE(*report.Final);
  EXPECT_EQ(report.Files.size(), 1u);
  EXPECT_EQ(rig.Engine.LastError(), ErrorAborted);
  EXPECT_EQ(rig.Engine.EngineStatus(), TEngineStatus::Idle);
  // The engine is free again: the next verification runs to its end.
  const Report again = rig.Verify();
  ASSERT_TRUE(again.Final.has_value());
  EXPECT_FALSE(*again.Final);
}

TEST(VerifyDisc, RefusedWhileAnotherOperationRuns) {
  Rig rig;
  ASSERT_TRUE(rig.Ok);
  std::atomic<bool> release{false};
  // The first file's event holds the verification until the second start has been tried.
  const Report report = rig.Verify([&](int fileId) {
    if (fileId != 0) return;
    EXPECT_FALSE(rig.Engine.VerifyDisc(1, 1));
    EXPECT_FALSE(rig.Engine.SaveImageFile((rig.Dir.Path() / "other.iso").string()));
    release = true;
  });
  EXPECT_TRUE(release);
  ASSERT_TRUE(report.Final.has_value());
  EXPECT_FALSE(*report.Final);
}

// Both threads of a verification run below the priority of the thread that started it, down to the
// weakest nice value and never past it; the verification itself runs the same.
TEST(VerifyDisc, ItsThreadsRunBelowThePriorityOfTheirStarter) {
  // From the nice value the tests run at, from one close to the weakest and from the weakest: raising a
  // nice value needs no privileges, lowering it would.
  const int own = device::CurrentThreadNice();
  for (const int starting : {own, std::max(own, 16), device::WeakestNice}) {
    SCOPED_TRACE("started at nice " + std::to_string(starting));
    // A thread of its own: a nice value once raised cannot be lowered again without privileges.
    std::thread starter([&] {
      ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), starting), 0);
      // More than the reader reads ahead follows the first file, so the reader is still there (waiting for
      // room) while the first file's event holds the comparing thread.
      Rig rig({}, {{"empty", 0}, {"large", 12 << 20}});
      ASSERT_TRUE(rig.Ok);
      const int expected = std::min(starting + device::BelowNormalNiceStep, device::WeakestNice);
      std::optional<int> compare, reader;
      // The events of this rig run on the comparing thread, while the reader is still alive.
      const Report report = rig.Verify([&](int fileId) {
        if (fileId != 0) return;
        compare = device::CurrentThreadNice();
        reader = velmarond::testing::NiceOfThreadNamed(writer::TVerifyDiscThread::ReaderThreadName);
      });
      EXPECT_EQ(compare, expected);
      EXPECT_EQ(reader, expected);
      EXPECT_EQ(device::CurrentThreadNice(), starting) << "the starting thread keeps its priority";
      ASSERT_TRUE(report.Final.has_value());
      EXPECT_FALSE(*report.Final);
    });
    starter.join();
  }
}

}  // namespace
}  // namespace velmarond::image
