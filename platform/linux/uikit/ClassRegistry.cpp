#include <list>

#include "platform/Guarded.h"
#include "platform/uikit.h"

namespace platform {
namespace {

// Filled during static initialisation, read afterwards; entries never move.
using Registry = Guarded<std::list<ClassInfo>>;

Registry& registry() {
  static auto* instance = new Registry;  // never destroyed: classes are looked up until exit
  return *instance;
}

template <class Predicate>
Class findClass(Predicate matches) {
  auto classes = registry().lock();
  for (const auto& c : *classes)
    if (matches(c))
      return &c;
  return nullptr;
}

}  // namespace

Class registerClass(std::string name, std::type_index type, std::shared_ptr<NSObject> (*make)()) {
  return &registry().lock()->emplace_back(ClassInfo{std::move(name), type, make});
}

Class NSClassFromString(std::string_view name) {
  return findClass([&](const ClassInfo& c) { return c.name == name; });
}

Class classForType(std::type_index type) {
  return findClass([&](const ClassInfo& c) { return c.type == type; });
}

std::string NSStringFromClass(Class aClass) {
  return aClass ? aClass->name : std::string();
}

}  // namespace platform
