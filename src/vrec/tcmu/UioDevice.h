#pragma once
// The UIO device target_core_user makes for each user backstore: found by its name in sysfs, opened,
// its command ring mapped. Commands arrive as UIO events; answering them is a 4-byte write.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/Result.h"

namespace velmarond::vrec::tcmu {

// The subtype our backstores carry in their dev_config ("velmarond/FOLDER"), so that we never serve a
// device meant for another handler.
inline constexpr std::string_view Subtype = "velmarond";

// Finds the UIO device (its name under classDir, "uio0") whose name is
// "tcm-user/HBA/DEVICE/velmarond/PATH" with PATH equal to path. classDir is /sys/class/uio outside tests.
Result<std::string> FindTcmuDevice(const std::string& classDir, std::string_view path);

class UioDevice {
 public:
  // Opens /dev/NAME and maps its whole region (the size sysfs gives for map0). Only one process may
  // hold a TCMU device open at a time.
  static Result<UioDevice> Open(const std::string& classDir, const std::string& name);
  UioDevice(UioDevice&& other) noexcept;
  UioDevice& operator=(UioDevice&&) = delete;
  ~UioDevice();

  int Fd() const { return Handle; }
  std::span<std::uint8_t> Region() const { return {Mapping, Size}; }
  // Takes the events counted since the last call (so poll() waits for new ones).
  Result<void> TakeEvents();
  // Tells the kernel that answered entries are waiting to be collected.
  Result<void> Notify();

 private:
  UioDevice(int fd, std::uint8_t* mapping, std::size_t size) : Handle(fd), Mapping(mapping), Size(size) {}
  int Handle = -1;
  std::uint8_t* Mapping = nullptr;
  std::size_t Size = 0;
};

}  // namespace velmarond::vrec::tcmu
