#pragma once
// Adds files and folders of the local file system to the file table, as a user adds them: folders
// recursively, symbolic links followed (a link back into its own ancestry is a cycle and skipped) or
// kept as links, only regular files and directories taken otherwise, every other kind skipped with a
// log line. Sources that cannot be read are found here, before anything is written.

#include <functional>
#include <string>
#include <vector>

#include "device/Result.h"
#include "image/FileTable.h"

namespace velmarond::image {

enum class TLinkHandling { Follow, Keep };
enum class TUnreadableHandling { Refuse, Skip };

struct TScanOptions {
  TLinkHandling Links = TLinkHandling::Follow;
  TUnreadableHandling Unreadable = TUnreadableHandling::Refuse;
};

struct TScanTotals {
  std::size_t Files = 0;        // entries the table did not hold yet
  std::size_t Directories = 0;
  std::uint64_t Bytes = 0;
  std::size_t Skipped = 0;
  std::vector<std::string> Unreadable;  // with TUnreadableHandling::Refuse: every source that cannot be read
};

using TScanLog = std::function<void(const std::string& line)>;

// Adds `sourcePath` (a file or a folder) under `parent`, named after its last path component.
// Fails on the first entry the table refuses (a duplicate name from another source, a full table),
// naming it. Unreadable sources never fail the scan: they are listed in `totals` (Refuse) or skipped
// with a log line (Skip), so that the caller can name them all at once.
Result<void> AddSource(TFileTable& table, TDirEntry& parent, const std::string& sourcePath, TScanTotals& totals,
                       const TScanLog& log, const TScanOptions& options = {});

// The text that refuses a compilation with unreadable sources, naming each.
std::string UnreadableSourcesText(const std::vector<std::string>& paths);

}  // namespace velmarond::image
