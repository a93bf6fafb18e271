#include <list>
#include <mutex>

#include "platform/uikit.h"

namespace platform {
namespace {

// Filled during static initialisation, read afterwards; entries never move.
struct Registry {
  std::mutex mutex;
  std::list<ClassInfo> classes;  // guarded by mutex
};

Registry& registry() {
  static auto* instance = new Registry;  // never destroyed: classes are looked up until exit
  return *instance;
}

template <class Predicate>
Class findClass(Predicate matches) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& c : r.classes)
    if (matches(c))
      return &c;
  return nullptr;
}

}  // namespace

Class registerClass(std::string name, std::type_index type, std::shared_ptr<NSObject> (*make)()) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return &r.classes.emplace_back(ClassInfo{std::move(name), type, make});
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
