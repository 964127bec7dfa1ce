#pragma once
// The nice value of one of this process's threads, found by the name it gave itself (as top -H shows
// it), for the tests of the engines' worker priorities.

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace velmarond::testing {

// Looks for up to 5 s: a thread names itself only once it runs.
inline std::optional<int> NiceOfThreadNamed(const std::string& name) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      if (!std::getline(comm, line) || line != name) continue;
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string())));
      if (errno == 0) return nice;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace velmarond::testing
