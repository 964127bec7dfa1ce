#pragma once
// Keyboard mnemonics for menus whose captions come from language files without any: each caption
// gets an '&' before its first letter that no earlier caption of the same menu took.

#include <QStringList>

namespace velmarond::app {

// Captions in menu order; an '&' already in a caption is kept as a literal one. A caption whose
// letters are all taken gets no mnemonic.
QStringList WithMnemonics(const QStringList& captions);
// The caption without its mnemonic marker.
QString WithoutMnemonic(const QString& caption);

}  // namespace velmarond::app
