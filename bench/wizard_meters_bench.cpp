// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's own cost while it records: the user-interface thread's CPU while the recording
// page shows moving meters, which widgets repaint and over which region per meter tick, and the
// process's resident memory over the stay (at its start and after each tenth of it). The real
// program (RunProgram) runs over a private sound server whose deck, shown by umockdev, plays a
// signal that sweeps the left meter at real time; the pages are driven by clicks as a user drives
// them.
//
//   bench_wizard_meters [SECONDS]   seconds on the recording page (default 30; 600 shows whether
//                                   memory stays flat over ten minutes)
//
// The anchor in the same run is the start-record page, which shows the same meters from the same
// device at the same tick for the same time, without recording. Both figures include the page
// driver's 10 ms poll, which the program alone does not have.
#include <time.h>
#include <umockdev.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/program.h"
#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/umockdev_restart.h"
#include "ui/qv_static.h"
#include "ui/vu_meters.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_exporting_dlg.h"
#include "wizard/wiz_finished_dlg.h"
#include "wizard/wiz_recording_dlg.h"
#include "wizard/wiz_select_device_dlg.h"
#include "wizard/wiz_start_record_dlg.h"
#include "wizard/wiz_tag_single.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {
namespace {

using testing::PipeFeeder;
using testing::PulseServer;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrameBytes = 4;
constexpr int kConnect = CWizConnectDlg::kTemplateId;
constexpr int kSelectDevice = CWizSelectDeviceDlg::kTemplateId;
constexpr int kTapeSelect = CWizTapeSelectDlg::kTemplateId;
constexpr int kStartRecord = CWizStartRecordDlg::kTemplateId;
constexpr int kRecording = CWizRecordingDlg::kTemplateId;
constexpr int kTagSingle = CWizTagSingle::kTemplateId;
constexpr int kExporting = CWizExportingDlg::kTemplateId;
constexpr int kFinished = CWizFinishedDlg::kTemplateId;
constexpr int kMeters = CWizardDlg::kMeterWindowId;

// Runs events until `done` holds or `ms` pass; whether it holds.
template <typename Done>
bool WaitFor(Done done, int ms) {
  for (QElapsedTimer t; t.isValid() ? t.elapsed() < ms : (t.start(), true);) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Counts the paint events of every widget of one page, by class and object name, and the
// regions painted of the meters.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& page) : m_page(page) { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }

  std::map<std::string, int> paints;        // "class name" -> paint events
  std::map<std::string, int> meterRegions;  // "x,y wxh" -> paint events of the meters
  QSize meterSize;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != &m_page && !m_page.isAncestorOf(widget))) return false;
    std::string key = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) key.append(" ").append(widget->objectName().toStdString());
    ++paints[key];
    if (qobject_cast<CVuMeters*>(widget)) {
      const QRect r = static_cast<QPaintEvent*>(event)->region().boundingRect();
      meterSize = widget->size();
      ++meterRegions[std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                     std::to_string(r.width()) + "x" + std::to_string(r.height())];
    }
    return false;
  }

 private:
  QWidget& m_page;
};

struct PageFigures {
  double cpuSeconds = 0;
  std::string elapsed;    // the recording page's time field at the end of the stay
  std::vector<long> rss;  // resident kB at the start and after each tenth of the stay
  std::map<std::string, int> paints;
  std::map<std::string, int> meterRegions;
  QSize meterSize;
};

// Stays on `page` for `seconds` with the meters moving, measuring.
PageFigures Measure(CWizardDlg& page, int seconds) {
  auto* meters = page.Control<CVuMeters>(kMeters);
  if (!WaitFor([meters] { return meters->Levels()[0] > -30.0f; }, 30000)) {
    std::fprintf(stderr, "the meters did not move\n");
  }
  PageFigures f;
  PaintCounter counter(page);
  f.rss.push_back(ResidentKb());
  // The program's own event loop, woken only by what it runs (and the page driver's poll).
  QEventLoop loop;
  QTimer tenth;
  tenth.setInterval(seconds * 100);
  QObject::connect(&tenth, &QTimer::timeout, &loop, [&] {
    f.rss.push_back(ResidentKb());
    if (f.rss.size() == 11) loop.quit();
  });
  const double cpu0 = ThreadCpuSeconds();
  tenth.start();
  loop.exec();
  f.cpuSeconds = ThreadCpuSeconds() - cpu0;
  f.paints = counter.paints;
  f.meterRegions = counter.meterRegions;
  f.meterSize = counter.meterSize;
  return f;
}

void Print(const char* name, const PageFigures& f, int seconds) {
  const double ticks = seconds * 1000.0 / CWizRecordingDlg::kMeterIntervalMs;
  std::printf(
      "%s: user-interface thread %.3f CPU s in %d s (%.2f %% of one core), %.1f us per "
      "meter tick\n  resident kB at the start and after each tenth:",
      name, f.cpuSeconds, seconds, 100.0 * f.cpuSeconds / seconds, 1e6 * f.cpuSeconds / ticks);
  for (long kb : f.rss) std::printf(" %ld", kb);
  std::printf("\n");
  if (!f.elapsed.empty()) std::printf("  time field at the end: %s\n", f.elapsed.c_str());
  for (const auto& [widget, n] : f.paints) {
    std::printf("  paints of %-40s %6d (%.2f per meter tick)\n", widget.c_str(), n, n / ticks);
  }
  for (const auto& [region, n] : f.meterRegions) {
    std::printf("  meter region %s of %dx%d: %d paints\n", region.c_str(), f.meterSize.width(),
                f.meterSize.height(), n);
  }
}

int Run(int seconds) {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  if (!testbed || !umockdev_in_mock_environment()) {
    std::fprintf(stderr, "umockdev's preload library is not active\n");
    return 1;
  }
  std::string error;
  std::unique_ptr<PulseServer> server = PulseServer::Start(&error);
  if (!server) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::optional<PulseServer::PipeSource> source =
      server->AddPipeSource("usbcodec", "USB Audio CODEC", kRate, 2, &error);
  if (!source || !server->AddNullSink("speakers", "Speakers", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  gchar* device = umockdev_testbed_add_device(testbed, "usb", "1-1", nullptr, "idVendor", "08bb",
                                              "idProduct", "2902", "bcdDevice", "0100", nullptr,
                                              "DEVTYPE", "usb_device", nullptr);
  g_free(device);
  test::PrivateHome home;
  ::setenv("XDG_STATE_HOME", QFile::encodeName(home.Root() + "/state").constData(), 1);
  const std::filesystem::path exportFolder =
      std::filesystem::path(home.Root().toStdString()) / "export";
  std::filesystem::create_directories(exportFolder);
  SaveExportFolder(QString::fromStdString(exportFolder.string()));

  PipeFeeder feeder(source->fifo, kRate * kFrameBytes, kFrameBytes, 1.0,
                    std::uint64_t{kRate} * static_cast<std::uint64_t>(2 * seconds + 120));
  feeder.Start();

  std::unique_ptr<test::PageDriver> driver;
  PageFigures ready, recording;
  ProgramHooks hooks;
  hooks.programFolder = QStringLiteral(ORLAQUIN_BINARY_DIR "/program");
  hooks.instanceFolder = home.Root() + "/instance";
  hooks.started = [&](QWidget&) {
    driver = std::make_unique<test::PageDriver>((2 * seconds + 120) * 1000);
    driver->On(kConnect, [](CWizardDlg& page) {
      test::Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    driver->On(kSelectDevice, [](CWizardDlg& page) {
      test::Click(page.Control<QAbstractButton>(
          CWizSelectDeviceDlg::kTapePlayer));  // tape player: records flat
      test::Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    driver->On(kTapeSelect, [](CWizardDlg& page) {
      test::Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    driver->On(kStartRecord, [&](CWizardDlg& page) {
      // By hand: automatic splitting would end the side after a minute without a gap.
      auto* split = page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox);
      if (split->isChecked()) test::Click(split);
      ready = Measure(page, seconds);
      test::Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    driver->On(kRecording, [&](CWizardDlg& page) {
      recording = Measure(page, seconds);
      recording.elapsed =
          page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text().toStdString();
      test::Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    driver->On(kTagSingle, [](CWizardDlg& page) {
      for (int id : {CWizTagSingle::kArtist, CWizTagSingle::kAlbum, CWizTagSingle::kTitle})
        page.Control<QLineEdit>(id)->setText("Bench");
      test::Click(page.Control<QLineEdit>(CWizTagSingle::kTitle));
      test::Key(Qt::Key_Return);
    });
    driver->On(kExporting,
               [](CWizardDlg& page) { WaitFor([&page] { return !page.isVisible(); }, 120000); });
    driver->On(kFinished, [](CWizardDlg& page) {
      test::Click(
          page.Control<QAbstractButton>(CWizFinishedDlg::kCloseProgram));  // "Close Orlaquin"
    });
  };
  bool allDone = false;
  hooks.ending = [&] {
    feeder.Stop();
    allDone = driver->AllDone();
    if (!driver->unexpected.empty()) {
      std::fprintf(stderr, "unexpected: %s\n", driver->unexpected.front().toUtf8().constData());
    }
    driver.reset();
  };
  char name[] = "orlaquin";
  char* argv[] = {name, nullptr};
  const int status = RunProgram(1, argv, hooks);
  g_object_unref(testbed);
  if (status != 0 || !allDone) {
    std::fprintf(stderr, "the wizard did not run through (status %d)\n", status);
    return 1;
  }
  Print("start-record page (anchor)", ready, seconds);
  Print("recording page", recording, seconds);
  return 0;
}

}  // namespace
}  // namespace orlaquin

int main(int argc, char** argv) { return orlaquin::Run(argc > 1 ? std::atoi(argv[1]) : 30); }
