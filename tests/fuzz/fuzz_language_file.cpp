// Language files: any bytes, as UTF-8 or the single-byte fallback, into sections and entries, looked
// up again by section and key and with their escapes expanded.

#include <QByteArray>

#include "app/core/LanguageFile.h"

using namespace velmarond::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TLanguageFile file = TLanguageFile::FromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  for (const auto& section : file.Sections())
    for (const auto& entry : section.Entries) ExpandLanguageEscapes(file.Text(section.Name, entry.Key));
  return 0;
}
