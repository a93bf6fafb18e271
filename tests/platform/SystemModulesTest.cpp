/*
 * Checks the registry of script modules linked into this binary: which classes register, their
 * order, and whether registration finishes before main. It then checks the class-level answers and
 * every exported method record, walking modules and methods in registry order against an expected
 * table. Each record's declaration must parse and match the parameters of the member function it
 * is bound to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/runtime/MethodDeclaration.h"
#include "platform/linux/runtime/ModuleRegistry.h"

namespace {

// Collects the runtime names in the order registeredScriptModules() yields them.
std::vector<std::string> runtimeNames() {
  std::vector<std::string> names;
  for (const auto* moduleClass : platform::registeredScriptModules())
    names.emplace_back(moduleClass->runtimeName);
  return names;
}

// Read during dynamic initialisation, which runs after the load-time constructors and before
// main.
const std::vector<std::string> registeredBeforeMain = runtimeNames();

// One expected exported record: owning module, declaration text and whether it is blocking
// synchronous.
struct RecordRow {
  const char* module;
  const char* declarationText;
  bool isBlockingSynchronous;
};

}  // namespace

// Comparing the snapshot taken before main with a fresh read shows registration is done at load
// time and nothing is added later.
TEST(SystemModulesTest, TheThreeModulesRegisterBeforeMainInTheirOrder) {
  const std::vector<std::string> expected = {"WearableBridgeModule", "PlatformModule",
                                             "TVAppUpdate"};
  EXPECT_EQ(registeredBeforeMain, expected);
  EXPECT_EQ(runtimeNames(), expected);
}

TEST(SystemModulesTest, ClassLevelAnswers) {
  for (const auto* moduleClass : platform::registeredScriptModules()) {
    // No module gives a script-visible name, and only WearableBridgeModule asks for main queue
    // setup.
    EXPECT_EQ(moduleClass->scriptVisibleName(), "") << moduleClass->runtimeName;
    EXPECT_EQ(moduleClass->needsMainQueueSetup(),
              moduleClass->runtimeName == "WearableBridgeModule")
        << moduleClass->runtimeName;
  }
}

TEST(SystemModulesTest, TheThirteenRecordsOfTheSystem) {
  // Rows follow registry order: module by module, then each module's methods in order. Only
  // PlatformModule's two parameterless methods are blocking synchronous.
  const RecordRow expected[] = {
      {"WearableBridgeModule",
       "syncSnapshot:(NSString *)jsonString resolve:(ResolveHandler)resolve "
       "reject:(RejectHandler)reject",
       false},
      {"WearableBridgeModule",
       "isWatchReachable:(ResolveHandler)resolve reject:(RejectHandler)reject", false},
      {"WearableBridgeModule",
       "pushWatchStatus:(NSString *)message resolve:(ResolveHandler)resolve "
       "reject:(RejectHandler)reject",
       false},
      {"WearableBridgeModule",
       "syncAuthToken:(NSString *)token apiBaseUrl:(NSString *)apiBaseUrl "
       "resolve:(ResolveHandler)resolve reject:(RejectHandler)reject",
       false},
      {"WearableBridgeModule",
       "clearAuthToken:(ResolveHandler)resolve reject:(RejectHandler)reject", false},
      {"WearableBridgeModule", "addListener:(NSString *)eventName", false},
      {"WearableBridgeModule", "removeListeners:(double)count", false},
      {"PlatformModule", "isMacCatalyst", true},
      {"PlatformModule", "getDistributionChannel", true},
      {"TVAppUpdate", "getInstalledVersion:(ResolveHandler)resolve rejecter:(RejectHandler)reject",
       false},
      {"TVAppUpdate",
       "downloadAndOpenDmg:(NSString *)urlString version:(NSString *)version "
       "resolver:(ResolveHandler)resolve rejecter:(RejectHandler)reject",
       false},
      {"TVAppUpdate", "addListener:(NSString *)eventName", false},
      {"TVAppUpdate", "removeListeners:(double)count", false},
  };
  std::size_t row = 0;
  // Record addresses are gathered, so a count of 13 shows no two methods share a record, even
  // where two modules declare the same addListener or removeListeners text.
  std::set<const platform::ExportedMethodRecord*> distinct;
  for (const auto* moduleClass : platform::registeredScriptModules()) {
    for (const auto& method : moduleClass->methods) {
      // Stops before indexing past the table if the registry holds more methods than expected.
      ASSERT_LT(row, std::size(expected));
      const auto& record = method.record();
      EXPECT_EQ(moduleClass->runtimeName, expected[row].module) << "row " << row;
      EXPECT_STREQ(record.scriptName, "") << "row " << row;
      EXPECT_STREQ(record.declarationText, expected[row].declarationText) << "row " << row;
      EXPECT_EQ(record.isBlockingSynchronous, expected[row].isBlockingSynchronous) << "row " << row;
      distinct.insert(&record);
      // Every record is bound to a member function of the parameters it declares.
      auto declaration = platform::parseDeclaration(record.declarationText);
      ASSERT_TRUE(declaration) << record.declarationText;
      // Compared element by element with std::ranges::equal, which works whatever range type
      // method.parameters is.
      EXPECT_TRUE(std::ranges::equal(declaration->parameters, method.parameters))
          << record.declarationText;
      ++row;
    }
  }
  // Catches a registry with fewer methods than the table, which the loop alone would not notice.
  EXPECT_EQ(row, 13u);
  EXPECT_EQ(distinct.size(), 13u) << "each module has records of its own";
}
