/*
 * Builds the system's starting main menu, a root holding the application menu with About and Quit,
 * and lets the application splice its menus into it by identifier. Insertion and lookup by title
 * both walk the children depth first, telling actions from menus by dynamic casts.
 */
#include "platform/linux/uikit/MainMenuBuilder.h"

namespace standin {
namespace {

// Inserts after the element with the identifier somewhere below parent; answers whether it did.
bool insertBelow(platform::UIMenu& parent, const std::shared_ptr<platform::UIMenu>& menu,
                 std::string_view siblingIdentifier) {
  auto& children = parent.children();
  for (auto child = children.begin(); child != children.end(); ++child) {
    if (identifierOf(**child) == siblingIdentifier) {
      // Returns at once after inserting, so the loop never uses iterators the insert may have
      // invalidated; children [A, B] with sibling A become [A, menu, B].
      children.insert(child + 1, menu);
      return true;
    }
    // Descends into a submenu before the next child, so the first match in depth-first order
    // receives the menu.
    if (auto submenu = std::dynamic_pointer_cast<platform::UIMenu>(*child))
      if (insertBelow(*submenu, menu, siblingIdentifier))
        return true;
  }
  return false;
}

}  // namespace

MainMenuBuilder::MainMenuBuilder() {
  using platform::UIAction;
  using platform::UIMenu;
  auto application = UIMenu::menuWithTitle(
      "Tessavore", platform::UIMenuApplication, UIMenu::none,
      {UIAction::actionWithTitle("About Tessavore", platform::UIMenuAbout, {}),
       UIAction::actionWithTitle("Quit Tessavore", platform::UIMenuQuit, {})});
  // The root has an empty title and holds only the application menu until more are inserted.
  root_ = UIMenu::menuWithTitle("", "com.apple.menu.root", UIMenu::none, {application});
}

void MainMenuBuilder::insertSiblingMenuAfter(std::shared_ptr<platform::UIMenu> menu,
                                             std::string_view siblingIdentifier) {
  insertBelow(*root_, menu, siblingIdentifier);
}

std::optional<std::string> identifierOf(const platform::UIMenuElement& element) {
  if (auto* action = dynamic_cast<const platform::UIAction*>(&element))
    return action->identifier();
  if (auto* menu = dynamic_cast<const platform::UIMenu*>(&element))
    return menu->identifier();
  // Other element kinds have no identifier and so never match a sibling identifier.
  return std::nullopt;
}

std::shared_ptr<platform::UIAction> findAction(const platform::UIMenu& menu,
                                               std::string_view title) {
  for (const auto& child : menu.children()) {
    if (auto action = std::dynamic_pointer_cast<platform::UIAction>(child)) {
      if (action->title() == title)
        return action;
    } else if (auto submenu = std::dynamic_pointer_cast<platform::UIMenu>(child)) {
      if (auto found = findAction(*submenu, title))
        return found;
    }
  }
  return nullptr;
}

}  // namespace standin
