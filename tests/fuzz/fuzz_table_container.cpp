// The table container of the settings and project files. The input is parsed as it is, and once more
// with its header's payload length and checksum made to match, so that the fuzzer gets past the
// checksum into the field list and the records. A table that parses must write out and parse back equal.

#include <QByteArray>
#include <QtEndian>

#include "app/core/Crc32.h"
#include "app/core/TableContainer.h"

using namespace velmarond::app;

namespace {

constexpr qsizetype HeaderBytes = 24, PayloadLengthAt = 16, CrcAt = 20;

void ParseAndRoundTrip(const QByteArray& bytes) {
  auto table = ParseTable(bytes);
  if (!table) return;
  auto again = ParseTable(SerializeTable(*table));
  if (!again || !(*again == *table)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  ParseAndRoundTrip(bytes);
  if (bytes.size() < HeaderBytes) return 0;
  const QByteArrayView payload = QByteArrayView(bytes).sliced(HeaderBytes);
  qToLittleEndian(quint32(payload.size()), bytes.data() + PayloadLengthAt);
  qToLittleEndian(Crc32(payload), bytes.data() + CrcAt);
  ParseAndRoundTrip(bytes);
  return 0;
}
