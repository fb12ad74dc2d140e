#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "service/service_logger.h"

// Runs a program as a system service or, when the process was not started by
// the service manager, as a console program with the same start and stop.

namespace watchdog::service {

// Options for installation, by name.
using KeyValue = std::map<std::string, std::any>;

// The service's configuration. The caller owns it; a service handle keeps a
// reference to it.
struct Config {
  std::string Name;  // required: the service's name and its system-log identifier
  std::string DisplayName;
  std::string Description;
  std::string UserName;
  std::vector<std::string> Arguments;
  std::string Executable;
  std::vector<std::string> Dependencies;
  std::string WorkingDirectory;
  std::string ChRoot;
  KeyValue Option;
  std::map<std::string, std::string> EnvVars;
};

class Service;

// The program that runs as the service.
class Interface {
 public:
  virtual ~Interface() = default;
  virtual MaybeError Start(Service& s) = 0;
  virtual MaybeError Stop(Service& s) = 0;
};

// A program that wants Shutdown instead of Stop when the system shuts down.
class Shutdowner : public Interface {
 public:
  virtual MaybeError Shutdown(Service& s) = 0;
};

// The service handle.
class Service {
 public:
  virtual ~Service() = default;

  // The console logger in console mode, else SystemLogger(errs).
  virtual Result<std::shared_ptr<service::Logger>> Logger(ErrorSink errs) = 0;
  // Runs the program until the service manager stops it or, in console mode,
  // until the console's interrupt.
  virtual MaybeError Run() = 0;
  // DisplayName when set, else Name.
  virtual std::string String() const = 0;
  // A logger that writes to the system's log under the service's name.
  virtual Result<std::shared_ptr<service::Logger>> SystemLogger(ErrorSink errs) = 0;
};

// One kind of service system.
class System {
 public:
  virtual ~System() = default;
  virtual bool Detect() const = 0;
  // Whether the process runs interactively rather than under the service manager.
  virtual bool Interactive() const = 0;
  virtual Result<std::unique_ptr<Service>> New(Interface& program, const Config& config) const = 0;
  virtual std::string String() const = 0;
};

inline const Error ErrNameFieldRequired{"Config.Name field is required."};
inline const Error ErrNoServiceSystemDetected{"No service system detected."};

// A handle for `program` under the chosen system.
Result<std::unique_ptr<Service>> New(Interface& program, const Config& config);

// Offers `systems`; the first that detects itself becomes the chosen one.
void ChooseSystem(std::vector<std::shared_ptr<const System>> systems);

// The chosen system, or null.
const System* ChosenSystem();

// The one console logger ("I: ", "W: " and "E: " lines on standard error).
const std::shared_ptr<Logger>& ConsoleLogger();

// Whether the process runs interactively; fixed by StartUp.
bool Interactive();

// The first thing a program does, before any other start-up work: its
// standard descriptors open (OpenStandardDescriptors), then its signals
// (PrepareProcessSignals), so a stop signal that comes at any later moment
// ends the run in order.
void PrepareProcess();

// The wrapper's start-up, once, after PrepareProcess and before the command
// line is read: the console logger, the choice among `systems`, and whether
// the process runs as a service. When that cannot be told, writes the failure
// on standard error and ends the process with status 2.
void StartUp(std::vector<std::shared_ptr<const System>> systems, const Result<bool>& runsAsService);

}  // namespace watchdog::service
