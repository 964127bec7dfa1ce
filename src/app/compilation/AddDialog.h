#pragma once
// The add dialog: a file chooser that takes files and folders in one selection and shows hidden
// files. It opens in the folder and at the place the settings remember.

#include <QStringList>

class QWidget;

namespace velmarond::app {

class TLanguages;
struct TSettingsFields;

// The chosen paths in their order; empty when the user closed the dialog. The folder and geometry
// are stored back into the settings fields.
QStringList RunAddDialog(const TLanguages& texts, TSettingsFields& fields, QWidget* parent);

}  // namespace velmarond::app
