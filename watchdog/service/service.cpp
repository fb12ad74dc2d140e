/*
 * Keeps the process-wide service state: the offered systems, the chosen one and whether the
 * process runs interactively. StartUp fills it once, after PrepareProcess has opened the standard
 * descriptors and held the stop signals. New then asks the chosen system for a handle. Until
 * ChooseSystem has found a system that detects itself, New fails with ErrNoServiceSystemDetected.
 */
#include "service/service.h"

#include <cstdio>
#include <cstdlib>

#include "service/console.h"
#include "service/process_signals.h"
#include "service/standard_descriptors.h"

namespace watchdog::service {

namespace {

// Set during start-up and read-only afterwards.
struct ProcessValues {
  std::vector<std::shared_ptr<const System>> systemRegistry;
  std::shared_ptr<const System> system;
  bool interactive = true;
};

// A function-local static exists from its first use, whatever order the statics of other files are
// initialised in.
ProcessValues& processValues() {
  static ProcessValues values;
  return values;
}

}  // namespace

Result<std::unique_ptr<Service>> New(Interface& program, const Config& config) {
  if (config.Name.empty()) return ErrNameFieldRequired;
  const System* system = ChosenSystem();
  if (system == nullptr) return ErrNoServiceSystemDetected;
  return system->New(program, config);
}

void ChooseSystem(std::vector<std::shared_ptr<const System>> systems) {
  ProcessValues& values = processValues();
  values.systemRegistry = std::move(systems);
  // Reset first, so a later call in which no system detects itself leaves none chosen rather than
  // the earlier one; values.system keeps alive the object whose raw pointer ChosenSystem hands
  // out.
  values.system = nullptr;
  for (const auto& system : values.systemRegistry) {
    if (system->Detect()) {
      values.system = system;
      break;
    }
  }
}

const System* ChosenSystem() {
  return processValues().system.get();
}

const std::shared_ptr<Logger>& ConsoleLogger() {
  static const std::shared_ptr<Logger> logger = std::make_shared<consoleLogger>();
  return logger;
}

bool Interactive() {
  return processValues().interactive;
}

void PrepareProcess() {
  OpenStandardDescriptors();
  PrepareProcessSignals();
}

void StartUp(std::vector<std::shared_ptr<const System>> systems, const Result<bool>& runsAsService) {
  (void)ConsoleLogger();
  ChooseSystem(std::move(systems));
  // On failure the process ends after a system is already chosen but before the interactive flag
  // is set.
  if (!runsAsService.Ok()) {
    std::fprintf(stderr, "%s\n", runsAsService.Err().Text().c_str());
    std::exit(2);
  }
  // Until this line the flag keeps its default of true, so Interactive reads true before StartUp.
  processValues().interactive = !runsAsService.Value();
}

}  // namespace watchdog::service
