// Shows window main with the host's test page and its tray icon, for
// scripts/screenshot-host.sh. Ends after the given number of seconds.
// With --ui it shows corvane-ui's own page instead, in demo mode, with
// stand-ins for the app's commands.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <thread>

#include "config/app_context.h"
#include "config/embedded.h"
#include "host/app.h"

std::unique_ptr<corvane::config::AssetTable> make_host_test_page_assets();

namespace {

// Script handed to the page as its first step: it reads the tray picture, turns it into an image
// resource, creates the tray icon with id tray from it, releases the image resource and reports on
// the page.
constexpr const char* kTrayScript = R"((async () => {
  const ipc = window.__CORVANE_IPC__;
  const bytes = Array.from(new Uint8Array(await (await fetch('/assets/tray.png')).arrayBuffer()));
  const icon = await ipc.invoke('plugin:image|from_bytes', { bytes });
  await ipc.invoke('plugin:tray|new', { options: { id: 'tray', tooltip: 'Velmora', icon, handler: null } });
  await ipc.invoke('plugin:resources|close', { rid: icon });
  document.getElementById('status').textContent = 'bridge ready, tray icon created';
})())";

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  // Without a first argument the window stays up five seconds; atoi gives 0 for text that is not a
  // number.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  // The page is switched only when --ui is the second argument, after the seconds.
  const bool real_page = argc > 2 && std::string_view(argv[2]) == "--ui";
  auto context = config::build_context();
  context.assets = real_page ? make_ui_asset_table() : make_host_test_page_assets();
  bool steps_given = false;
  auto app =
      host::AppBuilder()
          .local_data_dir(std::filesystem::temp_directory_path() / "corvane-host-preview")
          .command_handler([&](host::Invocation& call) {
            // report is answered with null; next_step gets the tray script only while steps_given
            // is false, and null afterwards.
            if (call.name == "report")
              call.responder.resolve(nullptr);
            else if (call.name == "next_step")
              call.responder.resolve(steps_given ? nlohmann::json(nullptr) : nlohmann::json(kTrayScript));
            else
              return false;
            // Any call handled here sets steps_given, report included, so next_step gets the
            // script only if it is the first call handled.
            steps_given = true;
            return true;
          })
          .build(std::move(context));
  if (!app) {
    std::cerr << app.error().long_form() << "\n";
    return 1;
  }
  auto ran = app->run([seconds](host::App& running, const host::RunEvent& event) {
    if (event.kind != host::RunEventKind::ready) return;
    auto window = running.get_window("main");
    // Size, position and show are tried in turn; on the first failure the handler returns before
    // the timer that ends the loop is started.
    if (!window || !window->set_size({340, 260}) || !window->set_position({80, 80}) || !window->show())
      return;
    // The App handle is copied into the worker, which ends the loop with code 0 once the seconds
    // pass; run then returns that code.
    running.spawn([running, seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      running.exit(0);
    });
  });
  if (!ran) {
    std::cerr << ran.error().long_form() << "\n";
    return 1;
  }
  return *ran;
}
