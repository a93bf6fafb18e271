#pragma once

#include <memory>

#include "platform/uikit.h"

namespace standin {

// The main menu as the system builds it before the application adds its own: the application
// menu, whose first item is About.
class MainMenuBuilder : public platform::UIMenuBuilder {
 public:
  MainMenuBuilder();

  // Does nothing when no element has that identifier.
  void insertSiblingMenuAfter(std::shared_ptr<platform::UIMenu> menu,
                              std::string_view siblingIdentifier) override;

  const std::shared_ptr<platform::UIMenu>& root() const { return root_; }

 private:
  std::shared_ptr<platform::UIMenu> root_;
};

// The identifier of a menu element, or none.
std::optional<std::string> identifierOf(const platform::UIMenuElement& element);

// The first action with that title, depth first, or none.
std::shared_ptr<platform::UIAction> findAction(const platform::UIMenu& menu,
                                               std::string_view title);

}  // namespace standin
