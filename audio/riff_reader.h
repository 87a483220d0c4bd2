// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace orlaquin {

// Random-access bytes: a file, or memory for tests and fuzzing. Failures raise CFileError.
// Thread contract: one thread at a time.
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  virtual std::uint64_t Length() = 0;
  // Reads up to `count` bytes at `offset`; fewer only at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

class CFileByteSource final : public IByteSource {
 public:
  explicit CFileByteSource(CFile file) : m_file(std::move(file)) {}
  std::uint64_t Length() override { return m_file.Length(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    return m_file.ReadAt(offset, buffer, count);
  }

 private:
  CFile m_file;
};

// Reads from memory that the caller keeps alive and unchanged.
class CMemoryByteSource final : public IByteSource {
 public:
  CMemoryByteSource(const void* data, std::size_t size)
      : m_data(static_cast<const unsigned char*>(data)), m_size(size) {}
  std::uint64_t Length() override { return m_size; }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

 private:
  const unsigned char* m_data;
  std::size_t m_size;
};

using FourCC = std::array<char, 4>;

// One RIFF chunk: its identifier, its size field, and the offset of its first content byte.
struct RiffChunk {
  FourCC id{};
  std::uint32_t size = 0;
  std::uint64_t dataOffset = 0;

  // End of the content as the size field claims it, without the pad byte.
  std::uint64_t ContentEnd() const { return dataOffset + size; }
  // Where the next chunk starts: odd-sized chunks are followed by one pad byte.
  std::uint64_t NextChunk() const { return dataOffset + size + (size & 1u); }
};

// A buffered reader over a byte source (128 KiB buffer, less for a smaller source) that walks RIFF
// chunks. The length of the source is taken once, at construction: a file that grows afterwards is
// read as it was. Size fields are never trusted: a chunk header must lie wholly inside its parent
// and inside the source, and every step moves forward, so no input leads outside a buffer or into a
// loop. Thread contract: one thread at a time.
class CRiffReader {
 public:
  static constexpr std::size_t kBufferBytes = 131072;

  explicit CRiffReader(std::unique_ptr<IByteSource> source);

  std::uint64_t Length() const { return m_length; }
  std::uint64_t Tell() const { return m_position; }
  void Seek(std::uint64_t position) { m_position = position; }
  // Reads up to `count` bytes at the current position and moves past them; fewer only at the
  // end of the source. Reads of a buffer's size or more bypass the buffer.
  std::size_t Read(void* buffer, std::size_t count);

  // Finds the first top-level chunk "RIFF" whose form type is `form`; leaves the position after
  // the form type, where its first sub-chunk begins.
  bool FindForm(const FourCC& form, RiffChunk& riff);
  // Finds the chunk `id` from the current position, skipping others, among the chunks that end
  // their header before `parentEnd`; leaves the position at the chunk's content.
  bool FindChunk(const FourCC& id, std::uint64_t parentEnd, RiffChunk& chunk);
  // Moves to the chunk after `chunk`.
  void Ascend(const RiffChunk& chunk) { m_position = chunk.NextChunk(); }

 private:
  bool ReadChunkHeader(std::uint64_t limit, RiffChunk& chunk);

  std::unique_ptr<IByteSource> m_source;
  std::uint64_t m_length;
  std::uint64_t m_position = 0;
  std::size_t m_bufferSize;  // 128 KiB, or the whole source when it is smaller
  std::unique_ptr<unsigned char[]> m_buffer;
  std::uint64_t m_bufferStart = 0;
  std::size_t m_bufferFill = 0;
};

constexpr FourCC MakeFourCC(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

}  // namespace orlaquin
