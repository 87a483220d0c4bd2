#include "recording/track_cutter.h"

#include <algorithm>
#include <memory>
#include <new>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "recording/temp_paths.h"

namespace orlaquin {
namespace {

// Files made by one cutting run, deleted again unless the run completes.
class MadeFiles {
 public:
  ~MadeFiles() {
    if (m_keep) return;
    for (const std::string& path : m_paths) RemoveFile(path);
  }
  void Add(const std::string& path) { m_paths.push_back(path); }
  const std::vector<std::string>& Paths() const { return m_paths; }
  void Keep() { m_keep = true; }

 private:
  std::vector<std::string> m_paths;
  bool m_keep = false;
};

HRESULT Fail(std::string* errorText, std::string text) {
  if (errorText) *errorText = std::move(text);
  return E_FAIL;
}

}  // namespace

HRESULT CutTracks(const std::string& tempPath, const std::vector<std::uint64_t>& splits,
                  std::vector<std::string>* files, const std::string& tempFolder,
                  std::string* errorText) {
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCutStepBytes]);
  if (!buffer) return Fail(errorText, "no memory for the copy buffer");

  CWaveReader reader;
  if (Failed(reader.Open(tempPath))) return S_OK;
  WAVEFORMATEX format{};
  if (Failed(reader.GetFormat(&format))) return S_OK;

  const std::string folder = tempFolder.empty() ? PrivateTempFolder() : tempFolder;
  MadeFiles made;
  std::uint64_t position = 0;
  for (const std::uint64_t split : splits) {
    const std::string path = NewTempPathIn(folder);
    if (path.empty()) return Fail(errorText, "no private temporary folder for the track files");
    made.Add(path);
    CWaveWriter writer;
    if (Failed(writer.Open(path, format, FileCreateOptions{.noFollow = true}))) {
      return Fail(errorText, "cannot create \"" + path + "\"");
    }
    try {
      // Signed, so that a split before the previous one gives an empty track, not a huge one.
      std::int64_t remaining = static_cast<std::int64_t>(split - position);
      while (remaining > 0) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kCutStepBytes));
        // A failed read leaves nothing usable in the buffer: copying it would put stale audio
        // into the track.
        if (Failed(reader.ReadAt(buffer.get(), static_cast<std::int64_t>(position), n))) {
          return Fail(errorText,
                      "cannot read \"" + tempPath + "\" at data byte " + std::to_string(position));
        }
        writer.Write(buffer.get(), static_cast<std::uint32_t>(n));
        position += static_cast<std::uint64_t>(n);
        remaining -= n;
      }
      // E_FAIL here only means someone else still holds the finished file.
      writer.Close();
    } catch (const CFileError& error) {
      return Fail(errorText, error.what());
    }
  }
  made.Keep();
  files->insert(files->end(), made.Paths().begin(), made.Paths().end());
  return S_OK;
}

}  // namespace orlaquin
