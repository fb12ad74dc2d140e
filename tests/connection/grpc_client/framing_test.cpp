/*
 * Tests gRPC message framing. frame_message puts a flag byte and a four-byte big-endian length
 * before each body. MessageDeframer rebuilds whole messages from bytes fed in any split, refuses a
 * bad prefix with a Status, and reports whether input stopped inside a message.
 */
#include "connection/grpc_client/framing.h"

#include <gtest/gtest.h>

namespace corvane::grpc {
namespace {

// Builds a prefix by hand so a case can set any flag and length, most significant length byte
// first; for example, a length of 3 gives the bytes 0, 0, 0, 3 after the flag.
std::string prefix(char flag, std::uint32_t length) {
  std::string out(1, flag);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFFu);
  return out;
}

TEST(Framing, FramesABody) {
  // The explicit size of 8 keeps the embedded zero bytes, which a constructor reading a C string
  // would stop at.
  EXPECT_EQ(frame_message("abc"), std::string("\0\0\0\0\x03"
                                              "abc",
                                              8));
  EXPECT_EQ(frame_message(""), std::string(5, '\0'));
}

TEST(Framing, ReassemblesMessagesFromAnySplit) {
  const std::string wire = frame_message("first") + frame_message("") + frame_message("third one");
  // Each chunk size from one byte up to the whole wire is tried, so every split point is hit:
  // inside prefixes, inside bodies, and around the empty middle message whose prefix stands alone.
  for (std::size_t chunk = 1; chunk <= wire.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    MessageDeframer deframer;
    std::deque<std::string> messages;
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
      // feed returns an empty optional while all is well, so any failure value stops the case.
      ASSERT_FALSE(deframer.feed(std::string_view(wire).substr(at, chunk), messages));
    }
    EXPECT_EQ(messages, (std::deque<std::string>{"first", "", "third one"}));
    // Once the last chunk is in, nothing partial may be left buffered.
    EXPECT_FALSE(deframer.mid_message());
  }
}

TEST(Framing, RefusesBadPrefixesBeforeReadingTheBody) {
  struct Case {
    std::string wire;
    StatusCode code;
    std::string message;
  };
  const Case cases[] = {
      {prefix('\1', 3) + "abc", StatusCode::internal,
       "protocol error: received a compressed message, but no compression was negotiated"},
      {prefix('\2', 3) + "abc", StatusCode::internal, "protocol error: invalid compression flag: 2"},
      // Only the prefix arrives: the length alone is refused, no room is made.
      {prefix('\0', 0xFFFFFFFFu), StatusCode::out_of_range,
       "Error, decoded message length too large: found 4294967295 bytes, the limit is: 4194304 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh deframer for each case, so one refusal leaves no state for the next.
    MessageDeframer deframer;
    std::deque<std::string> messages;
    auto failure = deframer.feed(c.wire, messages);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), c.code);
    EXPECT_EQ(failure->message(), c.message);
    // A refused message delivers nothing, not even its body bytes.
    EXPECT_TRUE(messages.empty());
  }
}

TEST(Framing, KnowsWhenBytesEndInsideAMessage) {
  MessageDeframer deframer;
  std::deque<std::string> messages;
  // The framed "abcdef" is 11 bytes; the first 7 hold the whole prefix and two body bytes, so the
  // deframer must report that it is mid-message.
  ASSERT_FALSE(deframer.feed(frame_message("abcdef").substr(0, 7), messages));
  EXPECT_TRUE(deframer.mid_message());
}

}  // namespace
}  // namespace corvane::grpc
