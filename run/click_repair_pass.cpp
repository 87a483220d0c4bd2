// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/click_repair_pass.h"

#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "run/run_record.h"
#include "run/temp_paths.h"

namespace orlaquin {
namespace {

// 65536 frames per piece: about 1.49 s at 44100 Hz, and 256 KiB per read at 4 bytes a frame.
constexpr std::uint32_t kPieceFrames = 1u << 16;  // about 1.5 s

// With no '/', npos + 1 wraps to 0, so the whole string is returned.
std::string NameIn(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

HRESULT RepairClicksInWaveFile(const std::string& from, const std::string& to,
                               ClickRepairStats* stats, std::string* errorText,
                               const std::function<bool()>& stop) {
  const auto fail = [&](std::string text) {
    if (errorText) *errorText = std::move(text);
    return E_FAIL;
  };
  CWaveReader reader;
  WAVEFORMATEX format{};
  std::uint64_t bytes = 0;
  if (Failed(reader.Open(from)) || Failed(reader.GetFormat(&format)) ||
      Failed(reader.GetDataLength(&bytes))) {
    return fail("cannot read the recording " + from);
  }
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels != 2 ||
      format.wBitsPerSample != 16 || format.nSamplesPerSec != kCaptureFrameRate) {
    return fail("the recording " + from + " is not 16-bit stereo at 44100 Hz");
  }
  // Each 16-bit stereo frame is 4 bytes, so a trailing partial frame is dropped: 10 data bytes
  // give 2 frames.
  const std::uint64_t frames = bytes / 4;

  CWaveWriter writer;
  FileCreateOptions create;
  create.noFollow = true;
  if (Failed(writer.Open(to, format, create))) return fail("cannot create " + to);
  // The repaired copy must be on the storage before the journal makes it the run's recording.
  writer.SetSyncOnClose(true);

  CClickRepairer repairer;
  std::vector<std::int16_t> in(2 * kPieceFrames);
  std::vector<std::int16_t> out;
  out.reserve(4 * kPieceFrames);
  bool paused = false;
  try {
    for (std::uint64_t done = 0; done < frames;) {
      // `stop` is asked before each piece, so a true answer takes effect at most one piece later
      // and leaves `to` partial.
      if (stop && stop()) {
        if (errorText) *errorText = "interrupted";
        return E_PENDING;
      }
      const auto count =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(frames - done, kPieceFrames));
      // Byte offset and length are frames times 4; for 100000 frames the second read is 34464
      // frames from byte 262144.
      if (Failed(reader.ReadAt(in.data(), static_cast<std::int64_t>(done * 4),
                               static_cast<std::int32_t>(count * 4)))) {
        return fail("cannot read the recording " + from);
      }
      out.clear();
      repairer.Push(in.data(), count, &out);
      // `out` holds int16 samples, so its byte length is twice its size.
      if (!out.empty()) writer.Write(out.data(), static_cast<std::uint32_t>(out.size() * 2));
      done += count;
      // The test pause fires once, on the first piece that reaches half the frames: with 100000
      // frames, after the first piece (65536 * 2 >= 100000).
      if (!paused && done * 2 >= frames) {
        paused = true;
        TestPausePoint("click-repair");
      }
    }
    out.clear();
    // Finish hands over what the repairer still held after the last Push.
    repairer.Finish(&out);
    if (!out.empty()) writer.Write(out.data(), static_cast<std::uint32_t>(out.size() * 2));
    writer.Close();
  } catch (const CFileError& error) {
    return fail("cannot write " + to + ": " + error.what());
  }
  // `stats` is set only on success.
  if (stats) *stats = repairer.Stats();
  return S_OK;
}

HRESULT RunClickRepairPass(const std::string& runFolder, RunJournal& journal,
                           std::string* recording, std::string* errorText, ClickRepairStats* stats,
                           const std::function<bool()>& stop) {
  const RunRecord record = journal.Snapshot();
  if (record.declick.asked && record.declick.done) {
    *recording = runFolder + "/" + record.recording;
    return S_FALSE;
  }
  // The unrepaired recording: the run's recording, as long as the pass is not done.
  const std::string original = runFolder + "/" + record.recording;
  *recording = original;
  if (record.declick.asked && !record.declick.output.empty()) {
    // A pass that was interrupted: its partial copy goes.
    RemoveFile(runFolder + "/" + record.declick.output);
  }
  // `asked` with `stopped` unset means neither the E_PENDING path nor undo ran, so the process
  // died during the pass.
  if (record.declick.asked && !record.declick.stopped) {
    // Begun and never ended: the process died in it. Whatever ended it (a kill, a crash in the
    // repair) the recording is saved as it is rather than risk that again.
    journal.Update([](RunRecord& r) { r.declick = {}; });
    if (errorText) *errorText = "an earlier click repair of this recording did not finish";
    return E_FAIL;
  }
  const std::string output = NewTempPathIn(runFolder);
  if (output.empty()) {
    if (errorText) *errorText = "no file for the repaired recording can be created in " + runFolder;
    return E_FAIL;
  }
  // Clears `declick`, so the record says no pass and the run's recording stays the unrepaired one.
  const auto undo = [&](std::string text) {
    RemoveFile(output);
    journal.Update([](RunRecord& r) { r.declick = {}; });
    if (errorText) *errorText = std::move(text);
    return E_FAIL;
  };
  // Noted before the copy begins: if the process dies during the copy, the next call sees `asked`
  // without `stopped` and refuses.
  const bool noted = journal.Update([&](RunRecord& r) {
    r.declick.asked = true;
    r.declick.original = record.recording;
    r.declick.output = NameIn(output);
    r.declick.done = false;
    r.declick.stopped = false;
  });
  if (!noted) return undo("cannot note the click repair in " + runFolder);
  std::string error;
  const HRESULT repaired = RepairClicksInWaveFile(original, output, stats, &error, stop);
  if (repaired == E_PENDING) {
    RemoveFile(output);
    // Clearing `output` and setting `stopped` lets the next call pass the check above and run the
    // pass again from the start.
    journal.Update([](RunRecord& r) {
      r.declick.output.clear();
      r.declick.stopped = true;
    });
    if (errorText) *errorText = error;
    return E_PENDING;
  }
  if (Failed(repaired)) return undo(error);
  // Switched only after Close has synced the copy; `declick.original` still names the unrepaired
  // recording.
  const bool switched = journal.Update([&](RunRecord& r) {
    r.recording = NameIn(output);
    r.declick.done = true;
  });
  if (!switched) return undo("cannot note the repaired recording in " + runFolder);
  *recording = output;
  return S_OK;
}

}  // namespace orlaquin
