/*
 * Turns language-file captions into menu captions with keyboard mnemonics and back.
 * WithoutMnemonic removes the '&' markers, and WithMnemonics marks, caption by caption, the first
 * letter or digit that no earlier caption took. Letters are compared in lower case. ApplyMnemonics
 * strips each caption before marking it again, so the markers never stack.
 */
#include "app/core/Mnemonics.h"

#include <QSet>

namespace velmarond::app {

QString WithoutMnemonic(const QString& caption) {
  QString plain;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // "&F" yields "F" and "&&" yields one literal '&'; a trailing '&' is kept as it is.
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    plain += caption[i];
  }
  return plain;
}

QStringList WithMnemonics(const QStringList& captions) {
  QSet<QString> taken;
  QStringList marked;
  for (const QString& caption : captions) {
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < caption.size() && chosen < 0; ++i) {
      // Letters of every script serve; Qt matches them case-insensitively.
      if (caption[i].isLetterOrNumber() && !taken.contains(caption[i].toLower())) chosen = i;
    }
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
      if (i == chosen) text += QLatin1Char('&');
      text += caption[i];
      // Each literal '&' is doubled so that Qt shows it instead of taking it as a marker. For
      // example, "File" and "Find" become "&File" and "F&ind".
      if (caption[i] == QLatin1Char('&')) text += QLatin1Char('&');
    }
    if (chosen >= 0) taken.insert(caption[chosen].toLower());
    marked << text;
  }
  return marked;
}

}  // namespace velmarond::app
