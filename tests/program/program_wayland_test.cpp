// The orlaquin program under Wayland: RunProgram (what main() runs) on Qt's Wayland platform in a
// private headless weston (its own runtime folder and socket), over a private PulseAudio server
// whose pipe source is named like the deck's USB codec and a umockdev USB deck. The pages are
// walked from connect through the source to the start-record page, where the deck's signal must
// reach the meters, a drag by the title area must leave the page working, and Close ends the
// program. Every page is photographed from its own window as it comes up, and the start-record
// page once more as the compositor shows it, into screenshots/wayland/ in the build tree.
// Skipped, with the reason, where weston or Qt's Wayland platform is not installed.

// Before any Qt header: GLib names a struct member "signals", which Qt defines as a keyword.
#include <umockdev.h>
// clang-format off
#include "program/program.h"
// clang-format on

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>

#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/umockdev_restart.h"
#include "tests/support/wave_data.h"
#include "ui/vu_meters.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_select_device_dlg.h"
#include "wizard/wiz_start_record_dlg.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {
namespace {

using test::Click;
using testing::PipeFeeder;
using testing::PulseServer;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrameBytes = 4;
constexpr int kStartWaitMs = 10000;

// A weston of the test's own: the headless backend drawing into memory (pixman, so that its
// screenshooter has pixels to read), a configuration of its own (no idle blanking, no
// animations), its socket in a runtime folder nobody else uses. Ended when the object goes.
class HeadlessWeston {
 public:
  static std::unique_ptr<HeadlessWeston> Start(QString* error) {
    auto weston = std::unique_ptr<HeadlessWeston>(new HeadlessWeston);
    if (!weston->m_runtime.isValid()) {
      *error = "no temporary folder: " + weston->m_runtime.errorString();
      return nullptr;
    }
    QFile::setPermissions(weston->m_runtime.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    weston->m_socket = QStringLiteral("orlaquin-test-%1").arg(QCoreApplication::applicationPid());
    // No animations: a screenshot shows the pages that are up, not the last ones fading out.
    QFile config(weston->m_runtime.path() + "/weston.ini");
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("[core]\nidle-time=0\n[shell]\nanimation=none\nclose-animation=none\n"
                     "startup-animation=none\nfocus-animation=none\n") < 0) {
      *error = "cannot write weston's configuration: " + config.errorString();
      return nullptr;
    }
    config.close();
    // Not the test's umockdev preload: weston sees the real system.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    env.insert("XDG_RUNTIME_DIR", weston->m_runtime.path());
    // Started apart from the test's Qt objects, which come and go with the program's application
    // object; its output goes to its log.
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram("weston");
    process.setArguments({"--backend=headless-backend.so", "--use-pixman", "--width=1280",
                          "--height=800", "--config=" + config.fileName(), "--debug",
                          "--socket=" + weston->m_socket, "--log=" + weston->Log()});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(weston->Log() + ".stderr");
    if (!process.startDetached(&weston->m_pid)) {
      *error = "weston did not start: " + process.errorString();
      return nullptr;
    }
    // Up once its socket is there.
    QDeadlineTimer deadline(kStartWaitMs);
    while (!QFileInfo::exists(weston->SocketPath()) && !deadline.hasExpired() &&
           ::kill(static_cast<pid_t>(weston->m_pid), 0) == 0) {
      QThread::msleep(20);
    }
    if (!QFileInfo::exists(weston->SocketPath())) {
      *error = "weston made no socket: " + weston->LogText();
      return nullptr;
    }
    return weston;
  }

  ~HeadlessWeston() {
    if (m_pid <= 0) return;
    ::kill(static_cast<pid_t>(m_pid), SIGTERM);
    QDeadlineTimer deadline(5000);
    while (::kill(static_cast<pid_t>(m_pid), 0) == 0 && !deadline.hasExpired()) {
      QThread::msleep(20);
    }
    if (::kill(static_cast<pid_t>(m_pid), 0) == 0) ::kill(static_cast<pid_t>(m_pid), SIGKILL);
  }

  QString RuntimeFolder() const { return m_runtime.path(); }
  QString Socket() const { return m_socket; }
  QString SocketPath() const { return m_runtime.path() + '/' + m_socket; }
  QString Log() const { return m_runtime.path() + "/weston.log"; }
  QString LogText() const {
    QFile log(Log());
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
  }

  // The compositor's output as it shows it, through its screenshooter client, saved as `file`.
  bool Screenshot(const QString& file, QString* error) const {
    QTemporaryDir work;
    QProcess shooter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    env.insert("WAYLAND_DISPLAY", m_socket);
    shooter.setProcessEnvironment(env);
    shooter.setWorkingDirectory(work.path());
    shooter.setProcessChannelMode(QProcess::MergedChannels);
    shooter.start("weston-screenshooter", {});
    if (!shooter.waitForFinished(kStartWaitMs) || shooter.exitCode() != 0) {
      *error = "weston-screenshooter failed: " + shooter.errorString() + ' ' +
               QString::fromLocal8Bit(shooter.readAll());
      return false;
    }
    const QStringList shots = QDir(work.path()).entryList({"*.png"}, QDir::Files);
    if (shots.size() != 1) {
      *error =
          "weston-screenshooter wrote no picture: " + QString::fromLocal8Bit(shooter.readAll());
      return false;
    }
    QFile::remove(file);
    return QFile::rename(work.path() + '/' + shots.front(), file) ||
           QFile::copy(work.path() + '/' + shots.front(), file);
  }

 private:
  HeadlessWeston() = default;

  QTemporaryDir m_runtime;
  QString m_socket;
  qint64 m_pid = 0;
};

// Qt's Wayland platform plugin, where this Qt keeps its platform plugins.
bool HasWaylandPlatform() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !platforms.entryList({"libqwayland-generic.so*"}, QDir::Files).isEmpty();
}

class ProgramWaylandTest : public QObject {
  Q_OBJECT

 private:
  UMockdevTestbed* m_testbed = nullptr;
  std::unique_ptr<HeadlessWeston> m_weston;
  std::unique_ptr<PulseServer> m_server;
  std::optional<PulseServer::PipeSource> m_source;
  std::unique_ptr<PipeFeeder> m_feeder;
  std::unique_ptr<test::PrivateHome> m_home;
  std::unique_ptr<test::PageDriver> m_driver;
  QString m_screenshots;
  int m_shot = 0;

  void Screenshot(QWidget& page, const char* name) {
    QVERIFY(test::SaveScreenshot(
        &page, QStringLiteral("%1-%2").arg(++m_shot, 2, 10, QChar('0')).arg(name), m_screenshots));
  }

  // A press on the page's title area, a move with the button held and the release: the window
  // system moves the page where it can (QWindow::startSystemMove); this compositor has no seat
  // to move it with, so the page follows the mouse itself, which moves nothing on the screen
  // under Wayland. Either way the drag ends with the release, and the page goes on working.
  static void DragByTitle(CWizardDlg& page) {
    const QPoint title(page.width() / 2, 12);
    QWidget* under = page.childAt(title);
    QVERIFY2(!under || !qobject_cast<QAbstractButton*>(under), "the title area is a button");
    QWidget* target = under ? under : &page;
    const QPoint at = target->mapFrom(&page, title);
    QVERIFY2(!page.windowHandle()->startSystemMove(),
             "this compositor now moves windows: test that the page no longer follows the mouse");
    const QPoint start = page.pos();
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseMove(target, at + QPoint(30, 20));
    QTest::mouseRelease(target, Qt::LeftButton, {}, at + QPoint(30, 20));
    QTRY_COMPARE(page.pos(), start + QPoint(30, 20));
    // Released: a move without the button moves nothing.
    QTest::mouseMove(target, at + QPoint(60, 40));
    QCOMPARE(page.pos(), start + QPoint(30, 20));
    QVERIFY(page.isVisible());
  }

 private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable("weston").isEmpty()) {
      QSKIP("weston is not installed (scripts/install-deps.sh installs it)");
    }
    if (!HasWaylandPlatform()) {
      QSKIP(
          "Qt's Wayland platform (qt6-wayland) is not installed (scripts/install-deps.sh "
          "installs it)");
    }
    m_testbed = umockdev_testbed_new();
    QVERIFY(m_testbed);
    QVERIFY2(umockdev_in_mock_environment(), "the test could not restart under umockdev");
    QString westonError;
    m_weston = HeadlessWeston::Start(&westonError);
    QVERIFY2(m_weston, qPrintable(westonError));

    std::string error;
    m_server = PulseServer::Start(&error);
    QVERIFY2(m_server, error.c_str());
    m_source = m_server->AddPipeSource("usbcodec", "USB Audio CODEC", kRate, 2, &error);
    QVERIFY2(m_source, (error + m_server->Log()).c_str());
    QVERIFY2(m_server->AddNullSink("speakers", "Speakers", &error), error.c_str());
    gchar* path = umockdev_testbed_add_device(m_testbed, "usb", "1-1", nullptr, "idVendor", "08bb",
                                              "idProduct", "2902", "bcdDevice", "0100", nullptr,
                                              "DEVTYPE", "usb_device", nullptr);
    QVERIFY(path);
    g_free(path);

    m_home = std::make_unique<test::PrivateHome>();
    ::setenv("XDG_STATE_HOME", QFile::encodeName(m_home->Root() + "/state").constData(), 1);
    const QString exportFolder = m_home->Root() + "/export";
    QVERIFY(QDir().mkpath(exportFolder));
    SaveExportFolder(exportFolder);

    // The program's display: the private compositor, through Qt's Wayland platform only.
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_weston->RuntimeFolder()).constData(), 1);
    ::setenv("WAYLAND_DISPLAY", QFile::encodeName(m_weston->Socket()).constData(), 1);
    ::unsetenv("DISPLAY");

    m_screenshots = QStringLiteral(ORLAQUIN_BINARY_DIR "/screenshots/wayland");
    QDir(m_screenshots).removeRecursively();
    QVERIFY(QDir().mkpath(m_screenshots));
  }
  void cleanupTestCase() {
    m_feeder.reset();
    m_server.reset();
    m_home.reset();
    m_weston.reset();
    if (m_testbed) g_object_unref(m_testbed);
  }

  void connectSourceStartRecord() {
    m_feeder = std::make_unique<PipeFeeder>(m_source->fifo, kRate * kFrameBytes, kFrameBytes, 1.0,
                                            std::uint64_t{kRate} * 600);
    m_feeder->Start();

    ProgramHooks hooks;
    hooks.programFolder = QStringLiteral(ORLAQUIN_PROGRAM_DIR);
    hooks.instanceFolder = m_home->Root() + "/instance";
    QString platform;
    hooks.started = [&](QWidget&) {
      platform = QGuiApplication::platformName();
      // No page is ever active here (the compositor has no seat, so nothing gets the keyboard):
      // a page is up once the compositor shows it.
      m_driver = std::make_unique<test::PageDriver>(120000, test::PageDriver::Up::Exposed);
      m_driver->On(CWizConnectDlg::kTemplateId, [this](CWizardDlg& page) {
        Screenshot(page, "connect");
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
      m_driver->On(CWizSelectDeviceDlg::kTemplateId, [this](CWizardDlg& page) {
        Click(page.Control<QAbstractButton>(CWizSelectDeviceDlg::kTapePlayer));
        Screenshot(page, "select-device");
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
      m_driver->On(CWizTapeSelectDlg::kTemplateId, [this](CWizardDlg& page) {
        Screenshot(page, "tape");
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
      m_driver->On(CWizStartRecordDlg::kTemplateId, [this](CWizardDlg& page) {
        auto* meters = page.Control<CVuMeters>(CWizardDlg::kMeterWindowId);
        QTRY_VERIFY_WITH_TIMEOUT(meters->Levels()[0] > -3.0f, 30000);
        Screenshot(page, "start-record");
        QString error;
        QVERIFY2(m_weston->Screenshot(m_screenshots + "/compositor-start-record.png", &error),
                 qPrintable(error));
        DragByTitle(page);
        if (QTest::currentTestFailed()) return;
        Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
      });
    };
    bool allDone = false;
    std::vector<int> shown;
    QString unexpected;
    hooks.ending = [&] {
      m_feeder->Stop();
      allDone = m_driver->AllDone();
      shown = m_driver->shown;
      if (!m_driver->unexpected.empty()) unexpected = m_driver->unexpected.front();
      m_driver.reset();
    };

    char name[] = "orlaquin";
    char* argv[] = {name, nullptr};
    QCOMPARE(RunProgram(1, argv, hooks), 0);
    QCOMPARE(platform, QStringLiteral("wayland"));
    QVERIFY2(allDone, qPrintable(unexpected.isEmpty() ? "an action was not used" : unexpected));
    QCOMPARE(shown,
             (std::vector<int>{CWizConnectDlg::kTemplateId, CWizSelectDeviceDlg::kTemplateId,
                               CWizTapeSelectDlg::kTemplateId, CWizStartRecordDlg::kTemplateId}));
  }
};

}  // namespace
}  // namespace orlaquin

QTEST_APPLESS_MAIN(orlaquin::ProgramWaylandTest)
#include "program_wayland_test.moc"
