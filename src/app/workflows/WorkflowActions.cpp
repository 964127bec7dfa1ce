/*
 * Runs the burn actions through the workflows and reports them handled; any other action, and the
 * audio-file question, goes to the next dispatcher, which the constructor takes ownership of.
 */
#include "app/workflows/WorkflowActions.h"

#include "app/workflows/BurnWorkflows.h"

namespace velmarond::app {

TWorkflowActions::TWorkflowActions(TBurnWorkflows& workflows, std::function<bool()> progressWindowExists,
                                   std::unique_ptr<TActionDispatcher> others)
    : Workflows(workflows), ProgressWindowExists(std::move(progressWindowExists)), Others(std::move(others)) {}

bool TWorkflowActions::Dispatch(TAction action, const QString& argument) {
  switch (action) {
    case TAction::BurnImage: Workflows.StartImageBurn(argument); return true;
    case TAction::Erase: Workflows.EraseDisc(); return true;
    // A data burn started by an action always targets the disc, never an image file.
    case TAction::DataBurn: Workflows.StartDataBurn(TDataTarget::Disc); return true;
    case TAction::ChooseBurnMode: Workflows.ChooseBurnMode(); return true;
    default: return Others->Dispatch(action, argument);
  }
}

}  // namespace velmarond::app
