#pragma once
// The data disc engine as one component: it owns the engine state (file table, layout, cache), runs
// the producer and writer threads of a write, and reports the end of an operation through the owner's
// event dispatch. The operations that need a drive come with the drive record.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/EngineDevice.h"
#include "device/EventDispatch.h"
#include "device/Result.h"
#include "image/CacheQueue.h"
#include "image/CacheThread.h"
#include "image/DiscVerifier.h"
#include "image/ElTorito.h"
#include "image/ImageFileThread.h"
#include "image/EngineState.h"
#include "image/ImageWriter.h"
#include "image/SessionImport.h"
#include "image/UdfExtension.h"
#include "image/WriteProgress.h"

namespace velmarond::image {

inline constexpr std::uint32_t MinCacheSizeMiB = 2;
inline constexpr std::uint32_t MaxCacheSizeMiB = MaxCacheBlocks * CacheBlockBytes / (1u << 20);  // 625

class VOVIRavadeZer {
 public:
  using TWriteDoneEvent = std::function<void(VOVIRavadeZer& sender, std::uint8_t deviceId, bool writeFailed)>;
  using TEraseDoneEvent = std::function<void(VOVIRavadeZer& sender, std::uint8_t deviceId, bool eraseFailed)>;

  // The drive record lists the platform's drives once InitDevices is called.
  VOVIRavadeZer(EventDispatch& dispatch, IImageWriterFactory& writers, device::ScsiPlatform& platform);
  ~VOVIRavadeZer();
  VOVIRavadeZer(const VOVIRavadeZer&) = delete;
  VOVIRavadeZer& operator=(const VOVIRavadeZer&) = delete;

  // Published properties.
  bool BurnProof = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  bool ReplaceFile() const { return State.Table.ReplaceFile; }
  void SetReplaceFile(bool value) { State.Table.ReplaceFile = value; }
  bool JolietFileSystem() const { return State.Options.Joliet; }
  void SetJolietFileSystem(bool value) { State.Options.Joliet = value; }
  bool ISO9660v1999FS() const { return State.Options.Iso1999; }
  void SetISO9660v1999FS(bool value) { State.Options.Iso1999 = value; }
  // Rock Ridge on the ISO 9660 tree (on by default), and whose ownership and modes it records.
  bool RockRidge() const { return State.Options.RockRidge; }
  void SetRockRidge(bool value) { State.Options.RockRidge = value; }
  TOwnership Ownership() const { return State.Options.Ownership; }
  void SetOwnership(TOwnership value) { State.Options.Ownership = value; }
  bool UDFBridge() const { return State.Options.UdfBridge; }
  void SetUDFBridge(bool value) { State.Options.UdfBridge = value; }
  const std::string& VolumeID() const { return State.Options.VolumeId; }
  void SetVolumeID(const std::string& utf8);
  // The boot image file of a bootable image; empty for none. Cleared by ClearAll.
  const std::string& BootImage() const { return Boot.BootImage().Get(); }
  void SetBootImage(const std::string& path) { Boot.BootImage().Set(path); }
  // Shows the boot catalog in the root under this name (empty for none).
  void SetBootCatalogName(std::u16string name) { Boot.SetCatalogName(std::move(name)); }
  std::uint32_t CacheSize() const { return CacheBytes >> 20; }
  // Megabytes; below 2 gives 2, above 625 (the queue's 10000 blocks) is refused.
  Result<void> SetCacheSize(std::uint32_t megabytes);
  static std::string Version();

  // Drives: the component forwards to its drive record.
  bool InitDevices(bool preferAspi, const std::string& aspiPath, const std::string& logPath) {
    return Device.Initialize(preferAspi, aspiPath, logPath);
  }
  int DeviceCount() const { return Device.DeviceCount(); }
  std::string DeviceLine(int index) const { return Device.DeviceLine(index); }
  bool SelectDevice(int index) { return Device.SelectDevice(index); }
  bool SelectDeviceByLetter(char letter) { return Device.SelectDeviceByLetter(letter); }
  device::EngineDevice& Drive() { return Device; }

  // ---- Drive and disc operations and queries (forwarded to the drive record) ----
  bool IsWriter();
  bool DeviceFeature(int code) { return Device.DeviceFeature(code); }
  std::uint32_t DriveMaxWriteSpeed() const { return Device.MaxWriteSpeedDefault; }
  std::uint32_t DriveMaxReadSpeed() const { return Device.MaxReadSpeedDefault; }
  std::uint32_t DriveCurrentReadSpeed() const { return Device.CurrentReadSpeed; }
  std::uint32_t DriveCurrentWriteSpeed() const { return Device.CurrentWriteSpeed; }
  std::uint32_t DrivePageMaxWriteSpeed() const { return Device.MaxWriteSpeed; }
  std::uint32_t DriveBufferSize() const { return Device.BufferLength; }
  std::uint32_t DriveBufferUsed() const;
  // Stores the speeds for the next write or erase and sends them at once (0: the drive's maximum).
  bool SetDriveSpeeds(std::uint16_t readKbs, std::uint16_t writeKbs);
  std::uint8_t MediaType() { return Device.MediaType(); }
  bool IsDiscErasable() { return Device.IsDiscErasable(); }
  bool IsDiscWritable() { return Device.IsDiscWritable(); }
  int SessionCount() { return Device.SessionCount(); }
  std::uint32_t FreeSectors() { return Device.FreeSectors(); }
  std::uint32_t CapacitySectors() { return Device.Capacity(); }
  bool TestUnitReady() { return Device.TestUnitReady(); }
  bool LoadDisc(bool immediate) { return Device.LoadEject(false, immediate); }
  bool EjectDisc(bool immediate) { return Device.AllowMediumRemoval(), Device.LoadEject(true, immediate); }
  bool FlushDriveCache() { return Device.SynchronizeCache(false); }
  // How long the writer and the eraser wait for a busy drive; tests shorten the polls.
  TDriveWaits DriveWaits;
  // ---- end of drive and disc operations ----

  // Events.
  TAddFileEvent OnAddFile;
  TWriteDoneEvent OnWriteDone;
  TEraseDoneEvent OnEraseDone;

  // Compilation.
  void ClearAll();
  Result<TDirEntry*> CreateDir(std::u16string_view parentPath, std::u16string_view name);
  Result<TFileEntry*> InsertFile(std::u16string_view parentPath, const std::string& sourcePath,
                                 std::u16string_view shortName, std::u16string_view name);
  TDirEntry* FindDir(std::u16string_view path) { return State.Table.FindDir(path); }
  TFileTable& Table() { return State.Table; }
  std::size_t FileCount() const { return State.Table.FileCount(); }
  std::size_t DirCount() const { return State.Table.DirCount(); }
  std::string FileSourcePath(std::size_t index) const { return State.Table.FileSourcePath(index); }
  std::u16string FileLongName(std::size_t index) const { return State.Table.FileLongName(index); }
  // Registers the boot record or the UDF bridge; they take part when enabled.
  void AddExtension(IImageExtension& extension) { State.Extensions.push_back(&extension); }

  Result<std::uint32_t> PrepareImage();

  // Operations: true when the write started; the end arrives through OnWriteDone.
  bool SaveImageFile(const std::string& path);
  // ---- Disc writes and erase: one operation per drive; a second one is refused while one runs ----
  bool BurnCompilation();
  bool BurnImageFile(const std::string& path);
  bool EraseDisc(bool quick);
  // ---- end of disc writes and erase ----
  void Abort();
  bool Busy() const { return Running; }

  // ---- Verification and session import (VOVIRavadeZerDisc.cpp) ----
  // Sender, device id, file id (-1 for the end), failed.
  using TVerifyDoneEvent = std::function<void(VOVIRavadeZer& sender, std::uint8_t deviceId, int fileId, bool failed)>;
  TVerifyDoneEvent OnVerifyDone;
  // The writer library's verification thread; VerifyDisc refuses to start without it.
  void SetVerifierFactory(IDiscVerifierFactory& factory) { Verifiers = &factory; }
  // Compares every written file of the compilation with its source, after a burn. The two arguments
  // are kept for the callers that pass them and not used.
  bool VerifyDisc(std::uint8_t a, std::uint8_t b);
  // Compares the given files with the disc (a disc burnt earlier, or by another program).
  bool VerifyFiles(std::vector<TVerifyItem> items);
  std::uint32_t VerifiedSectors() const { return Verified; }
  // The outcome of each compared item, in the order they were given, once OnVerifyDone reported the end.
  const std::vector<TVerifyOutcome>& VerifyOutcomes() const { return Outcomes; }
  // Reads session `session` (0: the last) and enters its tree below the folder at `targetPath` (the root
  // when the path names none). Refused when the session cannot be found or read; damaged parts are left
  // out with a message.
  Result<TSessionImport> ImportSession(std::uint32_t session, std::u16string_view targetPath);
  // ---- end of verification and session import ----

  // Progress and results.
  TEngineStatus EngineStatus() const { return State.Status; }
  std::uint32_t ImageSectors() const { return ImageSize; }
  std::uint32_t SectorsWritten() const { return Progress.SectorsWritten; }
  std::uint64_t CacheFillBytes() const { return Queue ? Queue->CommittedBytes() : 0; }
  std::uint32_t SectorsRead() const { return Progress.SectorsRead; }
  std::uint32_t ReadingFileIndex() const { return Progress.ReadingFileIndex; }
  std::uint32_t WritingFileIndex() const { return Progress.WritingFileIndex; }
  int LastError();
  std::string LastErrorText();
  // kB/s of the recent WRITE and READ commands, one call late (each keeps its own store).
  std::uint32_t TransferRateKBs() { return NextRate(RateStore1); }
  std::uint32_t TransferRateKBs2() { return NextRate(RateStore2); }

 private:
  void JoinWorkers();
  void ReportWriteDone(bool failed);
  // ---- disc write start sequence ----
  enum class TBurnSource : std::uint8_t { Compilation, ImageFile };
  bool RefuseWhileRunning();
  bool HoldDrive();
  void PrepareMedium(std::uint8_t mediaType);
  std::uint32_t FileSystemSizeOnDisc();
  bool StartDiscWrite(TBurnSource source, std::uint8_t mediaType, int imageFd, const std::string& imagePath,
                      std::uint64_t imageBytes);
  std::uint32_t NextRate(std::atomic<std::uint32_t>& store);
  // ---- end of disc write start sequence ----

  EventDispatch& Dispatch;
  IImageWriterFactory& Writers;
  TEngineState State;
  device::EngineDevice Device;
  TBootExtension Boot;  // registered first: its structures come before the UDF ones on the disc
  TUdfExtension Udf;
  std::uint64_t CacheBytes = 32ull << 20;
  std::uint32_t ImageSize = 0;
  TWriteProgress Progress;
  TEngineErrors Errors;
  std::unique_ptr<TCacheQueue> Queue;
  std::unique_ptr<TCacheThread> Producer;
  std::unique_ptr<TImageFileThread> ImageProducer;
  std::uint16_t ReadSpeed = 0, WriteSpeed = 0;
  std::atomic<bool> EraseAbort{false};
  std::atomic<std::uint32_t> RateStore1{0}, RateStore2{0};
  std::unique_ptr<IImageWriter> Writer;
  std::atomic<bool> Running{false};
  // Posted events check it, so that an event drained after the component is gone does nothing.
  std::shared_ptr<VOVIRavadeZer*> Alive;

  // ---- Verification ----
  // Whose numbers the items' file ids are: the file table's (a progress display can name the file
  // being verified) or the caller's own.
  enum class TFileIds { Table, Caller };
  bool StartVerify(std::vector<TVerifyItem> items, TFileIds numbering);
  void ReportVerifyDone(int fileId, bool failed);
  IDiscVerifierFactory* Verifiers = nullptr;
  std::unique_ptr<IDiscVerifier> Verifier;
  std::atomic<std::uint32_t> Verified{0};
  std::atomic<bool> VerifyAbort{false};
  std::vector<TVerifyOutcome> Outcomes;
  // ---- end of verification ----
};

}  // namespace velmarond::image
