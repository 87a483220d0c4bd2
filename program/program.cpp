// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/program.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/conversion_flow.h"
#include "app/orphan_recovery.h"
#include "base/licence.h"
#include "platform/process.h"
#include "program/main_window.h"
#include "program/program_log.h"
#include "program/single_instance.h"
#include "recording/recorder.h"
#include "res/language_table.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "ui/resource_loading.h"
#include "wizard/message_boxes.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wizard_page_set.h"

#ifndef ORLAQUIN_VERSION
// Used when the build defines no version; --version then prints "orlaquin 0".
#define ORLAQUIN_VERSION "0"
#endif

namespace orlaquin {

Q_LOGGING_CATEGORY(lcProgram, "orlaquin.program", QtInfoMsg)

namespace {

constexpr char kUsage[] =
    "Usage: orlaquin [--help] [--version] [Qt options]\n"
    "\n"
    "Records a USB turntable or tape deck and saves the tracks as WAV files, led by a wizard\n"
    "window: connect the device, choose the source, set the level, record, name the tracks and\n"
    "export them into a new album folder. Only one wizard runs per user; starting it again\n"
    "brings the running one to the front.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Recordings without a window: orlaquin-cli --help\n";

// Wrong carries a stray argument back through ReadCommandLine's out parameter.
enum class CommandLine { Run, Help, Version, Wrong };

// Only our own options are read here, before the application object (which needs a display)
// exists; options beginning with a dash are otherwise Qt's, and Qt takes them.
CommandLine ReadCommandLine(int argc, char** argv, QString* wrong) {
  // The first of --help, -h or --version wins even after unknown dashed options: "orlaquin -x
  // --version" skips -x for Qt and prints the version.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return CommandLine::Help;
    if (std::strcmp(arg, "--version") == 0) return CommandLine::Version;
    // A word without a leading dash is refused at once, so "orlaquin file --help" is Wrong and the
    // later --help is never seen.
    if (arg[0] != '-') {
      *wrong = QString::fromLocal8Bit(arg);
      return CommandLine::Wrong;
    }
  }
  return CommandLine::Run;
}

int WrongCommandLine(const QString& argument) {
  std::fprintf(stderr, "orlaquin: unknown argument '%s'; see orlaquin --help\n",
               qPrintable(argument));
  // Status 2 marks a wrong command line, apart from 1 for a wizard that could not run.
  return 2;
}

QString ProgramFolder() {
  const std::string path = ExecutablePath();
  // An unknown executable path gives an empty folder.
  return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).absolutePath();
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramHooks& hooks) {
  QString wrong;
  switch (ReadCommandLine(argc, argv, &wrong)) {
    case CommandLine::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case CommandLine::Version:
      std::printf("orlaquin %s\n%s\n", ORLAQUIN_VERSION, kLicenceLine);
      return 0;
    case CommandLine::Wrong:
      return WrongCommandLine(wrong);
    case CommandLine::Run:
      break;
  }

  // Before any text is loaded: the bundle of the user's language, from the program's folder.
  const QString bundle = LoadLanguageBundle(
      hooks.programFolder.isEmpty() ? ProgramFolder() : hooks.programFolder, QLocale::system());

  QApplication app(argc, argv);
  // QApplication strips the Qt options it knows from its arguments; anything left after the
  // program name was taken by neither Qt nor ReadCommandLine, so it ends the run with status 2.
  if (QCoreApplication::arguments().size() > 1) {
    return WrongCommandLine(QCoreApplication::arguments().at(1));
  }
  QGuiApplication::setDesktopFileName(QStringLiteral("orlaquin"));
  InstallQtTranslations();
  if (!bundle.isEmpty()) qCDebug(lcProgram, "language bundle %s", qPrintable(bundle));

  CSingleInstance instance(hooks.instanceFolder);
  const CSingleInstance::Claim claim = instance.ClaimInstance();
  // A notice comes either with Unguarded (the lock could not be taken over; the program goes on
  // after the box) or with AlreadyRunning (the holder did not answer; the program ends after the
  // box).
  if (!instance.Notice().isEmpty()) {
    qCWarning(lcProgram, "told in a box: %s", qPrintable(instance.Notice()));
    CMessageBoxes().Show({LoadString(StringId::kMessageCaption), instance.Notice(),
                          MessageIcon::Warning, MessageButtons::Ok, false});
  }
  // Only AlreadyRunning ends here; First and Unguarded both go on to the wizard.
  if (claim == CSingleInstance::Claim::AlreadyRunning) return 0;
  // The first page's background decodes on a worker while the windows and pages are made.
  PrefetchPngResource(CWizConnectDlg::kBackground);

  // Every page is a window over this one; it is never shown.
  auto mainWindow = std::make_unique<CMainWindow>();
  // The application-wide icon copies the main window's, so windows made later carry it too.
  QApplication::setWindowIcon(mainWindow->windowIcon());
  QObject::connect(&instance, &CSingleInstance::RaiseRequested, mainWindow.get(),
                   &CMainWindow::RaiseCurrentWindow);

  // Made before any page shows it (or the fallback stored).
  LoadExportFolder();
  if (hooks.started) hooks.started(*mainWindow);

  {
    // Unlike the box for the instance notice, these boxes get the main window; the object ends
    // with this block, before the wizard starts.
    CMessageBoxes messages(mainWindow.get());
    OfferUnfinishedRecordings(messages, LoadString(StringId::kMessageCaption));
  }

  ConversionServices services;
  services.owner = mainWindow.get();
  services.createRecorder = [] { return ComPtr<IRecorderControl>::Adopt(new CRecorder()); };
  QWidget* owner = mainWindow.get();
  // The lambda captures the raw owner, so the page sets it makes rely on mainWindow living on; it
  // is reset only after RunConversion returns.
  services.createPages = [owner] { return std::make_unique<CWizardPageSet>(owner); };
  services.stateEntered = [](ConversionState state) {
    qCDebug(lcProgram, "conversion state %d", static_cast<int>(state));
  };
  // Returns once the wizard ends; a failed result decides exit status 1 below.
  const HRESULT result = RunConversion(services);

  // The ending hook still sees the main window; it and then the application object are destroyed
  // after it.
  if (hooks.ending) hooks.ending();
  // The main window goes before the QApplication, which is destroyed only when this function
  // returns.
  mainWindow.reset();
  if (Failed(result)) {
    std::fprintf(stderr, "orlaquin: the wizard could not run (error 0x%08X)\n",
                 static_cast<unsigned>(result));
    return 1;
  }
  return 0;
}

}  // namespace orlaquin
