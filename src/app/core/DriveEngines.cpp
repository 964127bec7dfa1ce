#include "app/core/DriveEngines.h"

#include <QMetaObject>

namespace velmarond::app {

void TQtDispatch::Post(std::function<void()> event) {
  QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

TDriveEngines::TDriveEngines(std::unique_ptr<device::ScsiPlatform> platform)
    : SharedPlatform(std::move(platform)),
      DataEngine(std::make_unique<image::VOVIRavadeZer>(Events, Writers, *SharedPlatform)),
      CueWriter(std::make_unique<audio::TCueBurner>(*SharedPlatform, Events)) {
  DataEngine->SetVerifierFactory(Verifiers);
}

TDriveEngines::~TDriveEngines() {
  // The engines join their worker threads before the platform they talk through goes away.
  CueWriter.reset();
  DataEngine.reset();
}

}  // namespace velmarond::app
