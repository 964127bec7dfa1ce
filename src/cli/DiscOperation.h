#pragma once
// What burn, burn-image and erase share: one data engine per drive on one platform, the wait for the
// engines' events with a progress bar per drive, Ctrl-C as an abort, and one result line per drive.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/EventDispatch.h"
#include "device/ScsiPlatform.h"
#include "image/VOVIRavadeZer.h"
#include "writer/VerifyDiscThread.h"
#include "writer/WriteThread.h"

namespace velmarond::cli {

enum class DiscOperationKind : std::uint8_t { Write, Erase, Verify };

struct DriveEngine {
  char Letter = 0;
  std::unique_ptr<image::VOVIRavadeZer> Engine;
  std::optional<bool> Failed;  // set by the done event
  std::string Error;           // LastErrorText of a failed operation
  bool Started = false;
  std::uint8_t MediaType = 0;  // read before the operation starts: no command may cross the worker's
  std::uint64_t VerifyBytes = 0;         // what a verification compares, for its progress
  std::vector<std::string> Differing;    // files a verification found different
  std::vector<std::string> VerifyNames;  // names of the compared items by id, when they are not the table's files
};

class DiscOperation {
 public:
  explicit DiscOperation(std::string logPath);
  ~DiscOperation();

  // Makes an engine on the drive of this letter; an error text when the drive cannot be used.
  std::optional<std::string> AddDrive(char letter);
  std::vector<DriveEngine>& Drives() { return Engines; }

  // Starts the operation on every engine (`start` returns an empty text once it runs, else why not),
  // waits for their done events while drawing progress, and prints one result line per drive.
  // Returns the exit code.
  using Starter = std::function<std::string(image::VOVIRavadeZer&)>;
  int Run(DiscOperationKind kind, const Starter& start, const std::string& doneText);
  // The text of an engine's refused start.
  static std::string Refusal(image::VOVIRavadeZer& engine);

 private:
  std::string LogPath;
  QueueDispatch Dispatch;
  writer::TFileWriterFactory Writers;
  writer::TVerifierFactory Verifiers;
  std::unique_ptr<device::ScsiPlatform> Platform;
  std::vector<DriveEngine> Engines;
};

// "Hardware Error 12293" gains the words of its sense ("... (cannot write medium - incompatible format)").
std::string ExplainEngineError(const std::string& text);
// The size of one × of the medium in kB/s (CD 176, DVD 1385, BD and HD DVD 4495).
double OneTimesKbs(std::uint8_t mediaType);

}  // namespace velmarond::cli
