/*
 * Builds the El Torito boot record and boot catalog sectors and lets a boot image join the image
 * layout. TBootExtension takes one catalog sector after the directories and the image's whole
 * sectors before the file data, storing both in the layout. FinishLayout and the Write calls read
 * those sectors back, so the Reserve calls must run first. The header gets the boot record and the
 * catalog, and StreamBeforeFileData writes the image bytes ahead of the files.
 */
#include "image/ElTorito.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "image/TextCodec.h"
#include "image/EngineState.h"
#include "image/IsoHeader.h"

namespace velmarond::image {
namespace {

constexpr std::uint8_t ValidationHeaderId = 1;
constexpr std::uint8_t PlatformX86 = 0;
constexpr std::uint8_t Bootable = 0x88;
constexpr std::size_t CatalogSectorField = 71;
constexpr int ErrorOpeningFile = 2;

struct FileCloser {
  int Fd;
  ~FileCloser() {
    if (Fd >= 0) ::close(Fd);
  }
};

void PutLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds up: 2049 bytes take 2 sectors, 0 bytes take none.
std::uint32_t SectorsOf(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes + BootSectorBytes - 1) / BootSectorBytes);
}

Error OpenError(const std::string& path) { return MakeError("Error opening file " + path, ErrorOpeningFile); }

}  // namespace

// Only these four exact sizes are accepted. A 2048-byte image is loaded as four 512-byte virtual
// sectors; the diskette sizes are given a count of 1.
std::optional<TBootImageKind> ClassifyBootImage(std::uint64_t size) {
  switch (size) {
    case 2048: return TBootImageKind{TBootMediaType::NoEmulation, 4};
    case 1228800: return TBootImageKind{TBootMediaType::Diskette12, 1};
    case 1474560: return TBootImageKind{TBootMediaType::Diskette144, 1};
    case 2949120: return TBootImageKind{TBootMediaType::Diskette288, 1};
    default: return std::nullopt;
  }
}

// Byte 0 stays zero and byte 6 holds version 1. The catalog sector is written little-endian at
// offset 71, and it must already be absolute: the caller adds SessionStart.
TBootSector MakeBootRecord(std::uint32_t catalogSector) {
  TBootSector sector{};
  constexpr std::string_view standard = "CD001";
  constexpr std::string_view system = "EL TORITO SPECIFICATION";
  std::memcpy(sector.data() + 1, standard.data(), standard.size());
  sector[6] = 1;
  std::memcpy(sector.data() + 7, system.data(), system.size());
  PutLe32(sector.data() + CatalogSectorField, catalogSector);
  return sector;
}

TBootSector MakeBootCatalog(TBootImageKind kind, std::uint32_t imageSector) {
  TBootSector sector{};
  std::uint8_t* validation = sector.data();
  validation[0] = ValidationHeaderId;
  validation[1] = PlatformX86;
  constexpr std::string_view idString = "Torva CD/DVD Burner";
  std::memcpy(validation + 4, idString.data(), idString.size());
  validation[30] = 0x55;
  validation[31] = 0xAA;
  // Sums the sixteen little-endian words of the entry while its checksum field is still zero, then
  // stores the negation, so all sixteen words add up to zero modulo 65536. A sum of 0x1234 stores
  // 0xEDCC.
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + validation[i] + (validation[i + 1] << 8));
  PutLe16(validation + 28, static_cast<std::uint16_t>(-sum));

  // The default entry follows the 32-byte validation entry; its image sector is absolute, like the
  // catalog's.
  std::uint8_t* entry = sector.data() + 32;
  entry[0] = Bootable;
  entry[1] = static_cast<std::uint8_t>(kind.MediaType);
  PutLe16(entry + 6, kind.SectorCount);
  PutLe32(entry + 8, imageSector);
  return sector;
}

void TBootImage::Set(const std::string& path) {
  if (path.empty()) return;
  struct stat info {};
  // A path that stat cannot reach also keeps the previous value. Only a failure after the size has
  // passed, on the opened file itself, clears it.
  if (::stat(path.c_str(), &info) != 0 || !ClassifyBootImage(static_cast<std::uint64_t>(info.st_size))) return;
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat opened {};
  if (file.Fd < 0 || ::fstat(file.Fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      !ClassifyBootImage(static_cast<std::uint64_t>(opened.st_size))) {
    Clear();
    return;
  }
  Path = path;
  Size = static_cast<std::uint64_t>(opened.st_size);
}

void TBootExtension::ReserveAfterDirectories(TEngineState& state, std::uint32_t& cursor) {
  // Takes one sector at the cursor and moves the cursor past it.
  state.Layout.BootCatalogSector = cursor++;
}

Result<void> TBootExtension::AddCatalogEntry(TFileTable& table) const {
  // Without an image or a name nothing is added, and an existing catalog entry makes a second call
  // a no-op.
  if (Image.Get().empty() || CatalogName.empty()) return {};
  if (auto found = table.Root().ByName.find(CatalogName); found != table.Root().ByName.end()) {
    if (found->second->BootCatalog) return {};
    return MakeError("the boot catalog cannot take the name of another entry of the root: " + Utf16ToUtf8(CatalogName));
  }
  TFindData fd;
  fd.Name = CatalogName;
  fd.Size = BootSectorBytes;
  fd.LastWriteUtc = std::time(nullptr);
  // With no source path and extent 0 the entry is neither imported nor streamed. An OnAddFile
  // handler that skips it turns into the error returned here.
  auto added = table.AddEntry(table.Root(), std::move(fd), 0, nullptr);
  if (!added) return added.GetError();
  (*added)->BootCatalog = true;
  return {};
}

// The catalog lies before the file data, while entries count their extents from the file data start:
// the catalog's entry takes the difference, which wraps around in 32 bits to the catalog's sector.
void TBootExtension::FinishLayout(TEngineState& state) {
  // Only the root's children are scanned, since AddCatalogEntry adds the catalog there. With the
  // catalog at 20 and the file data at 30 the extent holds 4294967286, and adding 30 back gives
  // 20.
  for (TFileEntry* entry = state.Table.Root().FirstChild; entry != nullptr; entry = entry->Next) {
    if (entry->BootCatalog) entry->Extent = state.Layout.BootCatalogSector - state.Layout.FileDataStart;
  }
}

void TBootExtension::ReserveBeforeFileData(TEngineState& state, std::uint32_t& cursor) {
  state.Layout.BootImageSector = cursor;
  // A 1474560-byte image advances the cursor by 720 sectors.
  cursor += SectorsOf(Image.Bytes());
}

void TBootExtension::WriteDescriptorsAfterPrimary(const TEngineState& state, THeaderWriter& out) const {
  out.Append(MakeBootRecord(state.Layout.BootCatalogSector + state.SessionStart));
}

void TBootExtension::WriteAfterDirectories(const TEngineState& state, THeaderWriter& out) const {
  // An image whose size no longer classifies, such as 0 bytes, falls back to the 2048-byte kind.
  const auto kind = ClassifyBootImage(Image.Bytes());
  out.Append(MakeBootCatalog(kind.value_or(TBootImageKind{TBootMediaType::NoEmulation, 4}),
                             state.Layout.BootImageSector + state.SessionStart));
}

// Exactly the size taken when the property was set, padded to whole sectors: a file that has shrunk or cannot
// be read ends the write naming it instead of leaving a damaged boot image on the disc.
Result<void> TBootExtension::StreamBeforeFileData(const TEngineState&, ISectorSink& sink) {
  const std::string& path = Image.Get();
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Fd < 0) return OpenError(path);
  // The buffer is zero-filled up to whole sectors, so the tail of the last sector is written as
  // zeros.
  std::vector<std::uint8_t> bytes(std::size_t{SectorsOf(Image.Bytes())} * BootSectorBytes, 0);
  std::size_t got = 0;
  while (got < Image.Bytes()) {
    const ssize_t n = ::read(file.Fd, bytes.data() + got, Image.Bytes() - got);
    // An interrupted read is retried. End of file before the recorded size, or any other failure,
    // ends the write with an error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return MakeError("Error reading file \"" + path + "\"", ErrorOpeningFile);
    got += static_cast<std::size_t>(n);
  }
  return sink.Append(bytes);
}

}  // namespace velmarond::image
