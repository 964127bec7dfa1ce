#pragma once
// One scratch folder per fuzzing process, on a memory file system when there is one: the targets that
// read files save with fsync on every run.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmarond::fuzz {

inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base ? base : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/velmarond-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace velmarond::fuzz
