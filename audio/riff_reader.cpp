// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/riff_reader.h"

#include <algorithm>
#include <cstring>

namespace orlaquin {
namespace {

// Assembles four bytes, least significant first, as RIFF size fields store them; bytes 0x10 0x00
// 0x00 0x00 give 16.
std::uint32_t LoadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::size_t CMemoryByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  // An offset at or past the end yields 0, which Read takes as the end of the source.
  if (offset >= m_size) return 0;
  // The copy is bounded by the bytes left after `offset`, and the result never exceeds `count`, so
  // it fits size_t.
  const std::size_t n = std::min<std::uint64_t>(count, m_size - offset);
  std::memcpy(buffer, m_data + offset, n);
  return n;
}

CRiffReader::CRiffReader(std::unique_ptr<IByteSource> source)
    : m_source(std::move(source)),
      m_length(m_source->Length()),
      m_bufferSize(static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kBufferBytes))),
      m_buffer(std::make_unique_for_overwrite<unsigned char[]>(m_bufferSize)) {}

std::size_t CRiffReader::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count && m_position < m_length) {
    // Bytes already in the buffer, [m_bufferStart, m_bufferStart + m_bufferFill), are copied out
    // without touching the source.
    if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferFill) {
      const std::size_t at = static_cast<std::size_t>(m_position - m_bufferStart);
      const std::size_t n = std::min(count - done, m_bufferFill - at);
      std::memcpy(out + done, m_buffer.get() + at, n);
      done += n;
      m_position += n;
      continue;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, m_length - m_position));
    // With a full-size buffer of 131072 bytes, a request for 200000 bytes goes directly to the
    // source.
    if (want >= m_bufferSize) {
      // Large reads go straight to the caller: copying them through the buffer gains nothing.
      const std::size_t n = m_source->ReadAt(m_position, out + done, want);
      done += n;
      m_position += n;
      // A short direct read means the source ended early, so retrying would not help.
      if (n < want) break;
      continue;
    }
    m_bufferStart = m_position;
    m_bufferFill = 0;  // keeps the buffer consistent if the read raises
    m_bufferFill = m_source->ReadAt(m_position, m_buffer.get(), m_bufferSize);
    // Stopping on an empty refill keeps the loop from spinning when the source returns nothing.
    if (m_bufferFill == 0) break;
  }
  return done;
}

bool CRiffReader::ReadChunkHeader(std::uint64_t limit, RiffChunk& chunk) {
  const std::uint64_t at = m_position;
  // The tests subtract rather than add, so `at + 8` cannot overflow; the 8 header bytes must fit
  // before `limit` and before the end of the source. For example, a length of 12 and a position of
  // 8 leave 4 bytes, so the header is refused.
  if (at > limit || limit - at < 8 || at > m_length || m_length - at < 8) return false;
  unsigned char header[8];
  if (Read(header, 8) != 8) return false;
  std::memcpy(chunk.id.data(), header, 4);
  chunk.size = LoadLe32(header + 4);
  chunk.dataOffset = at + 8;
  return true;
}

bool CRiffReader::FindForm(const FourCC& form, RiffChunk& riff) {
  static constexpr FourCC kRiff = MakeFourCC("RIFF");
  m_position = 0;
  RiffChunk chunk;
  while (ReadChunkHeader(m_length, chunk)) {
    // A size of at least 4 is needed for the form type to lie inside the chunk.
    if (chunk.id == kRiff && chunk.size >= 4) {
      FourCC type{};
      if (Read(type.data(), 4) == 4 && type == form) {
        riff = chunk;
        return true;
      }
    }
    // NextChunk is at least 8 bytes past the header's start, so each pass moves forward. A size
    // pointing past the source makes the next header check fail and ends the search.
    m_position = chunk.NextChunk();
  }
  return false;
}

bool CRiffReader::FindChunk(const FourCC& id, std::uint64_t parentEnd, RiffChunk& chunk) {
  RiffChunk candidate;
  // The search begins at the current position, so the caller must leave it at the first sibling to
  // examine.
  while (ReadChunkHeader(parentEnd, candidate)) {
    if (candidate.id == id) {
      chunk = candidate;
      return true;
    }
    m_position = candidate.NextChunk();
  }
  return false;
}

}  // namespace orlaquin
