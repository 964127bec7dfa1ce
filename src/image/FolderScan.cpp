/*
 * Walks local files and folders into the file table. AddSource stats the source, takes its disc
 * name from the last path component and hands it to a TScanner, whose Add sends each entry by kind
 * to AddFile, AddLink or AddFolder. AddFolder reads and sorts a folder's names, stats each child
 * relative to the open folder and recurses through Add, while Ancestry holds the device and inode
 * of every folder on the current path. TAccessCheck decides readability before an entry is added,
 * and Skip and Unreadable send refused entries to the log and skip count or to the totals'
 * unreadable list. A TScanner lives for one source and borrows the table, totals, log and options
 * from the caller.
 */
#include "image/FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "image/TextCodec.h"

namespace velmarond::image {
namespace {

// Closes the folder stream on every return path of AddFolder, the early error returns included.
struct TDirHandle {
  DIR* Dir = nullptr;
  ~TDirHandle() {
    if (Dir != nullptr) ::closedir(Dir);
  }
};

// Identifies a folder by device and inode, so a folder reached again through a followed link
// compares equal whatever path led to it.
struct TNode {
  dev_t Device;
  ino_t Inode;
};

// `name` with "~N" before its extension.
std::u16string NumberedName(std::u16string_view name, unsigned number) {
  const auto dot = name.rfind(u'.');
  // A dot at position 0 is not an extension: with 2, "photo.jpg" gives "photo~2.jpg", ".bashrc"
  // gives ".bashrc~2" and "README" gives "README~2".
  const std::size_t at = (dot == std::u16string_view::npos || dot == 0) ? name.size() : dot;
  // The mark is ASCII, so widening each char to one UTF-16 unit keeps it exact.
  const std::string mark = "~" + std::to_string(number);
  return std::u16string(name.substr(0, at)) + std::u16string(mark.begin(), mark.end()) + std::u16string(name.substr(at));
}

// Whose permission bits decide for us. Reading the bits costs nothing per file; only where they refuse
// does the kernel get asked, since an access control list may still allow the read.
class TAccessCheck {
 public:
  TAccessCheck() : User(::geteuid()), Group(::getegid()) {
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      Groups.resize(static_cast<std::size_t>(count));
      // Shrinks to what the second call returned, or to nothing when it fails with -1.
      Groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, Groups.data()))));
    }
  }

  bool MayRead(const struct stat& info, int dirFd, const char* name) const {
    const bool folder = S_ISDIR(info.st_mode);
    // Effective root passes without looking at the bits.
    if (User == 0) return true;
    mode_t need = 0;
    // Only one class of bits applies: owner first, then the effective or a supplementary group,
    // else others; a folder also needs its search bit to be listed.
    if (info.st_uid == User) {
      need = S_IRUSR | (folder ? S_IXUSR : 0);
    } else if (info.st_gid == Group || std::find(Groups.begin(), Groups.end(), info.st_gid) != Groups.end()) {
      need = S_IRGRP | (folder ? S_IXGRP : 0);
    } else {
      need = S_IROTH | (folder ? S_IXOTH : 0);
    }
    if ((info.st_mode & need) == need) return true;
    // AT_EACCESS makes the kernel check against the effective ids, as the bits above did; name is
    // resolved relative to dirFd, or to the working directory with AT_FDCWD.
    return ::faccessat(dirFd, name, R_OK | (folder ? X_OK : 0), AT_EACCESS) == 0;
  }

 private:
  uid_t User;
  gid_t Group;
  std::vector<gid_t> Groups;
};

class TScanner {
 public:
  TScanner(TFileTable& table, TScanTotals& totals, const TScanLog& log, const TScanOptions& options)
      : Table(table), Totals(totals), Log(log), Options(options) {}

  // The top-level source is checked here because AddFolder checks only its children; its disc name
  // is weighed only against the parent's existing entries.
  Result<void> AddTop(TDirEntry& parent, const std::string& path, const std::string& name, const struct stat& info) {
    if (!Access.MayRead(info, AT_FDCWD, path.c_str())) {
      Unreadable(path, std::strerror(EACCES));
      return {};
    }
    return Add(parent, path, name, DiscName(parent, name, {}), info);
  }

 private:
  Result<void> Add(TDirEntry& parent, const std::string& path, const std::string& name, std::u16string discName,
                   const struct stat& info) {
    // With Follow every stat resolves links, so S_ISLNK arrives here only when links are kept.
    if (S_ISREG(info.st_mode)) return AddFile(parent, path, name, std::move(discName), info);
    if (S_ISDIR(info.st_mode)) return AddFolder(parent, path, name, std::move(discName), info);
    if (S_ISLNK(info.st_mode)) return AddLink(parent, path, name, std::move(discName), info);
    Skip(path, "not a regular file or folder");
    return {};
  }

  void Skip(const std::string& path, const std::string& why) {
    ++Totals.Skipped;
    if (Log) Log("skipped \"" + path + "\": " + why);
  }

  void Unreadable(const std::string& path, const std::string& why) {
    // With Refuse the entry is only listed, so the caller can name every unreadable source at
    // once; nothing counts as skipped.
    if (Options.Unreadable == TUnreadableHandling::Skip) {
      Skip(path, "cannot be read (" + why + ")");
    } else {
      Totals.Unreadable.push_back("\"" + path + "\" (" + why + ")");
    }
  }

  // The disc name of a source name. A name that is not UTF-8 is read as Latin-1, which may give the name
  // of another entry of the folder; it then takes a numbered form, and Rock Ridge keeps its own bytes.
  std::u16string DiscName(TDirEntry& parent, const std::string& name, const std::unordered_set<std::u16string>& taken) {
    std::u16string decoded = Utf8ToUtf16(name);
    // A valid UTF-8 name is used as decoded; any clash is left to the table.
    if (IsValidUtf8(name)) return decoded;
    std::u16string candidate = decoded;
    // Numbers count up from 1 until the name is free both in `taken` and among the parent's
    // entries: a folder holding "café" in UTF-8 and "caf" with a Latin-1 é byte keeps the first
    // and names the second "café~1".
    for (unsigned number = 1; taken.contains(candidate) || parent.ByName.contains(candidate); ++number)
      candidate = NumberedName(decoded, number);
    return candidate;
  }

  TFindData Find(const std::string& name, std::u16string discName, const struct stat& info) const {
    TFindData fd;
    fd.Attributes = S_ISDIR(info.st_mode) ? AttributeDirectory : AttributeNormal;
    fd.LastWriteUtc = info.st_mtime;
    // Only a regular file carries st_size; folders and links get 0.
    fd.Size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    fd.Name = std::move(discName);
    fd.Posix = PosixOf(info);
    // The source bytes are kept only for a name decoded as Latin-1, so Rock Ridge can write the
    // original.
    if (!IsValidUtf8(name)) fd.RawName = name;
    return fd;
  }

  // An entry the table held already (the same source given twice) is neither an error nor counted again.
  Result<bool> Insert(TDirEntry& parent, const std::string& path, TFindData fd, const std::string* sourcePath) {
    // AddEntry yields an entry either way; only a grown file count tells a new entry from one
    // already held.
    const std::size_t before = Table.FileCount();
    // Copied before fd moves into the table, so the target can still be compared.
    const std::string wanted = fd.LinkTarget;
    auto added = Table.AddEntry(parent, std::move(fd), 0, sourcePath);
    if (!added) return MakeError("cannot add \"" + path + "\": " + added.GetError().Text);
    if (Table.FileCount() > before) return true;
    const TFileEntry& existing = **added;
    // A repeat is the same source only for a file from the same path, or a link (null sourcePath)
    // with the same non-empty target; a folder of that name or any other entry is a clash.
    const bool same = sourcePath != nullptr ? existing.SourcePath == *sourcePath && !existing.IsDirectory()
                                            : existing.LinkTarget == wanted && !wanted.empty();
    if (!same) return MakeError("cannot add \"" + path + "\": another source already has that name in the same folder");
    return false;
  }

  Result<void> AddFile(TDirEntry& parent, const std::string& path, const std::string& name, std::u16string discName,
                       const struct stat& info) {
    auto added = Insert(parent, path, Find(name, std::move(discName), info), &path);
    if (!added) return added.GetError();
    if (*added) {
      // Only new entries count, and links never add to Bytes.
      ++Totals.Files;
      Totals.Bytes += static_cast<std::uint64_t>(info.st_size);
    }
    return {};
  }

  Result<void> AddLink(TDirEntry& parent, const std::string& path, const std::string& name, std::u16string discName,
                       const struct stat& info) {
    // With links kept, lstat's size is the target length; the spare byte lets a target that grew
    // since the stat fill the buffer, e.g. st_size 10 gives 11 bytes and a result of 11 is
    // refused.
    std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size() || length == 0) {
      Unreadable(path, length < 0 ? std::strerror(errno) : "the link changed while it was read");
      return {};
    }
    target.resize(static_cast<std::size_t>(length));
    TFindData fd = Find(name, std::move(discName), info);
    fd.LinkTarget = std::move(target);
    auto added = Insert(parent, path, std::move(fd), nullptr);
    if (!added) return added.GetError();
    if (*added) ++Totals.Files;
    return {};
  }

  Result<void> AddFolder(TDirEntry& parent, const std::string& path, const std::string& name, std::u16string discName,
                         const struct stat& info) {
    // A cycle is a folder matching one still being listed above it; siblings sharing a folder
    // through links are each scanned.
    const bool cycle = std::any_of(Ancestry.begin(), Ancestry.end(), [&](const TNode& node) {
      return node.Device == info.st_dev && node.Inode == info.st_ino;
    });
    if (cycle) {
      Skip(path, "a link back into one of its own parent folders");
      return {};
    }
    // Opened before it is created in the table, so an unreadable folder leaves no empty entry.
    TDirHandle dir;
    dir.Dir = ::opendir(path.c_str());
    if (dir.Dir == nullptr) {
      Unreadable(path, std::strerror(errno));
      return {};
    }
    const std::size_t before = Table.DirCount();
    auto created = Table.CreateDir(parent, discName, info.st_mtime);
    if (!created) return MakeError("cannot add \"" + path + "\": " + created.GetError().Text);
    // When CreateDir handed back an existing folder, the scan merges into it without counting it
    // again or replacing its attributes.
    if (Table.DirCount() > before) {
      ++Totals.Directories;
      TFileEntry& entry = *(*created)->Entry;
      entry.Posix = PosixOf(info);
      if (!IsValidUtf8(name)) entry.RawName = name;
    }

    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir.Dir)) {
      if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
      names.emplace_back(item->d_name);
    }
    // A stable order, so that the same tree always gives the same image.
    std::sort(names.begin(), names.end());
    // Decoded forms of this listing's valid UTF-8 names, so a Latin-1 decoding never takes a name
    // that a valid entry claims later in sorted order.
    std::unordered_set<std::u16string> validNames;
    for (const std::string& child : names) {
      if (IsValidUtf8(child)) validNames.insert(Utf8ToUtf16(child));
    }
    // Popped on both returns below, so Ancestry always equals the chain of folders being listed.
    Ancestry.push_back({info.st_dev, info.st_ino});
    const int dirFd = ::dirfd(dir.Dir);
    // Keep stats the link itself so AddLink sees it; Follow stats its target.
    const int follow = Options.Links == TLinkHandling::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
    for (const std::string& child : names) {
      const std::string childPath = path + "/" + child;
      struct stat childInfo {};
      if (::fstatat(dirFd, child.c_str(), &childInfo, follow) != 0) {
        const int error = errno;
        // Both are skipped rather than listed as unreadable; any other stat error counts as
        // unreadable.
        if (error == ENOENT || error == ELOOP) {
          Skip(childPath, error == ENOENT ? "a symbolic link to nothing" : std::strerror(error));
        } else {
          Unreadable(childPath, std::strerror(error));
        }
        continue;
      }
      // Links and other kinds skip this check; links are read by readlink, other kinds are skipped
      // in Add.
      if ((S_ISREG(childInfo.st_mode) || S_ISDIR(childInfo.st_mode)) && !Access.MayRead(childInfo, dirFd, child.c_str())) {
        Unreadable(childPath, std::strerror(EACCES));
        continue;
      }
      std::u16string childName = DiscName(**created, child, validNames);
      // A numbered name joins the set, so two Latin-1 names decoding alike get different numbers.
      if (!IsValidUtf8(child)) validNames.insert(childName);
      // The first table error ends the whole scan; readability problems never do.
      if (auto added = Add(**created, childPath, child, std::move(childName), childInfo); !added) {
        Ancestry.pop_back();
        return added;
      }
    }
    Ancestry.pop_back();
    return {};
  }

  TFileTable& Table;
  TScanTotals& Totals;
  const TScanLog& Log;
  const TScanOptions& Options;
  TAccessCheck Access;
  std::vector<TNode> Ancestry;
};

// Trailing slashes go except a lone one: "a/b/" gives "b", "name" gives itself, "/" gives "".
std::string LastComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

Result<void> AddSource(TFileTable& table, TDirEntry& parent, const std::string& sourcePath, TScanTotals& totals,
                       const TScanLog& log, const TScanOptions& options) {
  struct stat info {};
  // stat follows a link, so a top-level link is added as its target whatever the link option.
  if (::stat(sourcePath.c_str(), &info) != 0)
    return MakeError("cannot find \"" + sourcePath + "\": " + std::strerror(errno));
  std::string name = LastComponent(sourcePath);
  // "." or "a/.." names nothing itself; the resolved path supplies a name, e.g. "." inside
  // /data/photos gives "photos".
  if (name == "." || name == "..") {
    char resolved[PATH_MAX];
    if (::realpath(sourcePath.c_str(), resolved) != nullptr) name = LastComponent(resolved);
  }
  // Still nameless, as "/" or after a failed realpath, the source is refused.
  if (name.empty() || name == "/" || name == "." || name == "..")
    return MakeError("cannot name \"" + sourcePath + "\" on the disc; give its folder by name");
  // Other kinds are refused at the top, while inside a folder they are only skipped.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return MakeError("\"" + sourcePath + "\" is not a regular file or folder");
  TScanner scanner(table, totals, log, options);
  return scanner.AddTop(parent, sourcePath, name, info);
}

std::string UnreadableSourcesText(const std::vector<std::string>& paths) {
  // Example: two paths give "2 sources cannot be read:" followed by each path on its own indented
  // line.
  std::string text =
      std::to_string(paths.size()) + (paths.size() == 1 ? " source cannot" : " sources cannot") + " be read:";
  for (const std::string& path : paths) text += "\n  " + path;
  return text;
}

}  // namespace velmarond::image
