#include "app/shell/app_controllers.h"

#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "update/update_manager.h"

namespace quorrel {

AppControllers::AppControllers(Collaborators collaborators) : c_(collaborators) {}

AppControllers::~AppControllers() {
  // Reverse order of creation.
  updates_.reset();
  keyInterceptor_.reset();
  display_.reset();
}

void AppControllers::create() {
  if (isCreated()) return;
  display_ = DisplayController::create(c_.platform, c_.routingBox, c_.indicator, c_.language);
  keyInterceptor_ = MediaKeyInterceptor::create(c_.platform.eventTaps, c_.platform.dispatcher,
                                                c_.routingBox, *display_, noVolume_);
  updates_ = std::make_shared<UpdateManager>(c_.platform, c_.language);
}

}  // namespace quorrel
