// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/supported_devices.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdint>

#include "devices/log.h"
#include "res/supported_devices.h"

namespace orlaquin {

namespace {

// Returns -1 for any other byte; callers use that either to stop scanning or to reject.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The six characters isspace accepts in the C locale, tested here without depending on any locale.
bool IsScanfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "%x" conversion on text[pos...], with saturation in place of undefined overflow.
std::uint32_t ScanHex(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsScanfSpace(text[pos])) ++pos;
  // A sign is taken as strtoul takes one; "-1" wraps to 0xFFFFFFFF through unsigned negation.
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The prefix is skipped only when a hex digit follows. "0xZ" therefore reads as 0, with the scan
  // stopping at the x.
  if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'X' || text[pos + 1] == 'x') &&
      HexDigit(text[pos + 2]) >= 0) {
    pos += 2;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; pos < text.size(); ++pos) {
    const int digit = HexDigit(text[pos]);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Nine digits such as "123456789" pass 32 bits on the ninth, and the result is 0xFFFFFFFF. An
    // overflow ignores any minus sign.
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;  // keeps the arithmetic in range for the digits still to come
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  const auto magnitude = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

// A missing prefix gives 0. Table ids are never 0, so such an identity matches no row.
std::uint32_t ScanAfter(std::string_view upper, std::string_view prefix) {
  const std::size_t at = upper.find(prefix);
  if (at == std::string_view::npos) return 0;
  return ScanHex(upper, at + prefix.size());
}

// "08BB" and the like: 1 to 4 hex digits, not 0.
std::optional<std::uint32_t> ParseIdentifier(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QByteArray text = value.toString().toLatin1();
  // At most four digits keeps the value within 16 bits ("FFFF" is 65535). "0000" parses to 0 and
  // is refused below.
  if (text.isEmpty() || text.size() > 4) return std::nullopt;
  std::uint32_t result = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    result = result * 16 + static_cast<std::uint32_t>(digit);
  }
  if (result == 0) return std::nullopt;
  return result;
}

std::optional<UsbIdentity> ParseIdentity(const QJsonObject& object) {
  const auto vendor = ParseIdentifier(object.value(QStringLiteral("vendorId")));
  const auto product = ParseIdentifier(object.value(QStringLiteral("productId")));
  if (!vendor || !product) return std::nullopt;
  return UsbIdentity{*vendor, *product};
}

// Returns false so that callers can write return Fail(...). The error pointer may be null.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Fields are written into *row as they pass, so a failing row is left partly filled. The caller
// then discards the whole table.
bool ParseRow(const QJsonValue& value, SupportedDevice* row, std::string* error) {
  if (!value.isObject()) return Fail(error, "a row is not an object");
  const QJsonObject object = value.toObject();
  const auto identity = ParseIdentity(object);
  if (!identity) return Fail(error, "a row has no valid vendorId/productId");
  row->vendorId = identity->vendorId;
  row->productId = identity->productId;

  const QJsonValue names = object.value(QStringLiteral("captureNames"));
  // The count must be exactly three, matching the fixed captureNames array.
  if (!names.isArray() || names.toArray().size() != 3) {
    return Fail(error, "a row does not have exactly three captureNames");
  }
  const QJsonArray list = names.toArray();
  for (int i = 0; i < 3; ++i) {
    // Null stands for an absent name. An empty string is refused because it would be found in
    // every description.
    if (list[i].isNull()) {
      row->captureNames[i].reset();
    } else if (list[i].isString() && !list[i].toString().isEmpty()) {
      row->captureNames[i] = list[i].toString().toStdString();
    } else {
      return Fail(error, "a capture name is neither a non-empty string nor null");
    }
  }

  // Key-to-field pairs let the three flags share one check. Each flag must be present and boolean;
  // none has a default.
  const struct {
    const char* key;
    bool* flag;
  } flags[] = {{"hasPhonoInput", &row->hasPhonoInput},
               {"hasTapeInput", &row->hasTapeInput},
               {"fullPhonoCurve", &row->fullPhonoCurve}};
  for (const auto& f : flags) {
    const QJsonValue flag = object.value(QLatin1String(f.key));
    if (!flag.isBool()) return Fail(error, std::string("a row has no boolean ") + f.key);
    *f.flag = flag.toBool();
  }
  return true;
}

bool SameIdentity(const SupportedDevice& row, const UsbIdentity& identity) {
  return row.vendorId == identity.vendorId && row.productId == identity.productId;
}

}  // namespace

std::optional<SupportedDeviceTable> ParseSupportedDeviceTable(std::string_view json,
                                                              std::string* error) {
  QJsonParseError parseError;
  // The view is copied into a QByteArray, because fromJson takes one and a string_view need not
  // end in a null.
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray(json.data(), static_cast<qsizetype>(json.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    Fail(error, "not valid JSON: " + parseError.errorString().toStdString());
    return std::nullopt;
  }
  if (!document.isObject()) {
    Fail(error, "the document is not an object");
    return std::nullopt;
  }
  const QJsonObject root = document.object();

  SupportedDeviceTable table;
  // toObject on a missing or non-object value yields an empty object whose identity fails to
  // parse. So a missing key and a wrong type both lead to the same error.
  const auto flat = ParseIdentity(root.value(QStringLiteral("flatTurntable")).toObject());
  const auto high = ParseIdentity(root.value(QStringLiteral("highLevel")).toObject());
  if (!flat || !high) {
    Fail(error, "flatTurntable or highLevel is missing or not a valid identity");
    return std::nullopt;
  }
  table.flatTurntable = *flat;
  table.highLevel = *high;

  const QJsonValue devices = root.value(QStringLiteral("devices"));
  // The row count must equal kSupportedDeviceCount exactly; extra rows and missing rows are both
  // refused.
  if (!devices.isArray() ||
      devices.toArray().size() != static_cast<qsizetype>(kSupportedDeviceCount)) {
    Fail(error, "devices is not an array of " + std::to_string(kSupportedDeviceCount) + " rows");
    return std::nullopt;
  }
  // Sized first so that each row is parsed in place at its index.
  table.rows.resize(kSupportedDeviceCount);
  const QJsonArray rows = devices.toArray();
  for (std::size_t i = 0; i < kSupportedDeviceCount; ++i) {
    if (!ParseRow(rows[static_cast<qsizetype>(i)], &table.rows[i], error)) return std::nullopt;
  }
  return table;
}

const SupportedDeviceTable& SupportedDevices() {
  // A function-local static is built once, on the first call, with initialisation the language
  // makes thread-safe. A failure is logged once and leaves an empty table for the program's whole
  // life.
  static const SupportedDeviceTable table = [] {
    const QByteArray data = SupportedDevicesData();
    std::string error;
    auto parsed =
        ParseSupportedDeviceTable(std::string_view(data.constData(), data.size()), &error);
    if (!parsed) {
      qCCritical(lcDevices) << "Supported-device table data is unusable:" << error.c_str();
      // With no rows, every lookup returns null, and the flat-turntable and high-level checks
      // never hold.
      return SupportedDeviceTable{};
    }
    return *std::move(parsed);
  }();
  return table;
}

// A linear scan in table order. Duplicate identities are not refused when parsing, so the first
// such row wins.
const SupportedDevice* FindSupportedDevice(const SupportedDeviceTable& table,
                                           const UsbIdentity& identity) {
  for (const SupportedDevice& row : table.rows) {
    if (SameIdentity(row, identity)) return &row;
  }
  return nullptr;
}

const SupportedDevice* FindSupportedDevice(const UsbIdentity& identity) {
  return FindSupportedDevice(SupportedDevices(), identity);
}

bool IsSupportedDevice(const UsbIdentity& identity) {
  return FindSupportedDevice(identity) != nullptr;
}

bool IsFlatTurntableDevice(const SupportedDevice* row) {
  return row && SameIdentity(*row, SupportedDevices().flatTurntable);
}

bool IsHighLevelDevice(const SupportedDevice* row) {
  return row && SameIdentity(*row, SupportedDevices().highLevel);
}

// Upper-casing lets lower-case ids match the prefixes. "USB\VID_08BB&PID_2902&REV_0100" gives
// vendor 0x08BB and product 0x2902, because the product scan stops at the next "&".
UsbIdentity ParseUsbHardwareId(std::string_view hardwareId) {
  std::string upper(hardwareId);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return UsbIdentity{ScanAfter(upper, "USB\\VID_"), ScanAfter(upper, "&PID_")};
}

}  // namespace orlaquin
