/*
 * Builds the automatic volume name. It takes the trimmed box text, or the pattern when the box is
 * blank, and replaces each counter, count, date and time tag with a value from the inputs. Every
 * date and time value comes from the one moment in `inputs.Now`.
 */
#include "app/compilation/VolumeName.h"

#include <QLocale>

namespace velmarond::app {

QString ExpandVolumeName(const TVolumeNameInputs& inputs) {
  QString name = inputs.BoxText.trimmed();
  // The pattern is used as it is, without trimming, so its own leading or trailing blanks stay in
  // the name.
  if (name.isEmpty()) name = inputs.Pattern;
  // The match ignores case, so "<#DD>" gives the same text as "<#dd>", and "<#M>" gives the month
  // number.
  const auto put = [&name](const char* tag, const QString& value) {
    name.replace(QLatin1String(tag), value, Qt::CaseInsensitive);
  };
  put("<#increment>", QString::number(inputs.Increment));
  put("<#files>", QString::number(inputs.Files));
  put("<#directories>", QString::number(inputs.Folders));
  // A default-constructed locale gives day and month names in the program's default language.
  const QLocale locale;
  const QDate date = inputs.Now.date();
  const QTime time = inputs.Now.time();
  // Each tag with its own closing ">", so "<#d>" never eats the start of "<#dd>".
  put("<#d>", QString::number(date.day()));
  put("<#dd>", date.toString(QStringLiteral("dd")));
  put("<#ddd>", locale.dayName(date.dayOfWeek(), QLocale::ShortFormat));
  put("<#dddd>", locale.dayName(date.dayOfWeek(), QLocale::LongFormat));
  put("<#m>", QString::number(date.month()));
  put("<#mm>", date.toString(QStringLiteral("MM")));
  put("<#mmm>", locale.monthName(date.month(), QLocale::ShortFormat));
  put("<#mmmm>", locale.monthName(date.month(), QLocale::LongFormat));
  put("<#yy>", date.toString(QStringLiteral("yy")));
  put("<#yyyy>", date.toString(QStringLiteral("yyyy")));
  put("<#h>", QString::number(time.hour()));
  put("<#hh>", time.toString(QStringLiteral("HH")));
  // Minutes use "n" because "m" already stands for the month; "mm" in the time format below means
  // minutes, so "<#nn>" gives a two-digit minute.
  put("<#n>", QString::number(time.minute()));
  put("<#nn>", time.toString(QStringLiteral("mm")));
  put("<#s>", QString::number(time.second()));
  put("<#ss>", time.toString(QStringLiteral("ss")));
  return name;
}

}  // namespace velmarond::app
