/*
 * Lets any frame open the app's origin, and a subframe also about:blank.
 */
#include "host/navigation_policy.h"

#include "host/app_origin.h"

namespace corvane::host {

bool may_open(std::string_view target, Frame frame) {
  return is_app_origin(target) || (frame == Frame::sub && target == "about:blank");
}

}  // namespace corvane::host
