#include "recording/track_cutter.h"

#include <algorithm>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "recording/run_record.h"
#include "recording/temp_paths.h"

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

}  // namespace

HRESULT CutTracks(const std::string& recordingPath, const std::vector<std::uint64_t>& splits,
                  std::vector<std::string>* files, const std::string& trackFolder,
                  std::string* errorText, RunJournal* journal) {
  std::uint64_t dataOffset = 0;
  std::uint64_t length = 0;
  WAVEFORMATEX format{};
  {
    CWaveReader reader;
    if (Failed(reader.Open(recordingPath)) || Failed(reader.GetFormat(&format))) return S_OK;
    reader.GetDataLength(&length);
    dataOffset = reader.DataOffset();
  }
  if (splits.empty()) return S_OK;
  const std::string folder = trackFolder.empty() ? FolderOf(recordingPath) : trackFolder;
  if (journal && !journal->IsActive()) journal = nullptr;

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

    // Audio after the last split belongs to no track.
    if (length > end(splits.size() - 1)) {
      Shorten(recording, dataOffset, end(splits.size() - 1), format);
      length = end(splits.size() - 1);
    }
    for (std::size_t i = splits.size() - 1; i >= 1; --i) {
      const std::uint64_t from = start(i);
      const std::uint64_t to = std::max(from, end(i));
      // A track noted as done by an earlier, interrupted run stands; one that was not done may be
      // partial and is made again.
      const auto earlier =
          std::find_if(noted.cut.begin(), noted.cut.end(),
                       [&](const RunCutTrack& t) { return t.from == from && t.to == to; });
      if (earlier != noted.cut.end() && earlier->done &&
          FileLength(folder + "/" + earlier->file) >= 0) {
        made[i] = folder + "/" + earlier->file;
      } else {
        if (earlier != noted.cut.end()) RemoveFile(folder + "/" + earlier->file);
        const std::string path = NewTempPathIn(folder);
        if (path.empty()) throw CFileError(EACCES, "create", folder + "/temp<n>.wav");
        if (journal) {
          journal->Update([&](RunRecord& r) {
            r.cut.erase(
                std::remove_if(r.cut.begin(), r.cut.end(),
                               [&](const RunCutTrack& t) { return t.from == from && t.to == to; }),
                r.cut.end());
            r.cut.push_back({NameOf(path), from, to, false});
          });
        }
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
        } catch (const CFileError&) {
          RemoveFile(path);
          throw;
        }
        made[i] = path;
        if (journal) {
          journal->Update([&](RunRecord& r) {
            for (RunCutTrack& t : r.cut) {
              if (t.from == from && t.to == to) t.done = true;
            }
          });
        }
      }
      first = i;
      if (length > from) {
        Shorten(recording, dataOffset, from, format);
        length = from;
      }
    }
    first = 0;
    recording.Close();
  } catch (const CFileError& error) {
    failure = error.what();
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
