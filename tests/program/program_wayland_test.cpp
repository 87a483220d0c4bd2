// SPDX-License-Identifier: GPL-3.0-or-later
// The orlaquin program under Wayland: RunProgram (what main() runs) on Qt's Wayland platform in a
// private weston (its own runtime folder and socket), over a private PulseAudio server whose pipe
// source is named like the deck's USB codec and a umockdev USB deck. In a headless weston the
// pages are walked from connect through the source to the start-record page, where the deck's
// signal must reach the meters, a drag by the title area must leave the page working, and Close
// ends the program; every page is photographed from its own window as it comes up, and the
// start-record page once more as the compositor shows it. In a weston that runs in Xvfb, whose
// pointer the test moves, a drag by the title area must move the page through the compositor.
// The screenshots go to screenshots/wayland/ in the build tree. The program runs once per
// process, so each walk is a run of its own (ctest program.wayland, program.wayland.drag).
// Skipped, with the reason, where weston, Qt's Wayland platform, xvfb-run or xdotool is missing.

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
#include <QMouseEvent>
#include <QPointer>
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
#include "tests/program/deck_testbed.h"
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

// A weston of the test's own, with a configuration of its own (no idle blanking, no animations)
// and its socket in a runtime folder nobody else uses, ended when the object goes. Headless: the
// headless backend drawing into memory (pixman, so that its screenshooter has pixels to read),
// with no seat, so no input reaches a window and no window is ever activated. InXvfb: the X11
// backend in a private Xvfb, whose seat takes the pointer and keys of that X display, where
// MovePointer and the button calls put them.
class PrivateWeston {
 public:
  enum class Backend { Headless, InXvfb };

  static std::unique_ptr<PrivateWeston> Start(Backend backend, QString* error) {
    auto weston = std::unique_ptr<PrivateWeston>(new PrivateWeston);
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
    const QStringList common = {"--use-pixman",
                                "--width=1280",
                                "--height=800",
                                "--config=" + config.fileName(),
                                "--debug",
                                "--socket=" + weston->m_socket,
                                "--log=" + weston->Log()};
    // Started apart from the test's Qt objects, which come and go with the program's application
    // object; its output goes to its log.
    QProcess process;
    process.setProcessEnvironment(env);
    if (backend == Backend::Headless) {
      process.setProgram("weston");
      process.setArguments(QStringList{"--backend=headless-backend.so"} + common);
    } else {
      // xvfb-run picks a free display and its own X authority; the shell notes both, and its
      // own process number, which weston takes over.
      const QString folder = weston->m_runtime.path();
      process.setProgram("xvfb-run");
      process.setArguments(
          {"-a", "-s", "-screen 0 1280x800x24", "sh", "-c",
           "echo $$ > \"$0/weston.pid\"; echo \"$DISPLAY\" > \"$0/x-display\"; "
           "echo \"$XAUTHORITY\" > \"$0/x-authority\"; exec weston --backend=x11-backend.so "
           "\"$@\"",
           folder});
      process.setArguments(process.arguments() + common);
    }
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
    if (backend == Backend::InXvfb) {
      weston->m_xDisplay = weston->ReadNote("x-display");
      weston->m_xAuthority = weston->ReadNote("x-authority");
      weston->m_westonPid = weston->ReadNote("weston.pid").toLongLong();
    }
    return weston;
  }

  // Where a weston in Xvfb takes its input from: the pointer moved to `at` on its output, the
  // left button pressed and released there.
  bool MovePointer(QPoint at) const {
    return XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y())});
  }
  bool PressButton() const { return XDoTool({"mousedown", "1"}); }
  bool ReleaseButton() const { return XDoTool({"mouseup", "1"}); }

  ~PrivateWeston() {
    if (m_pid <= 0) return;
    // Under xvfb-run, weston is ended and xvfb-run then ends its Xvfb itself (a signal to
    // xvfb-run would leave the Xvfb behind); a lone weston is ended directly.
    ::kill(static_cast<pid_t>(m_westonPid > 0 ? m_westonPid : m_pid), SIGTERM);
    QDeadlineTimer deadline(10000);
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
  PrivateWeston() = default;

  QString ReadNote(const QString& name) const {
    QFile note(m_runtime.path() + '/' + name);
    return note.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(note.readAll()).trimmed()
                                          : QString();
  }

  bool XDoTool(const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    env.insert("DISPLAY", m_xDisplay);
    env.insert("XAUTHORITY", m_xAuthority);
    tool.setProcessEnvironment(env);
    tool.start("xdotool", arguments);
    return tool.waitForFinished(kStartWaitMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
  }

  QTemporaryDir m_runtime;
  QString m_socket;
  qint64 m_pid = 0;        // weston, or xvfb-run
  qint64 m_westonPid = 0;  // weston under xvfb-run
  QString m_xDisplay;
  QString m_xAuthority;
};

// Qt's Wayland platform plugin, where this Qt keeps its platform plugins.
bool HasWaylandPlatform() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !platforms.entryList({"libqwayland-generic.so*"}, QDir::Files).isEmpty();
}

// The pointer's moves over a window as the window system reports them, in the window's own
// coordinates.
class PointerWatch final : public QObject {
 public:
  explicit PointerWatch(QWindow* window) : m_window(window) { window->installEventFilter(this); }
  ~PointerWatch() override {
    if (m_window) m_window->removeEventFilter(this);
  }

  // The place of the next move reported from now on, or nothing within half a second.
  std::optional<QPoint> Next() {
    m_seen.reset();
    if (!QTest::qWaitFor([this] { return m_seen.has_value(); }, 500)) return std::nullopt;
    return m_seen;
  }
  // Whether a button press reached the window.
  bool Pressed() const { return m_pressed; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) m_pressed = true;
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
      if (event->type() == QEvent::MouseMove) {
        m_seen = static_cast<QMouseEvent*>(event)->position().toPoint();
      } else {
        m_seen = static_cast<QEnterEvent*>(event)->position().toPoint();
      }
    }
    return false;
  }

 private:
  QPointer<QWindow> m_window;
  std::optional<QPoint> m_seen;
  bool m_pressed = false;
};

class ProgramWaylandTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<PrivateWeston> m_weston;
  std::unique_ptr<test::DeckTestbed> m_deck;
  std::unique_ptr<PipeFeeder> m_feeder;
  std::unique_ptr<test::PageDriver> m_driver;
  QString m_screenshots;
  int m_shot = 0;

  // Starts the compositor and makes it the program's display, through Qt's Wayland platform
  // only. The program runs once per process: a second walk in the same process is skipped.
  void UseCompositor(PrivateWeston::Backend backend) {
    static bool programRan = false;
    if (programRan) QSKIP("the program runs once per process: run this walk on its own");
    programRan = true;
    QString error;
    m_weston = PrivateWeston::Start(backend, &error);
    QVERIFY2(m_weston, qPrintable(error));
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    // The pages are painted into shared-memory buffers whatever the client buffer integration;
    // Qt's default one (wayland-egl) only makes the platform load the machine's EGL driver at
    // start, and Mesa's leaves an allocation behind in a module it has unloaded by the time
    // the leak check runs, where no suppression can name it. Naming an integration that does
    // not exist keeps the client on shared memory alone (Qt says once that it found none).
    ::setenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "shm-only", 1);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_weston->RuntimeFolder()).constData(), 1);
    ::setenv("WAYLAND_DISPLAY", QFile::encodeName(m_weston->Socket()).constData(), 1);
    ::unsetenv("DISPLAY");
  }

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
    m_deck = std::make_unique<test::DeckTestbed>();
    m_deck->Start(kRate);
    if (QTest::currentTestFailed()) return;
    const QString exportFolder = m_deck->home->Root() + "/export";
    QVERIFY(QDir().mkpath(exportFolder));
    SaveExportFolder(exportFolder);

    m_screenshots = QStringLiteral(ORLAQUIN_BINARY_DIR "/screenshots/wayland");
    QVERIFY(QDir().mkpath(m_screenshots));
  }
  void cleanupTestCase() {
    m_feeder.reset();
    m_deck.reset();
    m_weston.reset();
  }

  void connectSourceStartRecord() {
    UseCompositor(PrivateWeston::Backend::Headless);
    if (QTest::currentTestFailed()) return;
    m_feeder = std::make_unique<PipeFeeder>(m_deck->source->fifo, kRate * kFrameBytes, kFrameBytes,
                                            1.0, std::uint64_t{kRate} * 600);
    m_feeder->Start();

    ProgramHooks hooks;
    hooks.programFolder = QStringLiteral(ORLAQUIN_PROGRAM_DIR);
    hooks.instanceFolder = m_deck->home->Root() + "/instance";
    QString platform;
    hooks.started = [&](QWidget&) {
      platform = QGuiApplication::platformName();
      // Qt's Wayland platform offers tests no window activation (and this compositor has no
      // seat to give a page the keyboard): a page is up once the compositor shows it.
      m_driver = std::make_unique<test::PageDriver>(120000, test::PageDriver::Up::Exposed);
      test::ConnectAsNormalTape(
          *m_driver, [this](CWizardDlg& page, const char* name) { Screenshot(page, name); });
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
    test::DriverReport seen;
    hooks.ending = [&] {
      m_feeder->Stop();
      seen.Take(m_driver);
    };

    char name[] = "orlaquin";
    char* argv[] = {name, nullptr};
    QCOMPARE(RunProgram(1, argv, hooks), 0);
    QCOMPARE(platform, QStringLiteral("wayland"));
    QVERIFY2(seen.allDone, qPrintable(seen.Failure()));
    QCOMPARE(seen.shown,
             (std::vector<int>{CWizConnectDlg::kTemplateId, CWizSelectDeviceDlg::kTemplateId,
                               CWizTapeSelectDlg::kTemplateId, CWizStartRecordDlg::kTemplateId}));
  }

  // With a seat (weston in Xvfb, its pointer moved with xdotool), a press on the title area
  // hands the drag to the compositor (QWindow::startSystemMove): the compositor moves the page,
  // and the page, which cannot know where it is on Wayland, does not move itself.
  void titleDragMovesThePageThroughTheCompositor() {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty()) {
      QSKIP("xvfb-run or xdotool is not installed (scripts/install-deps.sh installs them)");
    }
    UseCompositor(PrivateWeston::Backend::InXvfb);
    if (QTest::currentTestFailed()) return;

    ProgramHooks hooks;
    hooks.programFolder = QStringLiteral(ORLAQUIN_PROGRAM_DIR);
    hooks.instanceFolder = m_deck->home->Root() + "/instance";
    hooks.started = [&](QWidget&) {
      // Qt's Wayland platform offers tests no window activation: up once shown.
      m_driver = std::make_unique<test::PageDriver>(120000, test::PageDriver::Up::Exposed);
      m_driver->On(CWizConnectDlg::kTemplateId, [this](CWizardDlg& page) {
        PointerWatch watch(page.windowHandle());
        // Where the compositor put the page: the pointer moved over the output until the page
        // sees it, at a place of its own.
        std::optional<QPoint> origin;
        for (int y = 50; y < 800 && !origin; y += 100) {
          for (int x = 40; x < 1280 && !origin; x += 100) {
            QVERIFY(m_weston->MovePointer({x, y}));
            if (const auto seen = watch.Next()) origin = QPoint(x, y) - *seen;
          }
        }
        QVERIFY2(origin, "the pointer never reached the page");
        const QPoint title = *origin + QPoint(page.width() / 2, 12);
        const QPoint before = page.pos();
        QVERIFY(m_weston->MovePointer(title));
        watch.Next();
        QVERIFY(m_weston->PressButton());
        QTRY_VERIFY_WITH_TIMEOUT(watch.Pressed(), 5000);  // the page asks the compositor to move
        QVERIFY(m_weston->MovePointer(title + QPoint(20, 10)));
        QVERIFY(m_weston->MovePointer(title + QPoint(60, 40)));
        QVERIFY(m_weston->ReleaseButton());
        // The compositor moved it: the same place on the page is 60, 40 further on (asked again
        // until the compositor has finished the move, at most 5 s).
        std::optional<QPoint> seen;
        QDeadlineTimer settled(5000);
        do {
          QVERIFY(m_weston->MovePointer(*origin + QPoint(60, 40) + QPoint(400, 250)));
          seen = watch.Next();
        } while (seen != QPoint(400, 250) && !settled.hasExpired());
        QVERIFY2(seen, "the pointer left the page: it was not moved with the drag");
        QCOMPARE(*seen, QPoint(400, 250));
        // It did not follow the mouse itself.
        QCOMPARE(page.pos(), before);
        QString error;
        QVERIFY2(m_weston->Screenshot(m_screenshots + "/compositor-dragged.png", &error),
                 qPrintable(error));
        Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
      });
    };
    test::DriverReport seen;
    hooks.ending = [&] { seen.Take(m_driver); };
    char name[] = "orlaquin";
    char* argv[] = {name, nullptr};
    QCOMPARE(RunProgram(1, argv, hooks), 0);
    QVERIFY2(seen.allDone, qPrintable(seen.Failure()));
  }
};

}  // namespace
}  // namespace orlaquin

QTEST_APPLESS_MAIN(orlaquin::ProgramWaylandTest)
#include "program_wayland_test.moc"
