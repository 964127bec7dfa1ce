/*
 * Gives each dispatcher action a short English name. The switch has a case for every enumerator of
 * `TAction`, so the empty string after it is returned only for a value outside the enumeration.
 */
#include "app/core/ActionDispatcher.h"

namespace velmarond::app {

// A new `TAction` enumerator needs its own case here; without one, its name comes out as the empty
// string below.
QString ActionName(TAction action) {
  switch (action) {
    case TAction::AddToCompilation: return QStringLiteral("Add");
    case TAction::RemoveFromCompilation: return QStringLiteral("Remove");
    case TAction::ImportPlaylist: return QStringLiteral("Import playlist");
    case TAction::LoadProject: return QStringLiteral("Open project");
    case TAction::BurnImage: return QStringLiteral("Burn image");
    case TAction::Erase: return QStringLiteral("Erase");
    case TAction::DiscInformation: return QStringLiteral("Disc information");
    case TAction::DeleteAll: return QStringLiteral("Delete all");
    case TAction::DataBurn: return QStringLiteral("Burn");
    case TAction::ChooseBurnMode: return QStringLiteral("Select mode");
    case TAction::DropWindow: return QStringLiteral("Drop window");
    case TAction::MediumChanged: return QStringLiteral("Medium change");
    case TAction::AudioBurn: return QStringLiteral("Burn audio");
    case TAction::SaveImage: return QStringLiteral("Save image");
    case TAction::ImportSession: return QStringLiteral("Import session");
    case TAction::Eject: return QStringLiteral("Eject");
    case TAction::Load: return QStringLiteral("Load");
    case TAction::Preferences: return QStringLiteral("Preferences");
  }
  // Reached only by a number cast into `TAction` that matches none of the cases above.
  return {};
}

}  // namespace velmarond::app
