#include "report/file_writer.h"

#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

long file_size(FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string contents(FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  return text;
}

// Pieces of every length around the block size, some far longer, some
// empty, written through the writer and through a fully buffered stdio
// stream of the same block: the bytes are the same, and so is how much of
// them has reached the file after every piece.
TEST(FileWriterTest, WritesTheFileWhenAndWhereStdioWould) {
  constexpr size_t kBlock = 256;
  std::mt19937 random(7);
  std::vector<std::string> pieces;
  for (int i = 0; i < 400; ++i) {
    size_t length = i % 50 == 0 ? 3 * kBlock + random() % kBlock : random() % (kBlock + 2);
    if (i % 17 == 0) length = kBlock;
    std::string piece(length, static_cast<char>('a' + i % 26));
    pieces.push_back(piece);
  }
  pieces.insert(pieces.begin() + 3, std::string());

  FILE* ours = std::tmpfile();
  FILE* theirs = std::tmpfile();
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(theirs, nullptr);
  FileWriter::unbuffer(ours);
  std::vector<char> stdio_buffer(kBlock);
  std::setvbuf(theirs, stdio_buffer.data(), _IOFBF, kBlock);
  std::string expected;
  {
    FileWriter writer(ours, kBlock);
    for (const std::string& piece : pieces) {
      writer.put(piece.data(), piece.size());
      std::fwrite(piece.data(), 1, piece.size(), theirs);
      expected += piece;
      ASSERT_EQ(file_size(ours), file_size(theirs)) << "after " << expected.size() << " bytes";
    }
    writer.put("tail");
    writer.put_number(-1234567890123);
    writer.put_char('!');
    writer.put_text(std::string("end"));
  }
  expected += "tail-1234567890123!end";
  std::fflush(theirs);
  EXPECT_EQ(contents(ours), expected);
  std::fclose(ours);
  std::fclose(theirs);
}

// On a regular file the blocks are written on another thread: pieces of
// every size around the block (empty, exact, several blocks long) arrive
// whole and in order, flush() waits until everything so far is in the
// file, and the writer's end writes the rest.
TEST(FileWriterTest, WritesARegularFileBehindInOrder) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FileWriter::unbuffer(file);
  const size_t block = FileWriter::block_for(file);
  std::mt19937 random(11);
  std::string expected;
  expected.reserve(size_t{16} << 20);
  std::string piece;
  {
    FileWriter writer(file);
    for (int i = 0; i < 3000; ++i) {
      size_t length = random() % 8000;
      if (i % 40 == 0) length = block;
      if (i % 57 == 0) length = 3 * block + 17;
      if (i % 23 == 0) length = 0;
      piece.assign(length, static_cast<char>('A' + i % 26));
      if (!piece.empty()) piece.back() = static_cast<char>('0' + i % 10);
      writer.put(piece.data(), piece.size());
      expected += piece;
      if (i == 1500) {
        writer.flush();
        ASSERT_EQ(file_size(file), static_cast<long>(expected.size()));
      }
    }
    writer.put_number(42);
    expected += "42";
  }
  EXPECT_EQ(file_size(file), static_cast<long>(expected.size()));
  EXPECT_EQ(contents(file), expected);
  std::fclose(file);
}

// A pipe gets the block that the C library gives a stream on it; a regular
// file a larger one.
TEST(FileWriterTest, BlockSizeFollowsTheKindOfFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* end = fdopen(fds[1], "w");
  ASSERT_NE(end, nullptr);
  size_t ours = FileWriter::block_for(end);
  std::fputc('x', end);  // makes stdio allocate its buffer
  EXPECT_EQ(ours, __fbufsize(end));
  std::fclose(end);
  close(fds[0]);

  FILE* regular = std::tmpfile();
  ASSERT_NE(regular, nullptr);
  EXPECT_GT(FileWriter::block_for(regular), size_t{BUFSIZ});
  std::fclose(regular);
}

}  // namespace
