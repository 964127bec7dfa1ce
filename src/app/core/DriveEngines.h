#pragma once
// The two drive engines of the window, the data engine and the CUE writer, on one platform (physical
// drives first, then the virtual recorders). Their completion events come back to the window's
// thread through a Qt dispatch, so handlers may touch widgets.

#include <QObject>
#include <memory>

#include "audio/CueBurner.h"
#include "device/EventDispatch.h"
#include "device/ScsiPlatform.h"
#include "image/VOVIRavadeZer.h"
#include "writer/VerifyDiscThread.h"
#include "writer/WriteThread.h"

namespace velmarond::app {

// Posts engine events into the Qt event loop of the thread that made it.
class TQtDispatch final : public QObject, public EventDispatch {
 public:
  using QObject::QObject;
  void Post(std::function<void()> event) override;
};

class TDriveEngines {
 public:
  // Takes the platform both engines share; the system platform in the program, a virtual one in tests.
  explicit TDriveEngines(std::unique_ptr<device::ScsiPlatform> platform);
  ~TDriveEngines();
  TDriveEngines(const TDriveEngines&) = delete;
  TDriveEngines& operator=(const TDriveEngines&) = delete;

  image::VOVIRavadeZer& Data() { return *DataEngine; }
  audio::TCueBurner& Audio() { return *CueWriter; }
  device::ScsiPlatform& Platform() { return *SharedPlatform; }
  EventDispatch& Dispatch() { return Events; }

 private:
  std::unique_ptr<device::ScsiPlatform> SharedPlatform;
  TQtDispatch Events;
  writer::TFileWriterFactory Writers;
  writer::TVerifierFactory Verifiers;
  std::unique_ptr<image::VOVIRavadeZer> DataEngine;
  std::unique_ptr<audio::TCueBurner> CueWriter;
};

}  // namespace velmarond::app
