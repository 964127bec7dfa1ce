// The virtual recorder's own folder files: the input is a recorder.state text and the sectors of its
// medium files (the layout is in FuzzFolder.h). Whatever loads must answer the usual questions, save,
// and load again as it was saved; a fault rule that loads must read back from its own text.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "vrec/Faults.h"
#include "vrec/VirtualRecorder.h"

using namespace velmarond;

namespace {

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Bytes at a place of a sparse file, the rest of it left as a hole.
void WriteAt(const std::string& path, std::string_view bytes, std::int64_t offset) {
  if (bytes.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  ::close(fd);
  if (!written) std::abort();
}

// Every file the previous input or its save left, so that each input starts from an empty folder.
void EmptyFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) std::abort();
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ::unlink((folder + "/" + entry->d_name).c_str());
  ::closedir(dir);
}

// The questions a device layer asks first, as CDB and reply length.
struct Question {
  std::uint8_t Cdb[12];
  std::size_t Length;
};
constexpr Question Questions[] = {
    {{0x12, 0, 0, 0, 96}, 96},                              // INQUIRY
    {{0x00}, 0},                                            // TEST UNIT READY
    {{0x46, 0x00, 0, 0, 0, 0, 0, 0x10, 0}, 4096},           // GET CONFIGURATION
    {{0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF}, 255},            // MODE SENSE capabilities
    {{0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0xFF}, 255},            // MODE SENSE write parameters
    {{0x51, 0, 0, 0, 0, 0, 0, 0, 64}, 64},                  // READ DISC INFORMATION
    {{0x52, 1, 0, 0, 0, 0xFF, 0, 0, 40}, 40},               // READ TRACK INFORMATION, invisible track
    {{0x52, 1, 0, 0, 0, 1, 0, 0, 40}, 40},                  // READ TRACK INFORMATION, track 1
    {{0x43, 0x02, 0, 0, 0, 0, 0, 0x10, 0}, 4096},           // READ TOC formats 0, 1, 2, 4
    {{0x43, 0x00, 1, 0, 0, 0, 0, 0x10, 0}, 4096},
    {{0x43, 0x00, 2, 0, 0, 0, 0, 0x10, 0}, 4096},
    {{0x43, 0x00, 4, 0, 0, 0, 0, 0x10, 0}, 4096},
    {{0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC}, 252},               // READ FORMAT CAPACITIES
    {{0x25}, 8},                                            // READ CAPACITY
    {{0x5C, 0, 0, 0, 0, 0, 0, 0, 12}, 12},                  // READ BUFFER CAPACITY
    {{0x28, 0, 0, 0, 0, 0, 0, 0, 2}, 4096},                 // READ (10) of the first two blocks
    {{0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8}, 2352},           // READ CD of the first block
};

void AskQuestions(vrec::VirtualRecorder& recorder) {
  std::vector<std::uint8_t> reply;
  for (const Question& question : Questions) {
    reply.assign(question.Length, 0);
    recorder.Execute(question.Cdb, question.Length ? device::DataDirection::In : device::DataDirection::None, reply);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::FolderInput input = fuzz::SplitFolderInput({reinterpret_cast<const char*>(data), size});
  const std::string& folder = fuzz::ScratchFolder();
  EmptyFolder(folder);
  WriteFile(folder + "/recorder.state", input.State);
  if (input.State.starts_with("velmarond-virtual-recorder 1\n")) WriteFile(folder + "/sectors-1.bin", input.AfterState);
  const std::string files = folder + "/" + fuzz::FolderMediumFiles;
  const std::int64_t slot = input.Lba - fuzz::MediumFirstLba;
  WriteAt(files + ".head", input.Head, slot * fuzz::MediumHeadBytes);
  WriteAt(files + ".tail", input.Tail, slot * fuzz::MediumTailBytes);

  vrec::ManualClock clock;
  auto recorder = vrec::VirtualRecorder::Load(folder, &clock);
  if (!recorder) return 0;
  for (const vrec::FaultRule& rule : (*recorder)->State().Faults)
    if (!vrec::ParseFaultRule(vrec::FormatFaultRule(rule))) __builtin_trap();  // a rule that does not read back
  AskQuestions(**recorder);
  if (!(*recorder)->Save()) return 0;
  if (!vrec::VirtualRecorder::Load(folder, &clock)) __builtin_trap();  // what was saved must load again
  return 0;
}
