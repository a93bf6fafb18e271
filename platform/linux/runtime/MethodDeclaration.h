#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"

namespace platform {

// A declaration text read once: the selector its name parts give, the script-visible method
// name and the parameter types.
struct MethodDeclaration {
  std::string selector;
  std::string scriptName;
  std::vector<ParameterType> parameters;
};
// None when the text is not a well-formed declaration.
std::optional<MethodDeclaration> parseDeclaration(std::string_view declarationText,
                                                  std::string_view scriptName = {});

}  // namespace platform
