// SPDX-License-Identifier: GPL-3.0-or-later
// `devices`: what the wizard's connect step would find, and what the recorder would use.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "devices/playback_devices.h"
#include "devices/usb_detection.h"
#include "platform/sound_services.h"
#include "recording/recorder.h"
#include "tools/cli/commands.h"
#include "tools/cli/console.h"
#include "tools/cli/device_choice.h"
#include "tools/cli/options.h"

namespace orlaquin::cli {
namespace {

// Four uppercase hex digits, zero-padded. Example: 165 gives "00A5".
QString Hex4(std::uint32_t value) {
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QJsonObject DeviceJson(const SoundDevice& device) {
  return QJsonObject{{QStringLiteral("guid"), QString::fromStdString(device.guid.ToString())},
                     {QStringLiteral("name"), QString::fromStdString(device.name)},
                     {QStringLiteral("description"), QString::fromStdString(device.description)},
                     {QStringLiteral("channels"), static_cast<qint64>(device.channels)}};
}

// The sound server's devices; a server that cannot be reached gives none and a message.
QJsonArray SoundDevicesJson(bool capture, std::vector<SoundDevice>* devices) {
  ISoundServices& services = SoundServices();
  const HRESULT result = capture ? services.EnumerateCaptureDevices(devices)
                                 : services.EnumeratePlaybackDevices(devices);
  if (Failed(result)) {
    Message(QStringLiteral("cannot list the sound server's %1 devices")
                .arg(capture ? QStringLiteral("capture") : QStringLiteral("playback")));
    // Cleared so that a failed listing yields an empty list, and the chosen devices are then shown
    // by GUID alone.
    devices->clear();
  }
  QJsonArray list;
  for (const SoundDevice& device : *devices) list.append(DeviceJson(device));
  return list;
}

// A null GUID gives JSON null, and a GUID in the list gives its full entry. One not in the list
// gives an object holding only the GUID.
QJsonValue ChosenJson(const GUID& guid, const std::vector<SoundDevice>& devices) {
  if (guid.IsNull()) return QJsonValue::Null;
  for (const SoundDevice& device : devices) {
    if (device.guid == guid) return DeviceJson(device);
  }
  return QJsonObject{{QStringLiteral("guid"), QString::fromStdString(guid.ToString())}};
}

}  // namespace

int RunDevices(const QStringList& args) {
  // The result is not kept; the arguments still go through the option parser.
  ParseDevicesOptions(args);

  QJsonArray usb;
  // Lists every USB device, each marked as supported or not.
  for (const UsbDeviceInfo& device : ListUsbDevices()) {
    usb.append(
        QJsonObject{{QStringLiteral("hardwareId"), QString::fromStdString(device.hardwareId)},
                    {QStringLiteral("vendorId"), Hex4(device.identity.vendorId)},
                    {QStringLiteral("productId"), Hex4(device.identity.productId)},
                    {QStringLiteral("supported"), device.supported}});
  }

  std::vector<SoundDevice> captureDevices;
  std::vector<SoundDevice> playbackDevices;
  const QJsonArray capture = SoundDevicesJson(true, &captureDevices);
  const QJsonArray playback = SoundDevicesJson(false, &playbackDevices);

  const DeviceChoice choice = ChooseDevice();
  // The entries start as null or the choice's values and are filled in below as far as the choice
  // allows.
  QJsonObject selection{
      {QStringLiteral("usbDevice"), QJsonValue::Null},
      {QStringLiteral("captureDevice"), ChosenJson(choice.selection.captureGuid, captureDevices)},
      {QStringLiteral("source"), QJsonValue::Null},
      {QStringLiteral("problem"),
       choice.problem.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(choice.problem)}};
  if (choice.identity) {
    selection[QStringLiteral("usbDevice")] =
        QJsonObject{{QStringLiteral("vendorId"), Hex4(choice.identity->vendorId)},
                    {QStringLiteral("productId"), Hex4(choice.identity->productId)}};
  }
  // A row exists here only when ChooseDevice left problem empty. A CliError from DefaultSourceMode
  // therefore becomes the problem without hiding an earlier one.
  if (choice.selection.device != nullptr) {
    try {
      selection[QStringLiteral("source")] =
          SourceModeName(DefaultSourceMode(*choice.selection.device));
    } catch (const CliError& error) {
      selection[QStringLiteral("problem")] = QString::fromStdString(error.what());
    }
  }

  // The recorder's rule for the monitor: the first playback device that is not a USB codec or a
  // digital output; none means the server's default device.
  RecMonDeviceList monitors;
  // The recorder's own device list is searched. The GUID it picks is then looked up in the sound
  // server's playback list for its details.
  EnumeratePlaybackDevices(&monitors);
  // Stays null when no device passes the exclusions, which ChosenJson writes as JSON null.
  GUID monitor = GUID_NULL;
  FindPlaybackDeviceExcluding(monitors, CRecorder::kMonitorExcluded[0],
                              CRecorder::kMonitorExcluded[1], CRecorder::kMonitorExcluded[2],
                              &monitor);
  selection[QStringLiteral("monitorDevice")] = ChosenJson(monitor, playbackDevices);

  PrintJson(QJsonObject{{QStringLiteral("usbDevices"), usb},
                        {QStringLiteral("captureDevices"), capture},
                        {QStringLiteral("playbackDevices"), playback},
                        {QStringLiteral("selection"), selection}});
  // The exit code is 0 even when the selection reports a problem; the problem appears only in the
  // JSON.
  return kExitOk;
}

}  // namespace orlaquin::cli
