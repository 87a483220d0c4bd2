// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private sound server that speaks the PulseAudio protocol, for integration tests: PulseAudio
// itself, or PipeWire with its PulseAudio service. Its own temporary folder, socket, runtime,
// configuration and state, no bus of the user's, nothing of the user's touched. While it lives,
// PULSE_SERVER points at it, so any sound services created in the process talk to it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_format.h"

namespace orlaquin::testing {

// The known test signal: 16-bit stereo frames in which the left sample is the low half and the
// right sample the high half of the frame number, so every frame of 2^32 is unique.
void CounterFrames(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out);
// `bytes` bytes of the counter signal starting at frame `firstFrame`.
std::vector<std::uint8_t> Counter(std::uint64_t firstFrame, std::uint32_t bytes);
// The index of the first frame of `bytes` that differs from the counter signal starting at
// `firstFrame`, or nothing when all match (a trailing partial frame is compared as far as it goes).
std::optional<std::uint64_t> FirstCounterMismatch(std::uint64_t firstFrame,
                                                  const std::vector<std::uint8_t>& bytes);

// Runs a program to its end with PULSE_SERVER set to `server`; its standard output is returned
// through `output` when given. True when it exited with status 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                std::string* error = nullptr);

// Which server answers the tests.
struct SoundServerKind {
  enum class Program { PulseAudio, PipeWire };
  Program program = Program::PulseAudio;
  // PipeWire: the one rate its graph runs at (its default is 48000); every stream of another
  // rate is resampled to it.
  std::uint32_t graphRate = 0;

  static SoundServerKind PulseAudio() { return {}; }
  static SoundServerKind PipeWire(std::uint32_t rate) { return {Program::PipeWire, rate}; }
  // "PulseAudio", "PipeWire44100": usable in a test's name.
  std::string Name() const;
  // Why this server cannot run on this machine (a program it needs is missing), or nothing.
  std::optional<std::string> Unavailable() const;
};

// How test frameworks print the kind (GoogleTest finds it by name).
inline void PrintTo(const SoundServerKind& kind, std::ostream* out) { *out << kind.Name(); }

class PulseServer {
 public:
  // A device to add: its name and device.description.
  struct Device {
    std::string name;
    std::string description;
  };
  // The USB codec's capture source as the server lists it without the hardware database.
  static constexpr const char* kCodecSource = "usbcodec";
  static constexpr const char* kCodecDescription = "USB Audio CODEC";

  // Starts a server and waits until it answers; null with `error` set when it cannot.
  static std::unique_ptr<PulseServer> Start(std::string* error,
                                            const SoundServerKind& kind = SoundServerKind{});
  // The set-up most tests share: a started server with the codec's capture source (a pipe
  // source, s16le stereo at `rate`; see Codec()) and then the null sinks `sinks` in that order,
  // by default "speakers" for the monitor to play on. Null with `error` set when a step fails.
  static std::unique_ptr<PulseServer> StartWithCodec(
      std::string* error, const std::vector<Device>& sinks = {{"speakers", "Speakers"}},
      std::uint32_t rate = kCaptureFrameRate, const SoundServerKind& kind = SoundServerKind{});
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  const SoundServerKind& Kind() const { return m_kind; }
  const std::string& Folder() const { return m_folder; }
  std::string Server() const { return "unix:" + m_folder + "/native"; }
  // The server's own log (what it printed), for failure messages.
  std::string Log() const;
  // PipeWire, for a failed test: its log lines for the graph cycles that a node missed (the node,
  // the period and the graph position, in frames since the driver started), one each under a
  // heading; "" when there were none, and for PulseAudio. Where the node is on the way from a
  // source to a recording stream, that stream loses a period of the source's audio and gets one
  // of silence a period later, and no client is told.
  std::string GraphXrunReport() const;

  // pactl against this server. LoadModule returns the module index.
  std::optional<std::uint32_t> LoadModule(const std::string& name,
                                          const std::vector<std::string>& arguments,
                                          std::string* error = nullptr);
  bool UnloadModule(std::uint32_t index, std::string* error = nullptr);

  struct PipeSource {
    std::uint32_t module = 0;
    std::string name;
    std::string fifo;
  };
  // The codec's capture source of a server made by StartWithCodec.
  const PipeSource& Codec() const { return m_codec; }
  // A pipe source with that device.description (spaces allowed), s16le stereo 44100 by default.
  std::optional<PipeSource> AddPipeSource(const std::string& name, const std::string& description,
                                          std::uint32_t rate = 44100, std::uint32_t channels = 2,
                                          std::string* error = nullptr);
  // A null sink with that description; its monitor source is "<name>.monitor".
  std::optional<std::uint32_t> AddNullSink(const std::string& name, const std::string& description,
                                           std::string* error = nullptr);

 private:
  PulseServer() = default;
  bool Launch(std::string* error);
  bool LaunchPipeWire(std::string* error);

  SoundServerKind m_kind;
  std::string m_folder;
  pid_t m_pid = -1;
  std::optional<std::string> m_previousServer;
  PipeSource m_codec;
};

// Writes a signal into a pipe source's FIFO from its own thread, at a multiple of real time
// (0: as fast as the server reads), first growing the FIFO to kFifoBytes. Thread contract: the
// owner thread calls every operation; the feeder thread only writes the FIFO and the atomic
// counters.
class PipeFeeder {
 public:
  static constexpr int kFifoBytes = 1 << 20;

  // Fills `out` with the frames starting at `firstFrame`.
  using Generator =
      std::function<void(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out)>;

  PipeFeeder(std::string fifo, std::uint32_t bytesPerSecond, std::uint32_t frameBytes, double speed,
             std::uint64_t totalFrames, Generator generator = CounterFrames);
  ~PipeFeeder();  // stops
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

  void Start();
  void Stop();
  bool Done() const { return m_done.load(); }      // everything written, or the reader went away
  bool Broken() const { return m_broken.load(); }  // the FIFO's reader went away
  std::uint64_t BytesWritten() const { return m_written.load(); }
  // Waits until Done, at most `seconds`; true when done.
  bool WaitDone(double seconds) const;

 private:
  void Run();

  const std::string m_fifo;
  const std::uint32_t m_bytesPerSecond;
  const std::uint32_t m_frameBytes;
  const double m_speed;
  const std::uint64_t m_totalFrames;
  const Generator m_generator;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_broken{false};
  std::atomic<std::uint64_t> m_written{0};
};

// Records a source of the server into memory through parec (s16le stereo 44100).
class SourceRecorder {
 public:
  SourceRecorder(const PulseServer& server, const std::string& source);
  ~SourceRecorder();  // stops
  SourceRecorder(const SourceRecorder&) = delete;
  SourceRecorder& operator=(const SourceRecorder&) = delete;

  bool Running() const { return m_pid > 0; }
  std::string Log() const;  // what parec printed
  // Ends the recording and returns what was recorded.
  std::vector<std::uint8_t> Stop();

 private:
  std::string m_file;
  pid_t m_pid = -1;
};

}  // namespace orlaquin::testing
