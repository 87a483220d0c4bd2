#include "platform/pulse_sound_services.h"

#include <QUuid>

namespace orlaquin {

namespace {

// Namespace of the device GUIDs; never change it, stored selections depend on it.
const QUuid kDeviceNamespace{"6f0b3c52-9d1e-4a7b-8e25-3c4d7a9b1f60"};

class CUnconnectedSoundServices : public ISoundServices {
 public:
  HRESULT EnumerateCaptureDevices(std::vector<SoundDevice>*) override { return E_FAIL; }
  HRESULT EnumeratePlaybackDevices(std::vector<SoundDevice>*) override { return E_FAIL; }
  HRESULT CreateCaptureBuffer(const GUID&, const PcmSpec&, std::uint32_t,
                              std::unique_ptr<ICaptureBuffer>*) override {
    return E_FAIL;
  }
  HRESULT CreatePlaybackBuffer(const GUID&, const PcmSpec&, std::uint32_t,
                               std::unique_ptr<IPlaybackBuffer>*) override {
    return E_FAIL;
  }
  HRESULT EnumerateMixerSources(std::vector<MixerSource>*) override { return E_FAIL; }
  HRESULT SetActivePort(const std::string&, const std::string&) override { return E_FAIL; }
  HRESULT SetSourceVolume(const std::string&, const std::vector<std::uint32_t>&) override {
    return E_FAIL;
  }
};

}  // namespace

GUID PulseDeviceGuid(std::string_view deviceName) {
  const QUuid uuid = QUuid::createUuidV5(
      kDeviceNamespace, QByteArray(deviceName.data(), static_cast<qsizetype>(deviceName.size())));
  return *GUID::Parse(uuid.toString(QUuid::WithoutBraces).toStdString());
}

std::shared_ptr<ISoundServices> CreatePulseSoundServices() {
  return std::make_shared<CUnconnectedSoundServices>();
}

}  // namespace orlaquin
