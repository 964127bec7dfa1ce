#pragma once
// The burn workflows' part of the forwarded actions (command-line verbs and a second start): the
// image burn of "BISO", the erase of "E", the data burn or the burn-mode chooser of "B", "AB" and
// "RB". Everything else goes on to the next dispatcher.

#include <functional>
#include <memory>

#include "app/core/ActionDispatcher.h"

namespace velmarond::app {

class TBurnWorkflows;

class TWorkflowActions : public TActionDispatcher {
 public:
  TWorkflowActions(TBurnWorkflows& workflows, std::function<bool()> progressWindowExists,
                   std::unique_ptr<TActionDispatcher> others);
  bool Dispatch(TAction action, const QString& argument) override;
  bool CompilationHasAudioFiles() const override { return Others->CompilationHasAudioFiles(); }
  bool BurnProgressWindowExists() const override { return ProgressWindowExists(); }

 private:
  TBurnWorkflows& Workflows;
  std::function<bool()> ProgressWindowExists;
  std::unique_ptr<TActionDispatcher> Others;
};

}  // namespace velmarond::app
