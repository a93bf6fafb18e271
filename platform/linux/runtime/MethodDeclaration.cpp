/*
 * Parses an exported method's declaration text, such as "get:(NSString *)key
 * resolver:(ResolveHandler)resolve", into the selector "get:resolver:", a script name and the
 * parameter types. Only the four type names below are accepted.
 */
#include "platform/linux/runtime/MethodDeclaration.h"

namespace platform {
namespace {

std::optional<ParameterType> parameterTypeNamed(std::string_view type) {
  if (type == "NSString *")
    return ParameterType::text;
  if (type == "double")
    return ParameterType::number;
  if (type == "ResolveHandler")
    return ParameterType::resolve;
  if (type == "RejectHandler")
    return ParameterType::reject;
  return std::nullopt;
}

bool isIdentifier(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(c >= '0' && c <= '9'))
      return false;
  }
  return !(text.front() >= '0' && text.front() <= '9');
}

// One "name:(Type)param" part; adds its name part to the selector and its type to the list.
bool readPart(std::string_view part, MethodDeclaration& declaration) {
  auto colon = part.find(':');
  if (colon == std::string_view::npos)
    return false;
  auto name = part.substr(0, colon);
  auto rest = part.substr(colon + 1);
  auto close = rest.find(')');
  // The type must follow the colon in parentheses, and a parameter name must follow the ')';
  // "key:(double)" fails because the empty text after ')' is not an identifier.
  if (!isIdentifier(name) || rest.empty() || rest.front() != '(' || close == std::string_view::npos)
    return false;
  auto type = parameterTypeNamed(rest.substr(1, close - 1));
  if (!type || !isIdentifier(rest.substr(close + 1)))
    return false;
  declaration.selector.append(name).push_back(':');
  declaration.parameters.push_back(*type);
  return true;
}

}  // namespace

std::optional<MethodDeclaration> parseDeclaration(std::string_view text,
                                                  std::string_view scriptName) {
  MethodDeclaration declaration;
  // A text with no colon is a method without parameters, and the whole text is its selector, for
  // example "reload".
  if (text.find(':') == std::string_view::npos) {
    if (!isIdentifier(text))
      return std::nullopt;
    declaration.selector = text;
  } else {
    // "NSString *" holds a space, so parts are split at the spaces that follow a parameter name.
    std::size_t start = 0;
    while (start < text.size()) {
      // A part ends at the first space after its ')': in "a:(NSString *)x b:(double)y" the first
      // ')' closes the type, so the space inside "NSString *" is never a split point.
      auto close = text.find(')', start);
      if (close == std::string_view::npos)
        return std::nullopt;
      auto end = text.find(' ', close);
      if (end == std::string_view::npos)
        end = text.size();
      if (!readPart(text.substr(start, end - start), declaration))
        return std::nullopt;
      start = end + 1;
      if (end + 1 == text.size())
        return std::nullopt;  // a trailing space
    }
  }
  // Without a given script name, the first name part is used: selector "get:resolver:" gives
  // "get".
  declaration.scriptName = scriptName.empty()
                               ? declaration.selector.substr(0, declaration.selector.find(':'))
                               : std::string(scriptName);
  return declaration;
}

}  // namespace platform
