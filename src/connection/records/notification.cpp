/*
 * Gives the printed name of a notification title or status by indexing a fixed table with the
 * enum's underlying number.
 */
#include "connection/records/notification.h"

#include <array>

namespace corvane {
namespace {

// Entries follow the enumerators' order, so index 0 is NoUpdates; reordering either side shifts
// every later name.
constexpr std::array<std::string_view, 6> kTitleNames = {"NoUpdates",        "RestartRequired",
                                                         "RestartInitiated", "InstallUpdates",
                                                         "InstallStarted",   "SomethingFailed"};
constexpr std::array<std::string_view, 5> kStatusNames = {"Unspecified", "Pending", "InProgress", "Failed",
                                                          "Awaiting"};

}  // namespace

std::string_view name_of(NotificationTitle title) {
  // at() throws std::out_of_range for a number past the table instead of reading beyond it.
  return kTitleNames.at(static_cast<std::size_t>(title));
}

std::string_view name_of(NotificationStatus status) {
  return kStatusNames.at(static_cast<std::size_t>(status));
}

}  // namespace corvane
