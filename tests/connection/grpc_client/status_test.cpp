/*
 * Checks the Status helpers: percent_decode for grpc-message values, the display and debug text of
 * a Status with and without details, metadata and source, and the mapping from wire numbers and
 * HTTP status codes to StatusCode.
 */
#include "connection/grpc_client/status.h"

#include <gtest/gtest.h>

namespace corvane::grpc {
namespace {

TEST(Status, PercentDecodesGrpcMessage) {
  struct Case {
    std::string_view encoded;
    std::string_view decoded;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"100%25 done", "100% done"},
      {"caf%C3%A9", "caf\xc3\xa9"},
      {"line%0Abreak", "line\nbreak"},
      {"bad %zz and %4", "bad %zz and %4"},  // not an escape: kept
      {"%", "%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(percent_decode(c.encoded), c.decoded);
  }
}

TEST(Status, DisplayAndDebugForms) {
  const auto plain = Status(StatusCode::unavailable, "agent \"down\"");
  EXPECT_EQ(plain.display(), R"(status: Unavailable, message: "agent \"down\"", details: [], metadata: {})");
  EXPECT_EQ(plain.debug(), R"(Status { code: Unavailable, message: "agent \"down\"" })");

  // Each with_ call returns a Status, so the chain builds one value that carries all four extras.
  const auto full = Status(StatusCode::internal, "boom")
                        .with_details("\x01\x02")
                        .with_metadata({{"x-trace", "abc"}})
                        .with_source(Error("transport error").caused_by(Error("os error 2")));
  // Details print as decimal byte values, so the two bytes 1 and 2 show as [1, 2].
  EXPECT_EQ(full.display(),
            R"(status: Internal, message: "boom", details: [1, 2], metadata: {"x-trace": "abc"})");
  EXPECT_EQ(full.debug(),
            R"(Status { code: Internal, message: "boom", details: [1, 2], metadata: {"x-trace": "abc"}, )"
            R"(source: "transport error\n\nCaused by:\n    os error 2" })");
  // to_error turns the source chain into a list of causes, outermost first.
  EXPECT_EQ(full.to_error().causes(), (std::vector<std::string>{"transport error", "os error 2"}));

  // An ok status with an empty message shows only its code in the debug form.
  EXPECT_EQ(Status(StatusCode::ok, "").debug(), "Status { code: Ok }");
}

TEST(Status, CodesFromTheWireAndFromHttp) {
  EXPECT_EQ(code_from_number(16), StatusCode::unauthenticated);
  EXPECT_EQ(code_from_number(17), StatusCode::unknown);
  // Numbers outside the known codes, such as 17 and -1 here, map to unknown.
  EXPECT_EQ(code_from_number(-1), StatusCode::unknown);
  EXPECT_EQ(code_from_http_status(404), StatusCode::unimplemented);
  EXPECT_EQ(code_from_http_status(503), StatusCode::unavailable);
  // An HTTP status with no mapping of its own, such as 500, gives unknown.
  EXPECT_EQ(code_from_http_status(500), StatusCode::unknown);
}

}  // namespace
}  // namespace corvane::grpc
