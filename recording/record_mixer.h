// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/unknown.h"
#include "devices/supported_device.h"

namespace orlaquin {

// Mixer component-type codes of input lines.
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;

// Not a source index: asks SelectLine for the first microphone-type line (0xFFFE1000).
inline constexpr int kFirstMicrophoneLine = static_cast<int>(0xFFFE1000u);

// Input volume set when a line is chosen, as a fraction of the control's range.
inline constexpr double kHighLevelInputFraction = 0.7;  // the designated high-level device
inline constexpr double kInputFraction = 0.05;          // every other device

// One recording input line: a port of a sound-server source. Immutable after construction; the
// reference count is atomic.
class CRecordMixerDeviceChannel : public CSmartPtrTarget {
 public:
  struct Info {
    std::string name;               // what the user sees (the port's description)
    std::string portName;           // the server's port name, used to make it the active port
    std::string deviceName;         // its device's name
    std::uint32_t sourceIndex = 0;  // the identifier: position among the device's ports
    std::uint32_t componentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
    std::uint32_t targetType = 0;
    std::uint32_t connections = 0;
    std::uint32_t controls = 0;
  };
  explicit CRecordMixerDeviceChannel(Info info) : m_info(std::move(info)) {}

  const Info& Get() const { return m_info; }
  const std::string& Name() const { return m_info.name; }
  std::uint32_t SourceIndex() const { return m_info.sourceIndex; }
  std::uint32_t ComponentType() const { return m_info.componentType; }

 private:
  const Info m_info;
};

// One mixer device: a sound-server source with its ports as recording lines. Built by Refresh
// and not changed afterwards; the reference count is atomic.
class CRecordMixerDevice : public CSmartPtrTarget {
 public:
  CRecordMixerDevice(std::string name, std::string sourceName, std::uint32_t mixerIndex)
      : m_name(std::move(name)), m_sourceName(std::move(sourceName)), m_mixerIndex(mixerIndex) {}

  const std::string& Name() const { return m_name; }  // the source's description
  const std::string& SourceName() const { return m_sourceName; }
  std::uint32_t MixerIndex() const { return m_mixerIndex; }
  std::uint32_t DestinationIndex() const { return 0; }
  const std::vector<ComPtr<CRecordMixerDeviceChannel>>& RecordingLines() const {
    return m_recordingLines;
  }
  // Lines of other destinations; a source has none.
  const std::vector<ComPtr<CRecordMixerDeviceChannel>>& OtherLines() const { return m_otherLines; }

 private:
  friend class CRecordMixer;

  const std::string m_name;
  const std::string m_sourceName;
  const std::uint32_t m_mixerIndex;
  std::vector<ComPtr<CRecordMixerDeviceChannel>> m_recordingLines;
  std::vector<ComPtr<CRecordMixerDeviceChannel>> m_otherLines;
};

// The input mixer as the recorder sees it: mixer devices, the chosen device and line, and a
// stored record level. Choosing a line also makes it the device's active port and sets its
// input volume, but only where the apply gate allows it (MixerApplySupported(): not on Linux,
// where the user's own sound-server settings are left alone). User-interface thread only; not
// real-time safe.
class CRecordMixer {
 public:
  using ApplyGate = bool (*)();
  // `applyGate` decides at each SelectLine whether the line is applied; tests open it.
  explicit CRecordMixer(ApplyGate applyGate = nullptr);
  CRecordMixer(const CRecordMixer&) = delete;
  CRecordMixer& operator=(const CRecordMixer&) = delete;

  // Rebuilds the device list from SoundServices(): one device per source in the server's order.
  // A failed enumeration leaves the list empty. The current device and line are kept.
  void Refresh();
  const std::vector<ComPtr<CRecordMixerDevice>>& Devices() const { return m_devices; }

  // The first device whose name equals `name` exactly becomes current: S_OK; E_FAIL, keeping
  // the current device, when none does.
  HRESULT SelectDeviceByName(std::string_view name);
  // Chooses the current device's line with that source index, or the first microphone-type line
  // for kFirstMicrophoneLine, and applies it with the device row (null: an ordinary device).
  // E_FAIL without a current device or without such a line, changing nothing.
  HRESULT SelectLine(int id, const SupportedDevice* device);
  // E_FAIL without a current device; S_FALSE for a position outside the recording lines.
  HRESULT GetLine(int position, int* id, std::string* name) const;
  HRESULT GetCurrentLine(int* id) const;  // E_FAIL without a current line

  float GetLevel() const { return m_level; }
  void SetLevel(float level) { m_level = level; }  // kept only; never applied to the hardware

 private:
  void Apply(const SupportedDevice* device) const;

  ApplyGate m_applyGate;
  std::vector<ComPtr<CRecordMixerDevice>> m_devices;
  ComPtr<CRecordMixerDevice> m_currentDevice;
  ComPtr<CRecordMixerDeviceChannel> m_currentLine;
  float m_level = 1.0f;
};

}  // namespace orlaquin
