/*
 * Exercises the byte streams that carry a job in and out, including the conversion between stored
 * line endings and single line feeds. Reading tests deliver stored bytes through read_byte until
 * its end marker. Writing tests push text through put_text and then look at the bytes that arrived
 * or at the error finish_output returns. Failures are provoked with real descriptors: a full
 * device, a sealed file, a closed descriptor and a full pipe.
 */
#include "streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "test_support.h"

namespace quendle {
namespace {

using test::MemoryInput;
using test::MemoryOutput;

// Everything the stream delivers, bytes as they come and "<end>" once.
std::string read_all(std::string_view stored) {
  MemoryInput input(stored);
  std::string delivered;
  // The result stays an int until it has been compared, so that byte 0xff, which the table
  // contains, is not taken for the end.
  for (int c; (c = read_byte(*input.stream)) != END_OF_STREAM;) delivered += static_cast<char>(c);
  EXPECT_EQ(read_byte(*input.stream), END_OF_STREAM) << "the end must last";
  return delivered;
}

// Only a carriage return directly before a line feed is dropped: in "\r\r\n" the first one stays
// and the second joins the line feed. Control-Z ends the text even when it is met while looking
// past a carriage return, as in "\r\x1a\n".
TEST(ReadByte, FollowsTheTextStreamConvention) {
  struct Case {
    std::string_view stored, delivered;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb", "a\rb"},
      {"a\r", "a\r"},
      {"\r\r\n", "\r\n"},
      {"\n\r", "\n\r"},
      {"ab\x1a"
       "cd",
       "ab"},
      {"\r\x1a\n", "\r"},
      {"\x1a", ""},
      {std::string_view("\0\xff\x04\x0c", 4), std::string_view("\0\xff\x04\x0c", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.stored), c.delivered) << testing::PrintToString(c.stored);
  }
}

TEST(ReadByte, JoinsCarriageReturnAndLineFeedAcrossBlocks) {
  // Puts the carriage return in the last byte of one block and the line feed in the first of the
  // next, so the pair can be joined only by reading on.
  std::string stored(STREAM_BUFFER_SIZE - 1, 'a');
  stored += "\r\nb";
  std::string expected(STREAM_BUFFER_SIZE - 1, 'a');
  expected += "\nb";
  EXPECT_EQ(read_all(stored), expected);

  // Here the byte after the block boundary is no line feed, so both the carriage return and the
  // "b" must be delivered.
  stored = std::string(STREAM_BUFFER_SIZE - 1, 'a') + "\rb";
  EXPECT_EQ(read_all(stored), stored);
}

TEST(ReadByte, ControlZEndsTheStreamInAnyBlock) {
  std::string stored(STREAM_BUFFER_SIZE, 'a');
  // The literal is split because a hexadecimal escape would otherwise take the "b" as another
  // digit.
  stored +=
      "\x1a"
      "b";
  EXPECT_EQ(read_all(stored), std::string(STREAM_BUFFER_SIZE, 'a'));
  // Nor is the block behind it read.
  EXPECT_EQ(read_all("a\x1a" + std::string(STREAM_BUFFER_SIZE, 'b')), "a");
}

TEST(OpenInput, ReportsWhyAFileDoesNotOpen) {
  auto in = std::make_unique<InputStream>();
  EXPECT_EQ(open_input(*in, "/nonexistent/file"), ENOENT);
  EXPECT_EQ(open_input(*in, ""), ENOENT);
  // Linux lets a directory be opened for reading, so a successful open alone is not enough to
  // accept a path.
  EXPECT_EQ(open_input(*in, "/"), EISDIR);
}

TEST(PutByte, WritesLineFeedAsCarriageReturnLineFeed) {
  MemoryOutput output;
  put_text(*output.stream, "a\nb\r\f\x04");
  EXPECT_EQ(output.bytes(), "a\r\nb\r\f\x04");
}

TEST(PutByte, CarriesEveryByteAcrossBlocks) {
  MemoryOutput output;
  std::string text;
  for (std::size_t i = 0; i < 3 * STREAM_BUFFER_SIZE; ++i) text += static_cast<char>('a' + i % 26);
  // The line feed becomes two bytes, of which the carriage return fills the last place of the
  // first block and the line feed starts the second.
  text[STREAM_BUFFER_SIZE - 1] = '\n';
  put_text(*output.stream, text);
  EXPECT_EQ(output.bytes(), test::dos(text));
}

TEST(FinishOutput, ReportsAFailedWrite) {
  auto out = std::make_unique<OutputStream>();
  // This device opens normally but refuses every write with ENOSPC.
  out->fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(out->fd, 0);
  put_text(*out, "text\n");
  EXPECT_EQ(finish_output(*out), ENOSPC);
}

TEST(FinishOutput, ReportsTheErrorOfTheWriteThatFailed) {
  // A sealed file refuses every write with EPERM, the error numbered 1.
  auto out = std::make_unique<OutputStream>();
  // Without MFD_ALLOW_SEALING the file could not be given the write seal below.
  out->fd = memfd_create("sealed", MFD_ALLOW_SEALING);
  ASSERT_GE(out->fd, 0);
  ASSERT_EQ(fcntl(out->fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
  put_text(*out, "text\n");
  EXPECT_EQ(finish_output(*out), EPERM);
}

TEST(FinishOutput, SucceedsWhenEveryByteArrives) {
  for (std::string_view text : {"text\n", "x"}) {
    MemoryOutput output;
    put_text(*output.stream, text);
    EXPECT_EQ(finish_output(*output.stream), 0) << text;
  }
}

TEST(FinishOutput, ReportsAFailedCloseOnlyAfterOutput) {
  // The descriptor is closed behind the stream's back, so that its own
  // close fails.
  for (std::string_view text : {"", "x"}) {
    auto out = std::make_unique<OutputStream>();
    out->fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(out->fd, 0);
    put_text(*out, text);
    // Sends the "x" while the descriptor is still open. Left in the buffer, it would fail as a
    // write, and the EBADF expected below would say nothing about the close.
    drain(*out);
    close(out->fd);
    EXPECT_EQ(finish_output(*out), text.empty() ? 0 : EBADF) << text;
  }
}

TEST(Drain, WritesNothingMoreAfterAFailedWrite) {
  // A full pipe that will not wait refuses a write, then empties: what
  // follows must stay out of it, or the job would lose bytes in its middle.
  int ends[2];
  // With O_NONBLOCK the filling and emptying loops below end with an error where they would
  // otherwise wait forever.
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  std::string block(4096, 'f');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  auto out = std::make_unique<OutputStream>();
  out->fd = ends[1];
  put_text(*out, "lost");
  drain(*out);
  EXPECT_EQ(out->write_error, EAGAIN);
  while (read(ends[0], block.data(), block.size()) > 0) {
  }
  // The pipe has room again, so only the remembered write_error can keep these bytes out.
  put_text(*out, "dropped");
  EXPECT_EQ(finish_output(*out), EAGAIN);
  // A result of 0 means end of file, which needs the pipe to be empty and its writing end closed
  // by finish_output. An open writing end would give -1 instead, and that is also why only the
  // reading end is closed below.
  EXPECT_EQ(read(ends[0], block.data(), block.size()), 0) << "bytes after the failure";
  close(ends[0]);
}

}  // namespace
}  // namespace quendle
