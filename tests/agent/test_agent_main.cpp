// test-agent: serves agent.v1 on a Unix socket for manual runs and scripts.
//
//   test-agent --socket PATH [--sample] [--items N [--item-bytes BYTES]]
//
// --sample sends one sample notification (Reboot, Pending, reminded, with a
// deadline) on every WatchNotifications stream as it opens; --items sends N
// of them instead, each padded to BYTES (a benchmark's stream). Prints "ready"
// once listening, then reads commands from standard input, one a line:
//   sample [MESSAGE]     push the sample notification to open streams, with
//                        MESSAGE (the rest of the line) as its custom message
//   branding TEXT        push a branding command to open streams
//   branding-on-open TEXT
//                        send a branding command first on every command stream
//                        as it opens (the text arrives before any page listens)
//   health VERSION 0|1 [DELAY_MS]
//                        answer health checks with this version and verdict,
//                        after DELAY_MS (a hung check when longer than the
//                        client waits)
//   end-streams          end every open stream with OK
//   fail-streams         end every open stream with UNAVAILABLE
//   accepted             print "accepted N ID...": the ids acknowledged so far
//   link                 print "link HEALTH_CHECKS OPEN_NOTIFICATIONS OPEN_COMMANDS"
//   quit                 stop (so does the end of input)
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/sample_notification.h"
#include "agent/test_agent.h"

namespace {

int usage() {
  std::cerr << "usage: test-agent --socket PATH [--sample] [--items N [--item-bytes BYTES]]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using corvane::testing::Stream;
  std::string socket_path;
  bool sample = false;
  std::size_t items = 0;
  std::size_t item_bytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) {
      socket_path = argv[++i];
    } else if (arg == "--sample") {
      sample = true;
    } else if (arg == "--items" && i + 1 < argc) {
      items = std::stoul(argv[++i]);
    } else if (arg == "--item-bytes" && i + 1 < argc) {
      item_bytes = std::stoul(argv[++i]);
    } else {
      return usage();
    }
  }
  if (socket_path.empty()) return usage();

  corvane::testing::TestAgent agent(socket_path);
  const auto sample_body = corvane::testing::sample_notifications_body(std::chrono::system_clock::now());
  if (sample) agent.set_on_open(Stream::notifications, {sample_body});
  if (items > 0) {
    agent.set_on_open(Stream::notifications,
                      std::vector<std::string>(items, corvane::testing::padded_to(sample_body, item_bytes)));
  }
  if (!agent.start()) {
    std::cerr << "test-agent: cannot listen on " << socket_path << "\n";
    return 1;
  }
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command == "sample") {
      std::string message;
      std::getline(words >> std::ws, message);
      agent.push(Stream::notifications,
                 corvane::testing::sample_notifications_body(std::chrono::system_clock::now(), message));
    } else if (command == "branding") {
      std::string text;
      std::getline(words >> std::ws, text);
      agent.push(Stream::commands, corvane::testing::TestAgent::branding_body(text));
    } else if (command == "branding-on-open") {
      std::string text;
      std::getline(words >> std::ws, text);
      agent.set_on_open(Stream::commands, {corvane::testing::TestAgent::branding_body(text)});
    } else if (command == "health") {
      std::string version;
      int healthy = 1;
      long delay_ms = 0;
      words >> version >> healthy >> delay_ms;
      agent.set_health_reply({corvane::testing::TestAgent::health_body(version, healthy != 0), ::grpc::Status::OK,
                              std::chrono::milliseconds(delay_ms)});
    } else if (command == "accepted") {
      const auto ids = agent.accepted_ids();
      std::cout << "accepted " << ids.size();
      for (const auto& id : ids) std::cout << ' ' << id;
      std::cout << std::endl;
    } else if (command == "end-streams") {
      agent.finish(Stream::notifications);
      agent.finish(Stream::commands);
    } else if (command == "fail-streams") {
      const ::grpc::Status failed(::grpc::StatusCode::UNAVAILABLE, "streams failed by the test agent");
      agent.finish(Stream::notifications, failed);
      agent.finish(Stream::commands, failed);
    } else if (command == "link") {
      std::cout << "link " << agent.health_checks() << ' ' << agent.open_streams(Stream::notifications) << ' '
                << agent.open_streams(Stream::commands) << std::endl;
    } else if (!command.empty()) {
      std::cerr << "test-agent: unknown command " << command << "\n";
    }
  }
  agent.stop();
  return 0;
}
