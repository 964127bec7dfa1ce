// The component's verification and session import: what it reads back from the disc.

#include "image/VOVIRavadeZer.h"

namespace velmarond::image {

void VOVIRavadeZer::ReportVerifyDone(int fileId, bool failed) {
  Dispatch.Post([alive = std::weak_ptr<VOVIRavadeZer*>(Alive), fileId, failed] {
    auto self = alive.lock();
    if (!self || *self == nullptr) return;
    VOVIRavadeZer& engine = **self;
    if (engine.OnVerifyDone) engine.OnVerifyDone(engine, 0, fileId, failed);
  });
}

bool VOVIRavadeZer::VerifyDisc(std::uint8_t, std::uint8_t) {
  std::vector<TVerifyItem> items;
  const auto& files = State.Table.FilesInOrder();
  for (std::size_t i = 0; i < files.size(); ++i) {
    TFileEntry& entry = *files[i];
    // Folders have no data, and imported files were not written by this burn.
    if (entry.IsDirectory() || entry.Imported || entry.SourcePath.empty()) continue;
    TVerifyItem item;
    item.FileId = static_cast<std::int32_t>(i);
    item.SourcePath = entry.SourcePath;
    item.Lba = entry.Extent + State.Layout.FileDataStart + State.SessionStart;
    item.Size = entry.Size;
    item.SourceDigest = &entry.SourceDigest;
    items.push_back(std::move(item));
  }
  return StartVerify(std::move(items), TFileIds::Table);
}

bool VOVIRavadeZer::VerifyFiles(std::vector<TVerifyItem> items) {
  for (TVerifyItem& item : items) item.SourceDigest = nullptr;  // the caller's files are not the table's
  return StartVerify(std::move(items), TFileIds::Caller);
}

bool VOVIRavadeZer::StartVerify(std::vector<TVerifyItem> items, TFileIds numbering) {
  if (Running) {
    Errors.Set(ErrorCreatingFile, "another operation is running on this drive");
    return false;
  }
  if (Verifiers == nullptr) {
    Errors.Set(ErrorNotPrepared, "this engine was built without verification");
    return false;
  }
  JoinWorkers();
  Errors.TakeCode();
  Running = true;
  VerifyAbort = false;
  State.Status = TEngineStatus::Verifying;
  Outcomes.assign(items.size(), TVerifyOutcome::NotCompared);
  // The drive stays open for the whole comparison instead of being opened for every read.
  Device.SetCloseAfterEachCommand(false);

  TVerifyJob job;
  job.Drive = &Device;
  std::vector<std::int32_t> ids;
  for (const TVerifyItem& item : items) ids.push_back(item.FileId);
  job.Items = std::move(items);
  job.VerifiedSectors = &Verified;
  job.AbortRequested = &VerifyAbort;
  job.Status = &State.Status;
  job.CurrentFileId = numbering == TFileIds::Table ? &Progress.ReadingFileIndex : nullptr;
  job.FileDone = [this, ids](std::size_t item, TVerifyOutcome outcome) {
    Outcomes[item] = outcome;
    ReportVerifyDone(ids[item], outcome != TVerifyOutcome::Equal);
  };
  job.Finished = [this](bool anyFailed, bool aborted) {
    if (aborted) Errors.Set(ErrorAborted, AbortedText());
    Device.SetCloseAfterEachCommand(true);
    Device.ReleaseHandle();  // the drive is free for other programs once the comparison is over
    Running = false;
    ReportVerifyDone(-1, anyFailed || aborted);
  };
  Verifier = Verifiers->StartVerifier(std::move(job));
  return true;
}

Result<TSessionImport> VOVIRavadeZer::ImportSession(std::uint32_t session, std::u16string_view targetPath) {
  if (Running) return MakeError("another operation is running on this drive");
  State.Status = TEngineStatus::ImportingSession;
  struct StatusBack {
    std::atomic<TEngineStatus>& Status;
    ~StatusBack() { Status = TEngineStatus::Idle; }
  } back{State.Status};
  // One open of the drive for the whole tree, not one per sector read.
  struct KeepOpen {
    device::EngineDevice& Drive;
    explicit KeepOpen(device::EngineDevice& drive) : Drive(drive) { Drive.SetCloseAfterEachCommand(false); }
    ~KeepOpen() { Drive.SetCloseAfterEachCommand(true); }
  } keepOpen{Device};

  auto chosen = ChooseSession(Device, session);
  if (!chosen) return chosen.GetError();
  auto tree = ReadDiscTree(DriveSectors(Device), chosen->Start, chosen->End);
  if (!tree) return MakeError("session " + std::to_string(chosen->Session) + ": " + tree.GetError().Text);
  TDirEntry* target = State.Table.FindDir(targetPath);
  TSessionImport report;
  report.Session = chosen->Session;
  ImportTree(State.Table, target != nullptr ? *target : State.Table.Root(), *tree, report);
  return report;
}

}  // namespace velmarond::image
