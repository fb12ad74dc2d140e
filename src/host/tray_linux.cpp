// GtkStatusIcon is the XEmbed tray icon, which GTK 3 marks deprecated.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "host/app_state_linux.h"
#include "host/command_args.h"
#include "host/tray_event.h"

namespace corvane::host {
namespace {

// Gives the icon's area in physical pixels, scaled by the factor at its top-left corner, and none
// when GTK reports no geometry or an empty area. A 22 by 22 area at (100, 0) with scale 2 gives a
// 44 by 44 rect at (200, 0).
std::optional<Rect> icon_rect(GtkStatusIcon* icon) {
  GdkRectangle area;
  if (!gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr) || area.width <= 0 || area.height <= 0)
    return std::nullopt;
  const int scale = scale_at(area.x, area.y);
  return Rect{
      {area.x * scale, area.y * scale},
      {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)}};
}

// The signal data for one icon. The app is borrowed, and the tray is held weakly so that a removed
// tray makes the callbacks do nothing.
struct TrayBinding {
  AppState* app;
  std::weak_ptr<TrayState> tray;
};

// Serves both presses and releases. It returns FALSE, leaving the event to GTK, when the tray, its
// handler or its icon is gone, for triple presses, and for unknown buttons. GDK reports a double
// press in addition to the single presses before it, so the page sees clicks and then a
// double_click.
gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* binding = static_cast<TrayBinding*>(data);
  const auto tray = binding->tray.lock();
  if (!tray || !tray->handler || !tray->icon) return FALSE;
  if (event->type == GDK_3BUTTON_PRESS) return FALSE;
  const auto button = mouse_button(event->button);
  if (!button) return FALSE;

  TrayEvent out;
  out.type = event->type == GDK_2BUTTON_PRESS ? TrayEventType::double_click : TrayEventType::click;
  out.id = tray->id;
  out.button = *button;
  out.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::up : ButtonState::down;
  // Root coordinates are in logical pixels, and multiplying by the scale at the pointer makes them
  // physical: (50.5, 10) at scale 2 gives (101, 20).
  const int scale = scale_at(event->x_root, event->y_root);
  out.position = {static_cast<std::int32_t>(event->x_root * scale),
                  static_cast<std::int32_t>(event->y_root * scale)};
  out.rect = icon_rect(tray->icon);
  // The event goes to the window and the callback recorded when the tray was created.
  binding->app->dispatch_to_page(tray->handler_window, *tray->handler, to_json(out));
  return TRUE;
}

// The resource id must name a tray: a missing id, or one that names an image, throws
// ArgumentError.
std::shared_ptr<TrayState> tray_of(AppState& app, std::uint32_t rid) {
  const auto found = app.resources.find(rid);
  if (found != app.resources.end()) {
    if (auto* tray = std::get_if<std::shared_ptr<TrayState>>(&found->second)) return *tray;
  }
  throw ArgumentError(fmt::format("tray icon resource {} does not exist", rid));
}

GdkPixbuf* image_of(AppState& app, std::uint32_t rid) {
  const auto found = app.resources.find(rid);
  if (found != app.resources.end()) {
    if (auto* image = std::get_if<GdkPixbuf*>(&found->second)) return *image;
  }
  throw ArgumentError(fmt::format("image resource {} does not exist", rid));
}

// An absent key gives null, meaning no image; an id that is present but names no image throws.
GdkPixbuf* optional_image(AppState& app, const nlohmann::json& args, std::string_view key) {
  const auto rid = optional_arg<std::uint32_t>(args, key);
  return rid ? image_of(app, *rid) : nullptr;
}

// Decodes the bytes with a pixbuf loader into a new reference that the caller owns.
Result<GdkPixbuf*> decode_image(const std::vector<std::uint8_t>& bytes) {
  // GdkPixbuf takes no empty buffer: it complains on the log and fails.
  if (bytes.empty()) return Error("failed to decode the image").caused_by(Error("the image has no bytes"));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  // The loader owns its pixbuf, so the image is referenced before the loader is released. On
  // failure the loader is closed again, ignoring the error, before it is dropped.
  GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image) g_object_ref(image);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (image) return image;
  Error failure(error ? error->message : "the image has no pixels");
  if (error) g_error_free(error);
  return Error("failed to decode the image").caused_by(std::move(failure));
}

// Refuses a duplicate id, builds and shows the icon, registers it as a resource and in trays, and
// answers with [rid, id]. Without an id, one is made from the next resource id, such as tray-7.
void create_tray(AppState& app, Invocation& call) {
  const auto options = read_object_arg(call.args, "options");
  const auto id = read_optional_arg<std::string>(options, "id", fmt::format("tray-{}", app.next_rid));
  if (app.handle().tray_by_id(id))
    throw ArgumentError(fmt::format("a tray icon with id {} already exists", id));
  GdkPixbuf* image = optional_image(app, options, "icon");
  const auto tooltip = optional_arg<std::string>(options, "tooltip");

  auto tray = std::make_shared<TrayState>();
  tray->id = id;
  tray->handler = optional_arg<std::int64_t>(options, "handler");
  tray->handler_window = call.window_label;
  tray->icon = image ? gtk_status_icon_new_from_pixbuf(image) : gtk_status_icon_new();
  if (tooltip) gtk_status_icon_set_tooltip_text(tray->icon, tooltip->c_str());
  gtk_status_icon_set_title(tray->icon, id.c_str());
  // The icon's data owns the binding, so the binding is deleted along with the icon.
  auto* binding = new TrayBinding{&app, tray};
  g_object_set_data_full(G_OBJECT(tray->icon), "corvane-binding", binding,
                         [](gpointer owned) { delete static_cast<TrayBinding*>(owned); });
  g_signal_connect(tray->icon, "button-press-event", G_CALLBACK(on_button), binding);
  g_signal_connect(tray->icon, "button-release-event", G_CALLBACK(on_button), binding);
  gtk_status_icon_set_visible(tray->icon, TRUE);

  // The trays map, guarded by app.mutex, is what get_by_id and the navigation handler read.
  tray->rid = app.add_resource(tray);
  {
    std::lock_guard lock(app.mutex);
    app.trays.emplace(id, tray);
  }
  call.responder.resolve(nlohmann::json::array({tray->rid, id}));
}

}  // namespace

const std::string& TrayIcon::id() const {
  return state_->id;
}

Result<std::optional<Rect>> TrayIcon::rect() const {
  return app_->ui.call<std::optional<Rect>>([tray = state_]() -> Result<std::optional<Rect>> {
    if (!tray->icon) return Error(fmt::format("tray icon {} was removed", tray->id));
    return icon_rect(tray->icon);
  });
}

void register_tray_commands(AppState& app) {
  auto add = [&](std::string_view key, PluginCommand command) {
    app.router.add_command(std::string(key), std::move(command));
  };
  add("plugin:tray|new", [&app](Invocation& call) { create_tray(app, call); });
  // Answers with the tray's resource id, or null when no tray has that id.
  add("plugin:tray|get_by_id", [&app](Invocation& call) {
    const auto id = read_arg<std::string>(call.args, "id");
    std::lock_guard lock(app.mutex);
    const auto found = app.trays.find(id);
    call.responder.resolve(found == app.trays.end() ? nlohmann::json(nullptr)
                                                    : nlohmann::json(found->second->rid));
  });
  // An unknown id is not an error. The tray is copied out under the lock and removed once the lock
  // is released.
  add("plugin:tray|remove_by_id", [&app](Invocation& call) {
    const auto id = read_arg<std::string>(call.args, "id");
    std::shared_ptr<TrayState> tray;
    {
      std::lock_guard lock(app.mutex);
      if (const auto found = app.trays.find(id); found != app.trays.end()) tray = found->second;
    }
    if (tray) app.remove_tray(tray);
    call.responder.resolve(nullptr);
  });
  add("plugin:tray|set_icon", [&app](Invocation& call) {
    // Each setter first resolves the rid to a tray, so an unknown rid throws before any GTK call
    // is made.
    const auto tray = tray_of(app, read_arg<std::uint32_t>(call.args, "rid"));
    GdkPixbuf* image = optional_image(app, call.args, "icon");
    gtk_status_icon_set_from_pixbuf(tray->icon, image);
    call.responder.resolve(nullptr);
  });
  add("plugin:tray|set_tooltip", [&app](Invocation& call) {
    const auto tray = tray_of(app, read_arg<std::uint32_t>(call.args, "rid"));
    const auto tooltip = optional_arg<std::string>(call.args, "tooltip");
    gtk_status_icon_set_tooltip_text(tray->icon, tooltip ? tooltip->c_str() : nullptr);
    call.responder.resolve(nullptr);
  });
  add("plugin:tray|set_visible", [&app](Invocation& call) {
    const auto tray = tray_of(app, read_arg<std::uint32_t>(call.args, "rid"));
    gtk_status_icon_set_visible(tray->icon, read_arg<bool>(call.args, "visible"));
    call.responder.resolve(nullptr);
  });
  add("plugin:tray|set_title", [&app](Invocation& call) {
    const auto tray = tray_of(app, read_arg<std::uint32_t>(call.args, "rid"));
    const auto title = optional_arg<std::string>(call.args, "title");
    // Without a title it falls back to the tray id, which is the title set at creation.
    gtk_status_icon_set_title(tray->icon, title ? title->c_str() : tray->id.c_str());
    call.responder.resolve(nullptr);
  });
  // An XEmbed tray has neither template images nor a menu of ours: accepted, without effect.
  for (const auto* key : {"plugin:tray|set_icon_as_template", "plugin:tray|set_show_menu_on_left_click"}) {
    // Still checks the rid, so a bad one fails just as it does for the other setters.
    add(key, [&app](Invocation& call) {
      tray_of(app, read_arg<std::uint32_t>(call.args, "rid"));
      call.responder.resolve(nullptr);
    });
  }
  add("plugin:image|from_bytes", [&app](Invocation& call) {
    auto image = decode_image(read_arg<std::vector<std::uint8_t>>(call.args, "bytes"));
    // A decode failure rejects the call; on success the page gets the new image's resource id.
    if (!image) return call.responder.reject(image.error().long_form());
    call.responder.resolve(app.add_resource(*image));
  });
  add("plugin:resources|close", [&app](Invocation& call) {
    const auto rid = read_arg<std::uint32_t>(call.args, "rid");
    const auto found = app.resources.find(rid);
    if (found == app.resources.end()) throw ArgumentError(fmt::format("resource {} does not exist", rid));
    // A tray goes through remove_tray, the same path as remove_by_id; any other resource is an
    // image, whose reference is dropped and whose entry is erased.
    if (auto* tray = std::get_if<std::shared_ptr<TrayState>>(&found->second)) {
      app.remove_tray(std::shared_ptr<TrayState>(*tray));
    } else {
      g_object_unref(std::get<GdkPixbuf*>(found->second));
      app.resources.erase(found);
    }
    call.responder.resolve(nullptr);
  });
}

}  // namespace corvane::host
