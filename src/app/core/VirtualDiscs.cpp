/*
 * Lists the blank medium kinds a virtual recorder can take, with their labels, and inserts or
 * ejects a medium through vrec on the recorder's folder. The table below is the only source for
 * both: its order is the menu's order, and a kind absent from it has no name and cannot be
 * inserted.
 */
#include "app/core/VirtualDiscs.h"

#include "vrec/MediumKind.h"
#include "vrec/RecorderFolder.h"

namespace velmarond::app {
namespace {

struct TKindName {
  vrec::MediumKind Kind;
  const char* Name;
};

constexpr TKindName BlankKinds[] = {
    {vrec::MediumKind::CdR, "CD-R"},           {vrec::MediumKind::CdRw, "CD-RW"},
    {vrec::MediumKind::DvdR, "DVD-R"},         {vrec::MediumKind::DvdRw, "DVD-RW"},
    {vrec::MediumKind::DvdRwRestricted, "DVD-RW (RO)"},
    {vrec::MediumKind::DvdPlusR, "DVD+R"},     {vrec::MediumKind::DvdPlusRDl, "DVD+R DL"},
    {vrec::MediumKind::DvdPlusRw, "DVD+RW"},   {vrec::MediumKind::DvdRam, "DVD-RAM"},
    {vrec::MediumKind::BdR, "BD-R"},           {vrec::MediumKind::BdRe, "BD-RE"},
    {vrec::MediumKind::HdDvdR, "HD DVD-R"},
};

}  // namespace

QList<int> BlankVirtualDiscKinds() {
  QList<int> kinds;
  for (const TKindName& entry : BlankKinds) kinds << int(entry.Kind);
  return kinds;
}

QString VirtualDiscKindName(int kind) {
  for (const TKindName& entry : BlankKinds)
    if (int(entry.Kind) == kind) return QString::fromLatin1(entry.Name);
  // An empty name marks a kind that is not in the table.
  return {};
}

Result<void> InsertBlankVirtualDisc(const QString& folder, int kind) {
  // A kind outside the table is refused here, before vrec is asked.
  if (VirtualDiscKindName(kind).isEmpty()) return MakeError("not a blank medium kind");
  return vrec::InsertMedium(folder.toStdString(), vrec::MediumKind(kind), vrec::InsertOptions{});
}

Result<void> EjectVirtualDisc(const QString& folder) { return vrec::EjectMedium(folder.toStdString()); }

}  // namespace velmarond::app
