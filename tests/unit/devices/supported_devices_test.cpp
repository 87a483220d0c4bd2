// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/supported_devices.h"

#include <gtest/gtest.h>

#include <QFile>
#include <set>
#include <string>
#include <utility>

namespace orlaquin {
namespace {

// Prefixes match regardless of case. Digits are read as hex up to the first non-hex character, so
// "12G4" gives 0x12. A missing part or a prefix with no digits gives 0. A vendor after "HID\\" is
// not read, while its product still is.
TEST(ParseUsbHardwareId, ReadsVendorAndProduct) {
  const struct {
    const char* text;
    std::uint32_t vendor;
    std::uint32_t product;
  } cases[] = {
      {"USB\\VID_1234&PID_ABCD&REV_0100", 0x1234, 0xABCD},
      {"usb\\vid_1234&pid_abcd&rev_0100", 0x1234, 0xABCD},  // lower case, as sysfs writes it
      {"Usb\\Vid_08bB&Pid_2902", 0x08BB, 0x2902},
      {"&PID_2902&REV_0100", 0, 0x2902},  // no vendor part
      {"USB\\VID_08BB", 0x08BB, 0},
      {"USB\\VID_&PID_", 0, 0},  // prefixes without digits
      {"USB\\VID_12G4&PID_0X2902", 0x12, 0x2902},
      {"USB\\VID_ 1234&PID_+00ab", 0x1234, 0xAB},  // "%x" skips blanks, takes a sign
      {"USB\\VID_-1&PID_-0", 0xFFFFFFFF, 0},       // '-' negates modulo 2^32
      {"USB\\VID_123456789&PID_FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},  // saturates
      {"USB\\VID_-FFFFFFFFFFFFFFFFFFFFFF&PID_1", 0xFFFFFFFF, 1},
      {"HID\\VID_1234&PID_5678", 0, 0x5678},
      {"USB\\VID_1111&PID_2222 USB\\VID_3333&PID_4444", 0x1111, 0x2222},  // first occurrences
      {"", 0, 0},
      {"USB\\VID_", 0, 0},
      {"USB\\VID_0x", 0, 0},
      {"&PID_0", 0, 0},
  };
  for (const auto& c : cases) {
    const UsbIdentity id = ParseUsbHardwareId(c.text);
    EXPECT_EQ(id.vendorId, c.vendor) << c.text;
    EXPECT_EQ(id.productId, c.product) << c.text;
  }
}

TEST(ParseUsbHardwareId, StopsAtTheEndOfAStringWithoutTerminator) {
  // The view ends inside the digits; what follows in memory must not be read.
  const std::string backing = "USB\\VID_12345678";
  // The view "USB\\VID_12" is 10 characters long, so the "345678" after it in the same buffer must
  // not be read; the result is 0x12.
  EXPECT_EQ(ParseUsbHardwareId(std::string_view(backing).substr(0, 10)).vendorId, 0x12u);
  const std::string embedded(
      "USB\\VID_12\0"
      "34",
      14);
  // The string holds a NUL after "12", and the digits stop there, so "34" is not read and the
  // result is 0x12.
  EXPECT_EQ(ParseUsbHardwareId(embedded).vendorId, 0x12u);
}

TEST(SupportedDeviceTable, BuiltInDataHasTwelveDistinctUsableRows) {
  const SupportedDeviceTable& table = SupportedDevices();
  // The parser below accepts exactly twelve rows, rejecting both 11 and 13.
  ASSERT_EQ(table.rows.size(), kSupportedDeviceCount);
  std::set<std::pair<std::uint32_t, std::uint32_t>> identities;
  bool someNameAbsent = false;
  for (const SupportedDevice& row : table.rows) {
    EXPECT_NE(row.vendorId, 0u);
    EXPECT_NE(row.productId, 0u);
    // `emplace` returns false in `.second` when the identity pair is already in the set, which
    // flags a duplicate.
    EXPECT_TRUE(identities.emplace(row.vendorId, row.productId).second)
        << std::hex << row.vendorId << ":" << row.productId << " is listed twice";
    EXPECT_TRUE(row.captureNames[0].has_value());
    // Every row with tape input must also have phono input.
    EXPECT_FALSE(row.hasTapeInput && !row.hasPhonoInput) << "a tape-only row cannot be used";
    // Names after the first may be absent, and at least one row must show that.
    for (const auto& name : row.captureNames) someNameAbsent |= !name.has_value();
  }
  EXPECT_TRUE(someNameAbsent);
  // The table names its designated devices by identity pair, which are then looked up among the
  // rows.
  EXPECT_TRUE(IsFlatTurntableDevice(FindSupportedDevice(table.flatTurntable)));
  // The designation only counts where the user chooses between turntable and tape.
  EXPECT_TRUE(FindSupportedDevice(table.flatTurntable)->hasPhonoInput);
  EXPECT_TRUE(FindSupportedDevice(table.flatTurntable)->hasTapeInput);
  EXPECT_TRUE(IsHighLevelDevice(FindSupportedDevice(table.highLevel)));
  EXPECT_FALSE(IsHighLevelDevice(FindSupportedDevice(table.flatTurntable)));
  // A null row counts as neither kind of device.
  EXPECT_FALSE(IsFlatTurntableDevice(nullptr));
  EXPECT_FALSE(IsHighLevelDevice(nullptr));
  // The same object every time, so row pointers held elsewhere stay valid.
  EXPECT_EQ(&SupportedDevices(), &table);
}

TEST(SupportedDeviceTable, FindsTheTexasInstrumentsCodecs) {
  const SupportedDevice* pcm2902 = FindSupportedDevice({0x08BB, 0x2902});
  ASSERT_NE(pcm2902, nullptr);
  EXPECT_EQ(pcm2902->captureNames[0], "USB Audio CODEC");
  EXPECT_TRUE(IsSupportedDevice(ParseUsbHardwareId("usb\\vid_08bb&pid_2902&rev_0100")));
  EXPECT_FALSE(IsSupportedDevice({0x046D, 0xC077}));  // a mouse
  EXPECT_FALSE(IsSupportedDevice({0, 0}));
  EXPECT_FALSE(IsSupportedDevice({0x08BB, 0}));
  // Only the vendor-and-product pair is matched, so swapping the two numbers finds nothing.
  EXPECT_FALSE(IsSupportedDevice({0x2902, 0x08BB}));  // the pair, not either number
}

// A table in the data file's layout whose rows are all 0001:<n>, with overrides.
std::string TableJson(const std::string& firstRows = "", int plainRows = 12,
                      const std::string& extra = "") {
  // The designated pairs are 0001:0001 and 0001:0002. No default row has either pair, yet the
  // default table parses. `extra` is placed just before "devices".
  std::string json = R"({"flatTurntable": {"vendorId": "1", "productId": "1"},
                         "highLevel": {"vendorId": "1", "productId": "2"},)" +
                     extra + R"("devices": [)" + firstRows;
  // Product IDs are the strings "100" to "111". Those strings are read as hex, but each is still
  // distinct.
  for (int i = 0; i < plainRows; ++i) {
    // A comma goes before every row except the very first, which exists only when `firstRows` is
    // empty.
    if (i > 0 || !firstRows.empty()) json += ",";
    json += R"({"vendorId": "1", "productId": ")" + std::to_string(100 + i) +
            R"(", "captureNames": ["a", null, "c"], "hasPhonoInput": true,
                "hasTapeInput": false, "fullPhonoCurve": true})";
  }
  return json + "]}";
}

// "ABCD"/"1" and "abcd"/"0001" are the same pair, because IDs compare as hex values, ignoring case
// and leading zeros. Two twins plus 10 plain rows make the required 12, and the parser allows the
// duplicate.
TEST(SupportedDeviceTable, FirstOfTwoEqualRowsWins) {
  const std::string twins =
      R"({"vendorId": "ABCD", "productId": "1", "captureNames": ["first", null, null],
          "hasPhonoInput": true, "hasTapeInput": false, "fullPhonoCurve": false},
         {"vendorId": "abcd", "productId": "0001", "captureNames": ["second", null, null],
          "hasPhonoInput": true, "hasTapeInput": true, "fullPhonoCurve": true})";
  std::string error;
  const auto table = ParseSupportedDeviceTable(TableJson(twins, 10), &error);
  ASSERT_TRUE(table) << error;
  const SupportedDevice* row = FindSupportedDevice(*table, {0xABCD, 1});
  ASSERT_NE(row, nullptr);
  // The lookup scans rows in order and returns a pointer into the parsed table's own rows, so the
  // first twin is found.
  EXPECT_EQ(row, &table->rows[0]);
  EXPECT_EQ(row->captureNames[0], "first");
  EXPECT_FALSE(row->captureNames[1].has_value());
}

TEST(SupportedDeviceTable, RejectsBadData) {
  // Each bad row plus 11 plain rows keeps the count at 12, so only the case's own change can cause
  // the rejection.
  const std::string row = R"({"vendorId": "1", "productId": "1", "captureNames": )";
  const std::string flags =
      R"(, "hasPhonoInput": true, "hasTapeInput": false, "fullPhonoCurve": true})";
  // From the cases: names must be exactly three entries, each a non-empty string or null. Every
  // flag must be present. IDs must be hex strings of at most four digits, nonzero and not JSON
  // numbers.
  const struct {
    const char* what;
    std::string json;
  } cases[] = {
      {"not JSON", "{"},
      {"not an object", "[]"},
      {"eleven rows", TableJson("", 11)},
      {"thirteen rows", TableJson("", 13)},
      {"two names", TableJson(row + R"(["a", "b"])" + flags, 11)},
      {"empty name", TableJson(row + R"(["", null, null])" + flags, 11)},
      {"number as name", TableJson(row + R"([1, null, null])" + flags, 11)},
      {"flag missing", TableJson(row + R"(["a", null, null]})", 11)},
      {"vendor 0", TableJson(R"({"vendorId": "0", "productId": "1", "captureNames": ["a", null,
                                 null])" +
                                 flags,
                             11)},
      {"five digits", TableJson(R"({"vendorId": "10000", "productId": "1", "captureNames": [
                                    "a", null, null])" +
                                    flags,
                                11)},
      {"not hex", TableJson(R"({"vendorId": "08BG", "productId": "1", "captureNames": ["a",
                                null, null])" +
                                flags,
                            11)},
      {"number id", TableJson(R"({"vendorId": 2235, "productId": "1", "captureNames": ["a",
                                  null, null])" +
                                  flags,
                              11)},
      {"no designated pair", R"({"devices": []})"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseSupportedDeviceTable(c.json, &error)) << c.what;
    // Every rejection also fills in the error text.
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The error pointer may be omitted, and 12 valid rows parse.
  EXPECT_TRUE(ParseSupportedDeviceTable(TableJson()));
}

}  // namespace
}  // namespace orlaquin
