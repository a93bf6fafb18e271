// The behaviour of UIKit's responder and window objects on Linux.
#include "platform/linux/Reporter.h"
#include "platform/uikit.h"

namespace platform {

// With no ResponderMenuBuilding installed, the builder is left untouched.
void UIResponder::buildMenu(UIMenuBuilder& builder) {
  if (auto base = Installed<ResponderMenuBuilding>::get())
    base->buildMenu(*this, builder);
}

void UIWindow::makeKeyAndVisible() {
  keyAndVisible_ = true;
  Value scene;
  if (auto owner = windowScene())
    scene = owner->session()->persistentIdentifier();
  Value background;
  // Reported as [red, green, blue, alpha]; without a colour it stays an empty Value, as does the
  // scene for a window without one.
  if (backgroundColor_)
    background = Array{backgroundColor_->red(), backgroundColor_->green(), backgroundColor_->blue(),
                       backgroundColor_->alpha()};
  standin::report(
      "window", {{"scene", scene}, {"background", background}, {"keyAndVisible", keyAndVisible_}});
}

}  // namespace platform
