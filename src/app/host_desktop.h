#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "connection/agent/event_emitter.h"
#include "helpers/desktop.h"
#include "host/app.h"

// The desktop host seen through the interfaces of window sizing and placement
// and of the forwarders, which know nothing of GTK.
namespace corvane::app {

class HostDesktop final : public helpers::Desktop {
 public:
  explicit HostDesktop(host::App app) : app_(std::move(app)) {}

  std::shared_ptr<helpers::Window> window(std::string_view label) const override;
  std::shared_ptr<helpers::TrayIcon> tray_by_id(std::string_view id) const override;
  Result<std::optional<helpers::Monitor>> primary_monitor() const override;
  Result<std::optional<helpers::Monitor>> monitor_from_point(double x, double y) const override;
  Result<helpers::Point> cursor_position() const override;
  void post(std::function<void()> task) const override;

 private:
  host::App app_;
};

// Events go to every listener of every window.
class HostEventEmitter final : public agent::EventEmitter {
 public:
  explicit HostEventEmitter(host::App app) : app_(std::move(app)) {}

  using agent::EventEmitter::emit;
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload, Taken taken) override;
  Result<void> emit_retained(std::string_view event, const nlohmann::ordered_json& payload,
                             Taken taken) override;

 private:
  host::App app_;
};

}  // namespace corvane::app
