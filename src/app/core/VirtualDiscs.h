#pragma once
// Changing the disc of a virtual recorder from the window: the blank media a user can insert, and
// insert and eject on the recorder's folder.

#include <QString>
#include <QList>

#include "device/Result.h"

namespace velmarond::app {

// The recordable medium kinds, in the order the menu lists them (values of vrec::MediumKind).
QList<int> BlankVirtualDiscKinds();
// The medium's name as discs are labelled ("DVD+RW"); the same in every language.
QString VirtualDiscKindName(int kind);

// The engines close a recorder after every command, so its folder is free between commands and the
// change is what the next command sees.
Result<void> InsertBlankVirtualDisc(const QString& folder, int kind);
Result<void> EjectVirtualDisc(const QString& folder);

}  // namespace velmarond::app
