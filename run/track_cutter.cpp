// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/track_cutter.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/process.h"
#include "run/run_record.h"
#include "run/temp_paths.h"

namespace orlaquin {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Shortens the recording to `dataBytes` of data with a header that says so, on the storage.
// The data goes first: a header that says more than the file holds still reads as what is
// there, one that says less would hide audio.
void Shorten(CFile& recording, std::uint64_t dataOffset, std::uint64_t dataBytes,
             const WAVEFORMATEX& format) {
  recording.Truncate(dataOffset + dataBytes);
  CWaveWriter::WriteCanonicalHeader(recording, dataOffset + dataBytes, format);
  recording.DataSync();
}

// Keeps the notes of one cutting run, each on the storage before the step it allows.
class Notes {
 public:
  Notes(RunJournal* journal, std::string folder)
      : m_journal(journal), m_folder(std::move(folder)) {}
  // Applies `change` and writes the notes; a failure stops cutting before anything depends on it.
  template <class Change>
  void Write(Change change) {
    if (m_journal && !m_journal->Update(change)) {
      throw CFileError(m_journal->LastError(), "write the notes",
                       m_folder + "/" + RunRecord::kFileName);
    }
  }
  void ForTrack(std::uint64_t from, std::uint64_t to,
                const std::function<void(RunCutTrack&)>& change) {
    Write([&](RunRecord& r) {
      for (RunCutTrack& t : r.cut) {
        if (t.from == from && t.to == to) change(t);
      }
    });
  }

 private:
  RunJournal* m_journal;
  std::string m_folder;
};

// Room the notes and the file system's own bookkeeping need beside a piece.
constexpr std::int64_t kPieceMargin = 256 * 1024;
constexpr std::uint64_t kLargestPiece = 16u << 20;

// Cuts the track [from, to) of the recording into `path` from its end, a piece at a time, each
// piece flushed and noted before the recording is shortened by it, so that a full file system
// needs room for one piece only. `filledFrom` (== to for a new file) is where an earlier run
// stopped. Returns the recording's new data length (from).
std::uint64_t CutInPieces(CFile& recording, std::uint64_t dataOffset, const WAVEFORMATEX& format,
                          const std::string& path, std::uint64_t from, std::uint64_t to,
                          std::uint64_t filledFrom, Notes& notes) {
  constexpr std::uint64_t kTrackDataOffset = 44;  // the canonical header
  const std::uint64_t block = std::max<std::uint16_t>(format.nBlockAlign, 1);
  CFile track;
  if (filledFrom >= to) {
    track = CFile::CreateForWriting(path, FileCreateOptions{.noFollow = true});
    // The header says the whole length at once; the data is filled in from the end.
    CWaveWriter::WriteCanonicalHeader(track, kTrackDataOffset + (to - from), format);
    track.Truncate(kTrackDataOffset + (to - from));
  } else {
    track = CFile::OpenExistingForWriting(path, true);
  }
  const std::string folder = FolderOf(path);
  std::uint64_t position = filledFrom;
  while (position > from) {
    const std::int64_t room = FreeBytes(folder) - kPieceMargin;
    std::uint64_t piece = room > 0 ? static_cast<std::uint64_t>(room) : 0;
    piece = std::min({piece, kLargestPiece, position - from});
    piece -= piece % block;
    if (piece == 0) throw CFileError(ENOSPC, "cut", path);
    const std::uint64_t start = position - piece;
    std::uint64_t copied = 0;
    CopyFileRange(recording, dataOffset + start, track, kTrackDataOffset + (start - from), piece,
                  &copied);
    if (copied != piece) throw CFileError(EIO, "cut", path);
    track.DataSync();
    notes.ForTrack(from, to, [&](RunCutTrack& t) { t.filledFrom = start; });
    Shorten(recording, dataOffset, start, format);
    position = start;
    TestPausePoint("cutting");
  }
  track.Close();
  return from;
}

bool IsFull(const CFileError& error) {
  return error.ErrorNumber() == ENOSPC || error.ErrorNumber() == EDQUOT;
}

}  // namespace

HRESULT CutTracks(const std::string& recordingPath, const std::vector<std::uint64_t>& ends,
                  std::vector<std::string>* files, const std::string& trackFolder,
                  std::string* errorText, RunJournal* journal) {
  std::uint64_t dataOffset = 0;
  std::uint64_t length = 0;
  WAVEFORMATEX format{};
  {
    CWaveReader reader;
    if (Failed(reader.Open(recordingPath)) || Failed(reader.GetFormat(&format))) {
      if (errorText) *errorText = "cannot open the recording " + recordingPath;
      return E_FAIL;
    }
    reader.GetDataLength(&length);
    dataOffset = reader.DataOffset();
  }
  if (ends.empty()) return S_OK;
  // The file is cut at byte offsets into its data.
  std::vector<std::uint64_t> splits;
  splits.reserve(ends.size());
  constexpr std::uint64_t kLastFrame =
      std::numeric_limits<std::uint64_t>::max() / kCaptureFrameBytes;
  for (const std::uint64_t frame : ends) {
    splits.push_back(std::min(frame, kLastFrame) * kCaptureFrameBytes);
  }
  const std::string folder = trackFolder.empty() ? FolderOf(recordingPath) : trackFolder;
  if (journal && !journal->IsActive()) journal = nullptr;
  Notes notes(journal, folder);

  // The tracks after the first, by track index, as far as they are cut.
  std::vector<std::string> made(splits.size());
  std::string failure;
  std::size_t first = splits.size();  // the lowest track index cut so far
  try {
    // The cut file locks the recording: another cutter of the same run waits its turn.
    CFile recording = CFile::OpenExistingForWriting(recordingPath, true);
    const RunRecord noted = journal ? journal->Snapshot() : RunRecord{};
    // Splits are clamped to the recording as it was before cutting began; an interrupted run
    // has shortened it since, down to the tracks it noted as cut.
    std::uint64_t limit = length;
    for (const RunCutTrack& t : noted.cut) limit = std::max(limit, t.to);
    auto end = [&](std::size_t i) { return std::min(splits[i], limit); };
    auto start = [&](std::size_t i) { return i == 0 ? 0 : std::min(splits[i - 1], limit); };

    // A file system that cannot take the largest track beside the recording (the recording
    // filled it) is cut in pieces, with the room the run kept for it.
    bool inPieces = false;
    const auto cutInPieces = [&] {
      if (inPieces) return;
      inPieces = true;
      RemoveFile(folder + "/" + RunRecord::kReserveFileName);
    };
    std::uint64_t largest = 0;
    for (std::size_t i = 1; i < splits.size(); ++i) {
      largest = std::max(largest, end(i) - std::min(start(i), end(i)));
    }
    const std::int64_t free = FreeBytes(folder);
    if (free >= 0 && static_cast<std::uint64_t>(free) < largest + kPieceMargin) cutInPieces();
    // The split positions are on the storage before the first cut depends on them.
    notes.Write([&](RunRecord& r) { r.splits = ends; });

    // Audio after the last split belongs to no track.
    if (length > end(splits.size() - 1)) {
      Shorten(recording, dataOffset, end(splits.size() - 1), format);
      length = end(splits.size() - 1);
    }
    for (std::size_t i = splits.size() - 1; i >= 1; --i) {
      const std::uint64_t from = start(i);
      const std::uint64_t to = std::max(from, end(i));
      // A track noted as done by an earlier, interrupted run stands, and so does the part of one
      // cut in pieces; one that was not done otherwise may be partial and is made again.
      const auto earlier =
          std::find_if(noted.cut.begin(), noted.cut.end(),
                       [&](const RunCutTrack& t) { return t.from == from && t.to == to; });
      const bool there =
          earlier != noted.cut.end() && FileLength(folder + "/" + earlier->file) >= 0;
      if (there && earlier->done) {
        made[i] = folder + "/" + earlier->file;
      } else if (there && earlier->inPieces) {
        cutInPieces();
        const std::string path = folder + "/" + earlier->file;
        length = CutInPieces(recording, dataOffset, format, path, from, to,
                             std::min(earlier->filledFrom, length), notes);
        notes.ForTrack(from, to, [](RunCutTrack& t) { t.done = true; });
        made[i] = path;
      } else {
        if (earlier != noted.cut.end()) RemoveFile(folder + "/" + earlier->file);
        const std::string path = NewTempPathIn(folder);
        if (path.empty()) throw CFileError(EACCES, "create", folder + "/temp<n>.wav");
        const auto noteNew = [&](bool pieces) {
          notes.Write([&](RunRecord& r) {
            r.cut.erase(
                std::remove_if(r.cut.begin(), r.cut.end(),
                               [&](const RunCutTrack& t) { return t.from == from && t.to == to; }),
                r.cut.end());
            r.cut.push_back({NameOf(path), from, to, false, pieces, to});
          });
        };
        if (!inPieces) {
          noteNew(false);
          try {
            CWaveWriter writer;
            if (Failed(writer.Open(path, format, FileCreateOptions{.noFollow = true}))) {
              throw CFileError(EIO, "create", path);
            }
            writer.CopyFrom(recording, dataOffset + from, to - from);
            // Flushed: the track is on the storage before the recording shrinks.
            writer.SetSyncOnClose(true);
            writer.SetReleaseWait([](std::chrono::milliseconds) {});
            writer.Close();
          } catch (const CFileError& error) {
            RemoveFile(path);
            if (!IsFull(error)) throw;
            cutInPieces();
          }
        }
        if (inPieces) {
          noteNew(true);
          length = CutInPieces(recording, dataOffset, format, path, from, to, to, notes);
        }
        made[i] = path;
        notes.ForTrack(from, to, [](RunCutTrack& t) { t.done = true; });
      }
      first = i;
      if (length > from) {
        Shorten(recording, dataOffset, from, format);
        length = from;
      }
      TestPausePoint("cutting");
    }
    first = 0;
    recording.Close();
  } catch (const CFileError& error) {
    failure = error.what();
  }

  // A track cut in pieces part way is in two files that only the notes join: nothing is handed
  // over, and the run is for recovery to finish.
  const std::vector<RunCutTrack> cut =
      journal ? journal->Snapshot().cut : std::vector<RunCutTrack>{};
  const bool partial = std::any_of(cut.begin(), cut.end(), [](const RunCutTrack& t) {
    return t.inPieces && !t.done && t.filledFrom < t.to;
  });
  if (!failure.empty() && partial) {
    if (errorText) *errorText = failure;
    return E_FAIL;
  }
  files->push_back(recordingPath);
  for (std::size_t i = std::max<std::size_t>(first, 1); i < splits.size(); ++i) {
    if (!made[i].empty()) files->push_back(made[i]);
  }
  if (failure.empty()) return S_OK;
  if (errorText) *errorText = failure;
  return E_FAIL;
}

}  // namespace orlaquin
