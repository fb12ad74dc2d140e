/*
 * Implements Logind over sd-login. SessionIDs lists the session IDs, and Describe fills a
 * LoginSession from the per-session getters. Each C string that sd-login hands back is copied into
 * a std::string and freed. A negative status is a negated errno value and becomes a SystemError.
 */
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>

#include "platform/logind.h"

namespace watchdog::platform {

namespace {

// Takes ownership of a string that sd-login allocated.
std::string takeString(char* text) {
  // A null result from a getter becomes an empty string.
  std::string value = text != nullptr ? text : "";
  std::free(text);
  return value;
}

using StringGetter = int (*)(const char* session, char** value);

Result<std::string> readString(StringGetter getter, const std::string& session) {
  char* text = nullptr;
  const int status = getter(session.c_str(), &text);
  // Negating the status gives back the errno value.
  if (status < 0) return SystemError(-status);
  return takeString(text);
}

// A property that a session may lack (no seat, no X11 display).
Result<std::string> readOptionalString(StringGetter getter, const std::string& session) {
  char* text = nullptr;
  const int status = getter(session.c_str(), &text);
  // ENODATA means the session lacks the property, such as an ssh session's seat. It becomes an
  // empty string, which isUsersActiveDesktop treats as no seat.
  if (status == -ENODATA) return std::string();
  if (status < 0) return SystemError(-status);
  return takeString(text);
}

class SystemLogind final : public Logind {
 public:
  Result<std::vector<std::string>> SessionIDs() const override {
    char** list = nullptr;
    const int count = sd_get_sessions(&list);
    if (count < 0) return SystemError(-count);
    std::vector<std::string> ids;
    // Each of the count strings is freed through takeString before the array itself is freed.
    for (int i = 0; i < count; ++i) ids.push_back(takeString(list[i]));
    std::free(list);
    return ids;
  }

  Result<LoginSession> Describe(const std::string& id) const override {
    LoginSession session;
    session.id = id;
    // Class, type and state are required: a failure on any of them fails Describe, as it does for
    // a session that ended after it was listed, and FindGraphicalSessions then skips that session.
    for (auto [field, getter] :
         {std::pair{&session.session_class, &sd_session_get_class},
          std::pair{&session.type, &sd_session_get_type}, std::pair{&session.state, &sd_session_get_state}}) {
      auto value = readString(getter, id);
      if (!value.Ok()) return value.Err();
      *field = std::move(value).Value();
    }
    for (auto [field, getter] : {std::pair{&session.seat, &sd_session_get_seat},
                                 std::pair{&session.display, &sd_session_get_display}}) {
      auto value = readOptionalString(getter, id);
      if (!value.Ok()) return value.Err();
      *field = std::move(value).Value();
    }
    // sd-login writes a uid_t, which is then stored in the field's 32-bit unsigned type.
    uid_t uid = 0;
    if (const int status = sd_session_get_uid(id.c_str(), &uid); status < 0) return SystemError(-status);
    session.uid = uid;
    return session;
  }
};

}  // namespace

std::unique_ptr<Logind> MakeSystemLogind() {
  return std::make_unique<SystemLogind>();
}

}  // namespace watchdog::platform
