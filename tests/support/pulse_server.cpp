// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pulse_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

extern char** environ;

namespace orlaquin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The process environment with `overrides` applied (an empty value removes the variable).
std::vector<std::string> MakeEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (overrides.count(entry.substr(0, eq)) == 0) env.push_back(entry);
  }
  for (const auto& [key, value] : overrides) {
    if (!value.empty()) env.push_back(key + "=" + value);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts a program; its standard output goes to `stdoutFd` and its errors to `stderrFd` (-1:
// /dev/null). With `newGroup` it leads a process group of its own, so it and its children can be
// ended together.
pid_t Spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
            int stdoutFd, int stderrFd, bool newGroup, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> envStrings = MakeEnvironment(env);
  auto argp = Pointers(argv);
  auto envp = Pointers(envStrings);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for a child at most `seconds`; its exit status, or nothing when it is still running.
std::optional<int> WaitChild(pid_t pid, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits at most `seconds` until no process of the group `group` is left; true when none is.
bool WaitGroupGone(pid_t group, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (::kill(-group, 0) == 0 || errno != ESRCH) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Ends a child (its whole group when it leads one): `signal`, then SIGKILL after `grace`. A
// group is ended when its last process is, not its leader: the leader may go first.
void EndChild(pid_t pid, bool group, int signal, double grace) {
  if (pid <= 0) return;
  const auto start = Clock::now();
  ::kill(group ? -pid : pid, signal);
  const bool ended = WaitChild(pid, grace).has_value();
  if (ended && !group) return;
  const double left =
      std::max(0.0, grace - std::chrono::duration<double>(Clock::now() - start).count());
  if (ended && WaitGroupGone(pid, left)) return;
  ::kill(group ? -pid : pid, SIGKILL);
  if (!ended) WaitChild(pid, 10);
  if (group) WaitGroupGone(pid, 10);
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// True when `program` is an executable file in one of PATH's folders.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void CounterFrames(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const auto n = static_cast<std::uint32_t>(firstFrame + i);
    out[4 * i + 0] = static_cast<std::uint8_t>(n);
    out[4 * i + 1] = static_cast<std::uint8_t>(n >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(n >> 16);
    out[4 * i + 3] = static_cast<std::uint8_t>(n >> 24);
  }
}

std::vector<std::uint8_t> Counter(std::uint64_t firstFrame, std::uint32_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  CounterFrames(firstFrame, bytes / kCaptureFrameBytes, data.data());
  return data;
}

std::optional<std::uint64_t> FirstCounterMismatch(std::uint64_t firstFrame,
                                                  const std::vector<std::uint8_t>& bytes) {
  std::uint8_t expected[4];
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    const std::uint64_t frame = at / 4;
    CounterFrames(firstFrame + frame, 1, expected);
    const std::size_t n = std::min<std::size_t>(4, bytes.size() - at);
    if (std::memcmp(bytes.data() + at, expected, n) != 0) return frame;
  }
  return std::nullopt;
}

bool RunProgram(const std::vector<std::string>& argv, std::string* output, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = "pipe failed";
    return false;
  }
  int errFds[2];
  if (pipe2(errFds, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    if (error) *error = "pipe failed";
    return false;
  }
  const pid_t pid = Spawn(argv, {}, fds[1], errFds[1], false, error);
  close(fds[1]);
  close(errFds[1]);
  std::string out;
  std::string err;
  // Both pipes are read together so that neither can fill up and stall the child.
  pollfd p[2] = {{fds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
  int open = pid > 0 ? 2 : 0;
  char chunk[4096];
  while (open > 0) {
    if (poll(p, 2, 30000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = read(p[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (i == 0 ? out : err).append(chunk, static_cast<std::size_t>(n));
      } else {
        p[i].fd = -1;
        --open;
      }
    }
  }
  close(fds[0]);
  close(errFds[0]);
  if (pid <= 0) return false;
  const auto status = WaitChild(pid, 30);
  if (!status) EndChild(pid, false, SIGKILL, 1);
  if (output) *output = out;
  const bool ok = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  if (!ok && error) *error = argv[0] + " failed: " + err;
  return ok;
}

// ---------------------------------------------------------------------------------------------

std::string SoundServerKind::Name() const {
  if (program == Program::PulseAudio) return "PulseAudio";
  return "PipeWire" + std::to_string(graphRate);
}

std::optional<std::string> SoundServerKind::Unavailable() const {
  const std::vector<std::string> programs =
      program == Program::PulseAudio
          ? std::vector<std::string>{"pulseaudio", "pactl"}
          : std::vector<std::string>{"pipewire", "wireplumber", "pipewire-pulse",
                                     "dbus-run-session", "pactl"};
  for (const std::string& p : programs) {
    if (!OnPath(p)) return Name() + " cannot run here: " + p + " is not installed";
  }
  return std::nullopt;
}

std::unique_ptr<PulseServer> PulseServer::Start(std::string* error, const SoundServerKind& kind) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::unique_ptr<PulseServer> server(new PulseServer);
  server->m_kind = kind;

  std::string pattern = (std::filesystem::temp_directory_path() / "orlaquin-pulse-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = std::string("mkdtemp failed: ") + std::strerror(errno);
    return nullptr;
  }
  server->m_folder = pattern;
  if (!server->Launch(error)) return nullptr;

  const std::string& dir = server->m_folder;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (WaitChild(server->m_pid, 0)) {
      server->m_pid = -1;
      *error = kind.Name() + " exited: " + server->Log();
      return nullptr;
    }
    if (access((dir + "/native").c_str(), F_OK) == 0 &&
        RunProgram({"timeout", "10", "pactl", "--server=" + server->Server(), "info"})) {
      break;
    }
    if (Clock::now() > deadline) {
      *error = kind.Name() + " did not answer: " + server->Log();
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  if (const char* previous = std::getenv("PULSE_SERVER")) server->m_previousServer = previous;
  setenv("PULSE_SERVER", server->Server().c_str(), 1);
  return server;
}

bool PulseServer::Launch(std::string* error) {
  if (m_kind.program == SoundServerKind::Program::PipeWire) return LaunchPipeWire(error);
  const std::string& dir = m_folder;
  for (const char* sub : {"/home", "/home/.config", "/run", "/state"}) {
    mkdir((dir + sub).c_str(), 0700);
  }

  // Everything the server reads or writes stays in the folder; "disabled:" is no bus address, so
  // it never reaches a session or system bus (it prints a warning about that, harmlessly; so it
  // does about running as root).
  const std::map<std::string, std::string> env = {
      {"HOME", dir + "/home"},
      {"XDG_CONFIG_HOME", dir + "/home/.config"},
      {"XDG_RUNTIME_DIR", dir + "/run"},
      {"PULSE_RUNTIME_PATH", dir + "/run"},
      {"PULSE_STATE_PATH", dir + "/state"},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"DBUS_SYSTEM_BUS_ADDRESS", "disabled:"},
      {"PULSE_SERVER", ""},
      {"PULSE_CLIENTCONFIG", ""},
      {"PULSE_CONFIG", ""},
  };
  const int log =
      open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  m_pid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                 "--use-pid-file=no", "--disable-shm=yes", "--high-priority=no", "--realtime=no",
                 "--log-target=stderr", "-L",
                 "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"},
                env, log, log, true, error);
  if (log >= 0) close(log);
  return m_pid > 0;
}

bool PulseServer::LaunchPipeWire(std::string* error) {
  const std::string& dir = m_folder;
  for (const char* sub :
       {"/home", "/config", "/config/pipewire", "/config/pipewire/pipewire.conf.d",
        "/config/pipewire/pipewire-pulse.conf.d", "/config/wireplumber",
        "/config/wireplumber/main.lua.d", "/config/wireplumber/bluetooth.lua.d", "/data", "/run",
        "/pipewire", "/state"}) {
    mkdir((dir + sub).c_str(), 0700);
  }
  const std::string rate = std::to_string(m_kind.graphRate);
  // The graph runs at the one rate; its PulseAudio service listens on the folder's socket only.
  // WirePlumber links the streams but leaves the machine's sound cards, cameras and Bluetooth
  // alone (its own files name these settings after 50-*-config.lua, before 90-enable-all.lua).
  const bool written =
      WriteFile(dir + "/config/pipewire/pipewire.conf.d/50-orlaquin-test.conf",
                "context.properties = {\n"
                "    default.clock.rate = " +
                    rate + "\n    default.clock.allowed-rates = [ " + rate + " ]\n}\n") &&
      WriteFile(
          dir + "/config/pipewire/pipewire-pulse.conf.d/50-orlaquin-test.conf",
          "pulse.properties = {\n    server.address = [ \"unix:" + dir + "/native\" ]\n}\n") &&
      WriteFile(dir + "/config/wireplumber/main.lua.d/51-orlaquin-test.lua",
                "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
                "libcamera_monitor.enabled = false\n") &&
      WriteFile(dir + "/config/wireplumber/bluetooth.lua.d/51-orlaquin-test.lua",
                "bluez_monitor.enabled = false\n");
  if (!written) {
    *error = "cannot write PipeWire's configuration in " + dir;
    return false;
  }

  // The three programs share a session bus of their own, which dbus-run-session ends with them;
  // the system bus is out of reach. The session manager and the PulseAudio service start once
  // PipeWire's socket is there. All of it is one process group, ended together.
  const std::map<std::string, std::string> env = {
      {"HOME", dir + "/home"},
      {"XDG_CONFIG_HOME", dir + "/config"},
      {"XDG_DATA_HOME", dir + "/data"},
      {"XDG_STATE_HOME", dir + "/state"},
      {"XDG_RUNTIME_DIR", dir + "/run"},
      {"PIPEWIRE_RUNTIME_DIR", dir + "/pipewire"},
      {"PULSE_RUNTIME_PATH", dir + "/run"},
      {"DBUS_SYSTEM_BUS_ADDRESS", "disabled:"},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"PIPEWIRE_REMOTE", ""},
      {"PIPEWIRE_CONFIG_DIR", ""},
      {"PULSE_SERVER", ""},
      {"PULSE_CLIENTCONFIG", ""},
      {"PULSE_CONFIG", ""},
      // Warnings as usual, and the graph's notes at the info level: among them the cycles in
      // which a node was too slow (see GraphXrunReport). A PIPEWIRE_DEBUG of the caller's wins.
      {"PIPEWIRE_DEBUG",
       std::getenv("PIPEWIRE_DEBUG") ? std::getenv("PIPEWIRE_DEBUG") : "2,pw.node:3"},
  };
  const std::string script =
      "pipewire &\n"
      "i=0\n"
      "while [ ! -S \"$PIPEWIRE_RUNTIME_DIR/pipewire-0\" ]; do\n"
      "  i=$((i + 1)); [ $i -gt 400 ] && exit 1; sleep 0.05\n"
      "done\n"
      "wireplumber &\n"
      "pipewire-pulse &\n"
      "wait\n";
  const int log =
      open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  m_pid = Spawn({"dbus-run-session", "--", "sh", "-c", script}, env, log, log, true, error);
  if (log >= 0) close(log);
  return m_pid > 0;
}

PulseServer::~PulseServer() {
  if (m_previousServer) {
    setenv("PULSE_SERVER", m_previousServer->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  EndChild(m_pid, true, SIGTERM, 5);
  if (!m_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
}

std::string PulseServer::Log() const { return ReadFile(m_folder + "/server.log"); }

std::string PulseServer::GraphXrunReport() const {
  if (m_kind.program != SoundServerKind::Program::PipeWire) return "";
  std::istringstream log(Log());
  std::string line, xruns;
  int count = 0;
  while (std::getline(log, line)) {
    if (line.find("client too slow") == std::string::npos) continue;
    xruns += "  " + line + "\n";
    ++count;
  }
  if (count == 0) return "";
  return m_kind.Name() + ": nodes missed " + std::to_string(count) +
         " graph cycle(s); on the capture path each loses a period of the source and puts one "
         "of silence in later:\n" +
         xruns;
}

std::optional<std::uint32_t> PulseServer::LoadModule(const std::string& name,
                                                     const std::vector<std::string>& arguments,
                                                     std::string* error) {
  std::vector<std::string> argv = {"timeout",     "10", "pactl", "--server=" + Server(),
                                   "load-module", name};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  if (!RunProgram(argv, &output, error)) return std::nullopt;
  std::istringstream in(output);
  std::uint32_t index = 0;
  if (!(in >> index)) {
    if (error) *error = "pactl load-module printed no module index: " + output;
    return std::nullopt;
  }
  return index;
}

bool PulseServer::UnloadModule(std::uint32_t index, std::string* error) {
  return RunProgram(
      {"timeout", "10", "pactl", "--server=" + Server(), "unload-module", std::to_string(index)},
      nullptr, error);
}

std::unique_ptr<PulseServer> PulseServer::StartWithCodec(std::string* error,
                                                         const std::vector<Device>& sinks,
                                                         std::uint32_t rate,
                                                         const SoundServerKind& kind) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::unique_ptr<PulseServer> server = Start(error, kind);
  if (!server) return nullptr;
  const auto codec = server->AddPipeSource(kCodecSource, kCodecDescription, rate, 2, error);
  if (!codec) {
    *error += "\n" + server->Log();
    return nullptr;
  }
  server->m_codec = *codec;
  for (const Device& sink : sinks) {
    if (!server->AddNullSink(sink.name, sink.description, error)) {
      *error += "\n" + server->Log();
      return nullptr;
    }
  }
  return server;
}

std::optional<PulseServer::PipeSource> PulseServer::AddPipeSource(const std::string& name,
                                                                  const std::string& description,
                                                                  std::uint32_t rate,
                                                                  std::uint32_t channels,
                                                                  std::string* error) {
  // The module makes the FIFO itself (and refuses one that exists).
  PipeSource source{0, name, m_folder + "/" + name + ".fifo"};
  // The module's argument parser takes a double-quoted value, inside which the property list
  // parser takes a single-quoted one: that is how a description with spaces survives both.
  const auto index =
      LoadModule("module-pipe-source",
                 {"source_name=" + name, "file=" + source.fifo, "format=s16le",
                  "rate=" + std::to_string(rate), "channels=" + std::to_string(channels),
                  "source_properties=\"device.description='" + description + "'\""},
                 error);
  if (!index) return std::nullopt;
  source.module = *index;
  return source;
}

std::optional<std::uint32_t> PulseServer::AddNullSink(const std::string& name,
                                                      const std::string& description,
                                                      std::string* error) {
  return LoadModule("module-null-sink",
                    {"sink_name=" + name, "rate=44100", "channels=2", "format=s16le",
                     "sink_properties=\"device.description='" + description + "'\""},
                    error);
}

// ---------------------------------------------------------------------------------------------

PipeFeeder::PipeFeeder(std::string fifo, std::uint32_t bytesPerSecond, std::uint32_t frameBytes,
                       double speed, std::uint64_t totalFrames, Generator generator)
    : m_fifo(std::move(fifo)),
      m_bytesPerSecond(bytesPerSecond),
      m_frameBytes(frameBytes),
      m_speed(speed),
      m_totalFrames(totalFrames),
      m_generator(std::move(generator)) {}

PipeFeeder::~PipeFeeder() { Stop(); }

void PipeFeeder::Start() {
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
}

void PipeFeeder::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

bool PipeFeeder::WaitDone(double seconds) const {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!m_done.load()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void PipeFeeder::Run() {
  // A reader that goes away must show as EPIPE here, not end the test process.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  const int fd = open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    m_broken = true;
    m_done = true;
    return;
  }
  // PipeWire reads the FIFO at its graph's clock and records silence for every period the FIFO
  // cannot fill (PulseAudio waits for the data instead): a feeder held up for longer than the
  // FIFO holds, a third of a second at the default size, puts silence into the signal. A
  // megabyte (six seconds of CD audio) keeps a busy machine's stalls out of the recording. Where
  // the system refuses, the default size stays.
  fcntl(fd, F_SETPIPE_SZ, kFifoBytes);
  const std::uint64_t totalBytes = m_totalFrames * m_frameBytes;
  constexpr std::uint32_t kChunkFrames = 4096;
  std::vector<std::uint8_t> chunk(kChunkFrames * m_frameBytes);
  std::uint64_t generatedFrames = 0;
  std::size_t chunkStart = 0;
  std::size_t chunkEnd = 0;
  const auto start = Clock::now();
  std::uint64_t written = 0;

  while (!m_stop.load() && written < totalBytes) {
    std::uint64_t allowed = totalBytes;
    if (m_speed > 0) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      allowed = std::min<std::uint64_t>(
          totalBytes, static_cast<std::uint64_t>(seconds * m_speed * m_bytesPerSecond));
    }
    if (allowed <= written) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (chunkStart == chunkEnd) {
      const auto frames = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(kChunkFrames, m_totalFrames - generatedFrames));
      m_generator(generatedFrames, frames, chunk.data());
      generatedFrames += frames;
      chunkStart = 0;
      chunkEnd = std::size_t{frames} * m_frameBytes;
    }
    // The pipe source passes on whatever one read returns and aborts the server on a partial
    // frame, so every write is whole frames and at most PIPE_BUF bytes, which a pipe takes
    // atomically or not at all.
    const std::uint64_t atomicMax = PIPE_BUF - PIPE_BUF % m_frameBytes;
    std::uint64_t want64 =
        std::min<std::uint64_t>({chunkEnd - chunkStart, allowed - written, atomicMax});
    want64 -= want64 % m_frameBytes;
    if (want64 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const auto want = static_cast<std::size_t>(want64);
    const ssize_t n = write(fd, chunk.data() + chunkStart, want);
    if (n > 0) {
      chunkStart += static_cast<std::size_t>(n);
      written += static_cast<std::uint64_t>(n);
      m_written = written;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 10);
    } else {
      m_broken = true;
      break;
    }
  }
  close(fd);
  // Drop a SIGPIPE that may be pending for this thread before it ends.
  timespec zero{0, 0};
  sigtimedwait(&pipeSignal, nullptr, &zero);
  m_done = true;
}

// ---------------------------------------------------------------------------------------------

SourceRecorder::SourceRecorder(const PulseServer& server, const std::string& source) {
  static std::atomic<int> counter{0};
  m_file = server.Folder() + "/recording" + std::to_string(counter++) + ".raw";
  const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int log = open((m_file + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0 && log >= 0) {
    m_pid = Spawn({"parec", "--server=" + server.Server(), "--device=" + source, "--format=s16le",
                   "--rate=44100", "--channels=2", "--raw", "--latency-msec=10"},
                  {}, fd, log, false, nullptr);
  }
  if (fd >= 0) close(fd);
  if (log >= 0) close(log);
}

SourceRecorder::~SourceRecorder() { Stop(); }

std::string SourceRecorder::Log() const { return ReadFile(m_file + ".log"); }

std::vector<std::uint8_t> SourceRecorder::Stop() {
  if (m_pid > 0) {
    EndChild(m_pid, false, SIGINT, 5);
    m_pid = -1;
  }
  const std::string data = ReadFile(m_file);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

}  // namespace orlaquin::testing
