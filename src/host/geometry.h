/*
 * Plain value types for screen geometry in physical pixels, each with a defaulted equality that
 * compares every field.
 */
#pragma once

#include <cstdint>
#include <string>

namespace corvane::host {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct Rect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  // Physical pixels per logical pixel: at 2.0, a 100-pixel logical width spans 200 physical
  // pixels.
  double scale_factor = 1.0;
  // What panels and docks leave free of the monitor.
  Rect work_area;
};

}  // namespace corvane::host
