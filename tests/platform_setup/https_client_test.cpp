/*
 * Runs the HTTPS client against a loopback TLS server whose certificate comes from the shared test
 * PKI. The fixture's get builds a fresh client from HttpsSettings per call and streams the
 * response into a ResponseBody sink. CollectedBody records whether open ran and what bytes
 * arrived. ProbingBody, at open time, notes the network sockets that appeared since its snapshot
 * and what a child would inherit. The cases cover trust limited to the given CA file, inheritance
 * during a transfer, open on an empty body, refusal of plain http, the Accept header and the stall
 * limit.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <set>
#include <vector>

#include "platform/http_client.h"
#include "platform_setup/loopback_https_server.h"
#include "platform_setup/test_pki.h"
#include "support/child_process.h"

namespace corvane::platform {
namespace {

using testing::LoopbackHttpsServer;
using testing::TestPki;

class CollectedBody final : public ResponseBody {
 public:
  Result<void> open() override {
    opened = true;
    return {};
  }
  Result<void> write(std::string_view bytes) override {
    received += bytes;
    return {};
  }
  bool opened = false;
  std::string received;
};

// SO_DOMAIN reports a socket's address family; getsockopt fails on descriptors that are not
// sockets, so files and pipes give false.
bool is_network_socket(int descriptor) {
  int domain = 0;
  socklen_t length = sizeof domain;
  return getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
         (domain == AF_INET || domain == AF_INET6);
}

// While the transfer runs: the connection it opened since `before`, and what
// a child started at that moment inherits.
class ProbingBody final : public ResponseBody {
 public:
  Result<void> open() override {
    // Targets, not descriptor numbers, are compared with the snapshot; any IPv4 or IPv6 socket
    // whose target is new counts as opened by the transfer.
    for (const auto& [descriptor, target] : testing::open_descriptors()) {
      if (!before.contains(target) && is_network_socket(descriptor)) opened.insert(target);
    }
    inherited = testing::descriptors_a_child_inherits();
    return {};
  }
  Result<void> write(std::string_view) override { return {}; }

  std::set<std::string> before;
  std::set<std::string> opened;
  std::vector<std::string> inherited;
};

class HttpsClientTest : public ::testing::Test {
 protected:
  HttpsClientTest() : pki_(TestPki::instance()), server_(pki_.file("server.pem"), pki_.file("server.key")) {}

  Result<void> get(const std::string& path, ResponseBody& body, HttpsSettings settings) {
    auto client = make_https_client(settings);
    // A failure to create the client becomes the result itself, so callers see it the same way as
    // a failed request.
    if (!client) return std::move(client).error();
    return client.value()->get(server_.url(path), body);
  }

  HttpsSettings trusting() const { return {.ca_file = pki_.file("ca.pem")}; }

  const TestPki& pki_;
  LoopbackHttpsServer server_;
};

TEST_F(HttpsClientTest, TrustsTheGivenAuthorityAndNothingElse) {
  server_.respond("/file", 200, "payload");
  CollectedBody trusted;
  ASSERT_TRUE(get("/file", trusted, trusting()));
  EXPECT_TRUE(trusted.opened);
  EXPECT_EQ(trusted.received, "payload");

  CollectedBody system_roots;
  // With default settings the certificate issued by the test CA is refused, the error text names a
  // certificate, and the body is never opened.
  const auto refused = get("/file", system_roots, {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("certificate"), std::string::npos) << refused.error().text();
  EXPECT_FALSE(system_roots.opened);

  CollectedBody other_root;
  ASSERT_FALSE(get("/file", other_root, {.ca_file = pki_.file("other_ca.pem")}));
  EXPECT_FALSE(other_root.opened);
}

TEST_F(HttpsClientTest, ChildStartedDuringATransferHoldsNoDescriptorOfIt) {
  server_.respond("/file", 200, "payload");
  ProbingBody body;
  // The snapshot is taken before get creates the client, so any socket the client opens afterwards
  // counts as the transfer's.
  for (const auto& [descriptor, target] : testing::open_descriptors()) body.before.insert(target);
  ASSERT_TRUE(get("/file", body, trusting()));
  ASSERT_FALSE(body.opened.empty()) << "the transfer's connection was open";
  for (const auto& inherited : body.inherited) {
    EXPECT_FALSE(body.opened.contains(inherited)) << inherited << " of the transfer was inherited";
  }
}

TEST_F(HttpsClientTest, EmptySuccessfulBodyIsStillOpened) {
  server_.respond("/empty", 200, "");
  CollectedBody body;
  ASSERT_TRUE(get("/empty", body, trusting()));
  EXPECT_TRUE(body.opened);
}

TEST_F(HttpsClientTest, PlainHttpIsRefusedBeforeAnyRequest) {
  auto client = make_https_client(trusting());
  ASSERT_TRUE(client);
  CollectedBody body;
  ASSERT_FALSE(client.value()->get(fmt::format("http://127.0.0.1:{}/file", server_.port()), body));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpsClientTest, AsksForAnyType) {
  server_.respond("/file", 200, "payload");
  CollectedBody body;
  ASSERT_TRUE(get("/file", body, trusting()));
  ASSERT_EQ(server_.request_heads().size(), 1U);
  EXPECT_NE(server_.request_heads()[0].find("\r\nAccept: */*"), std::string::npos)
      << server_.request_heads()[0];
}

TEST_F(HttpsClientTest, TransferThatStallsEndsAtTheStallLimit) {
  // The head promises 100 bytes but only two follow and the server then sends nothing, so only the
  // one-second stall limit can end the transfer.
  server_.stall("/stall", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
  CollectedBody body;
  auto settings = trusting();
  settings.stall_timeout = std::chrono::seconds(1);
  const auto stalled = get("/stall", body, settings);
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().text().find("failed to download"), std::string::npos) << stalled.error().text();
}

}  // namespace
}  // namespace corvane::platform
