// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_mixer.h"

#include "devices/supported_devices.h"
#include "platform/sound_services.h"

namespace orlaquin {

namespace {

// Maps a port type to its mixer component-type code; Other falls through to the undefined code.
std::uint32_t ComponentTypeOf(MixerPortType type) {
  switch (type) {
    case MixerPortType::Microphone:
      return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    case MixerPortType::Line:
      return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    case MixerPortType::Other:
      break;
  }
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

}  // namespace

// A null gate is replaced by MixerApplySupported, so Apply can always call m_applyGate.
CRecordMixer::CRecordMixer(ApplyGate applyGate)
    : m_applyGate(applyGate ? applyGate : &MixerApplySupported) {}

void CRecordMixer::Refresh() {
  // Cleared first, so a failed enumeration leaves no devices; the current device and line still
  // hold their own references and stay usable.
  m_devices.clear();
  std::vector<MixerSource> sources;
  if (Failed(SoundServices().EnumerateMixerSources(&sources))) return;
  std::uint32_t mixerIndex = 0;
  for (const MixerSource& source : sources) {
    // Devices are numbered by their place in the server's list: the third source gets mixer index
    // 2.
    auto device = ComPtr<CRecordMixerDevice>::Make(source.description, source.name, mixerIndex++);
    std::uint32_t sourceIndex = 0;
    for (const MixerPort& port : source.ports) {
      CRecordMixerDeviceChannel::Info info;
      // A port without a description is shown under its server name.
      info.name = port.description.empty() ? port.name : port.description;
      info.portName = port.name;
      info.deviceName = source.description;
      // The source index restarts at zero for each device, so id 1 always means the second port of
      // whichever device is current.
      info.sourceIndex = sourceIndex++;
      info.componentType = ComponentTypeOf(port.type);
      info.connections = 1;
      // One control when the source reports any volume channel, none otherwise.
      info.controls = source.volumes.empty() ? 0 : 1;
      device->m_recordingLines.push_back(ComPtr<CRecordMixerDeviceChannel>::Make(std::move(info)));
    }
    m_devices.push_back(std::move(device));
  }
}

HRESULT CRecordMixer::SelectDeviceByName(std::string_view name) {
  for (const auto& device : m_devices) {
    if (device->Name() == name) {
      m_currentDevice = device;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CRecordMixer::SelectLine(int id, const SupportedDevice* device) {
  if (!m_currentDevice) return E_FAIL;
  for (const auto& line : m_currentDevice->RecordingLines()) {
    // kFirstMicrophoneLine picks by component type and stops at the first microphone line; any
    // other id is compared with the source index.
    const bool chosen = id == kFirstMicrophoneLine
                            ? line->ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE
                            : line->SourceIndex() == static_cast<std::uint32_t>(id);
    if (chosen) {
      // Stored before Apply, which reads the port name from m_currentLine.
      m_currentLine = line;
      Apply(device);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CRecordMixer::GetLine(int position, int* id, std::string* name) const {
  if (!m_currentDevice) return E_FAIL;
  const auto& lines = m_currentDevice->RecordingLines();
  // An out-of-range position gives S_FALSE before the pointers are checked, so a caller can
  // enumerate positions 0, 1, 2… until S_FALSE.
  if (position < 0 || static_cast<std::size_t>(position) >= lines.size()) return S_FALSE;
  if (!id || !name) return E_INVALIDARG;
  const auto& line = lines[static_cast<std::size_t>(position)];
  *id = static_cast<int>(line->SourceIndex());
  *name = line->Name();
  return S_OK;
}

HRESULT CRecordMixer::GetCurrentLine(int* id) const {
  if (!m_currentLine) return E_FAIL;
  if (!id) return E_INVALIDARG;
  *id = static_cast<int>(m_currentLine->SourceIndex());
  return S_OK;
}

// Makes the current line the device's active port and sets the input volume. Every failure
// ends its step quietly: the recording does not depend on the mixer.
void CRecordMixer::Apply(const SupportedDevice* device) const {
  // The gate is asked at every call, so it can open or close between selections.
  if (!m_applyGate()) return;
  ISoundServices& services = SoundServices();
  // Read the source afresh, as its ports and volume range are now, not as at Refresh.
  std::vector<MixerSource> sources;
  if (Failed(services.EnumerateMixerSources(&sources))) return;
  const MixerSource* source = nullptr;
  for (const MixerSource& candidate : sources) {
    // Matched by the server's source name, not by the description used in SelectDeviceByName.
    if (candidate.name == m_currentDevice->SourceName()) {
      source = &candidate;
      break;
    }
  }
  if (!source) return;

  // A source without ports has no active port to set.
  if (!source->ports.empty()) {
    services.SetActivePort(source->name, m_currentLine->Get().portName);
  }

  // A range whose maximum lies below its minimum would wrap to a huge volume: leave it.
  if (!source->volumes.empty() && source->volumeMax >= source->volumeMin) {
    // Worked example: a range of 0 to 65536 gives 0.05 × 65536 = 3276.8, truncated to 3276; for
    // the high-level device, 0.7 gives 45875.
    const double fraction = IsHighLevelDevice(device) ? kHighLevelInputFraction : kInputFraction;
    const auto volume = static_cast<std::uint32_t>(
        fraction * static_cast<double>(source->volumeMax - source->volumeMin));
    // Every volume channel gets the same value, one entry per channel the source reported.
    services.SetSourceVolume(source->name,
                             std::vector<std::uint32_t>(source->volumes.size(), volume));
  }
}

}  // namespace orlaquin
