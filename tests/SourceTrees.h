#pragma once
// Source trees that the ISO and the UDF reader tests both build, under "src/" of a temporary folder.
// Where the two sides need different names, the difference is a parameter.

#include <filesystem>
#include <string>

#include "image/TestTree.h"

namespace velmarond::image::testing {

// Thirty nested folders with one file in each, and an empty folder.
inline void DeepTree(const TTempDir& d) {
  std::filesystem::path at = "src/top";
  for (int level = 0; level < 30; ++level) {
    at /= "level" + std::to_string(level);
    d.File(at / ("f" + std::to_string(level) + ".txt"), 100 + level * 10, static_cast<char>('a' + level % 20));
  }
  std::filesystem::create_directories(d.Path() / "src/top/empty folder");
}

// What the awkward tree holds besides the names every tree must shorten or replace.
enum class TAwkwardExtras {
  JolietLookalikes,  // "what*.txt" next to "what_.txt": Joliet replaces '*' by '_', and the names must stay apart
  CaseOnlyNames,     // "Readme.txt" next to "README.TXT": different files on Linux, and on the disc
};

// Names the other trees cannot carry as they are: too long, or with characters Joliet forbids. Readers
// see shortened or replaced names, so the tests compare contents.
inline void AwkwardNames(const TTempDir& d, TAwkwardExtras extras) {
  const std::string longStem(150, 'n');
  d.File("src/awkward/" + longStem + "1.flac", 3000, 'a');
  d.File("src/awkward/" + longStem + "2.flac", 3001, 'b');
  d.File("src/awkward/" + std::string(200, 'z'), 10, 'c');
  d.File("src/awkward/what?.txt", 20, 'd');
  if (extras == TAwkwardExtras::JolietLookalikes) {
    d.File("src/awkward/what*.txt", 21, 'e');
    d.File("src/awkward/what_.txt", 22, 'f');
  }
  d.File("src/awkward/a:b;c", 23, 'g');
  d.File("src/awkward/back\\slash", 24, 'h');
  if (extras == TAwkwardExtras::CaseOnlyNames) {
    d.File("src/awkward/Readme.txt", 25, 'i');
    d.File("src/awkward/README.TXT", 26, 'j');
  }
}

// 3000 files of 0 to 2999 bytes in one folder.
inline void ManyFilesOneFolder(const TTempDir& d) {
  for (int i = 0; i < 3000; ++i) {
    d.File("src/many/file number " + std::to_string(i) + ".dat", static_cast<std::size_t>(i % 5000),
           static_cast<char>('a' + i % 17));
  }
}

}  // namespace velmarond::image::testing
