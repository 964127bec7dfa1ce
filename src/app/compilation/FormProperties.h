#pragma once
// The properties of one compilation entry in a window of its own (not modal): name, type, path, size
// in every unit, date, attributes and icon; for a file a button that opens it with its program, for a
// folder the numbers of files and folders below it and their total size.

#include <QDialog>

#include "app/compilation/QueueNode.h"

namespace velmarond::app {

class TLanguages;

class TFormProperties : public QDialog {
  Q_OBJECT
 public:
  TFormProperties(const TQueueNode& node, const QIcon& icon, const TLanguages& texts, QWidget* parent = nullptr);
};

// "1,234 bytes - 2 KB - 0.00 MB - 0.00 GB"
QString AllSizeUnits(qint64 bytes);

}  // namespace velmarond::app
