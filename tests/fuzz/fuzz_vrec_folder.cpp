// The virtual recorder's own folder files: the input is a recorder.state text, a zero byte, then the
// bytes of the sector file sectors-1.bin. Whatever loads must answer the usual questions, save, and
// load again as it was saved; a fault rule that loads must read back from its own text.

#include <unistd.h>

#include <fstream>
#include <string>

#include "FuzzFolder.h"
#include "vrec/Faults.h"
#include "vrec/VirtualRecorder.h"

using namespace velmarond;

namespace {

void WriteFile(const std::string& path, const char* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes, std::streamsize(size));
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
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string& folder = fuzz::ScratchFolder();
  for (const char* stale : {"/recorder.state", "/sectors-1.bin", "/sectors-2.bin"}) ::unlink((folder + stale).c_str());
  WriteFile(folder + "/recorder.state", input.data(), split);
  if (split < input.size()) WriteFile(folder + "/sectors-1.bin", input.data() + split + 1, input.size() - split - 1);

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
