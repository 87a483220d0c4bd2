// SPDX-License-Identifier: GPL-3.0-or-later
// Writes PNGs of the skin into the folder given on the command line: every page of the wizard
// with its buttons and texts, the buttons in both states, the
// level meters at several levels, the please-wait window and every message box. With a language
// as second argument ("German"), in that language, from its bundle in the program's folder. Run
// through `cmake --build <build> --target screenshots` (or as the tests gui.screenshots and
// gui.screenshots.<Language>). With QT_SCALE_FACTOR set (1.5, 2) the pictures have the pixels of
// such a screen: screenshots/scale-<factor>/.

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "export/progress_status.h"
#include "res/language_table.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
#include "settings/export_choices.h"
#include "tests/support/fake_sound_services.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/text_fit.h"
#include "ui/draw_util.h"
#include "ui/qv_static.h"
#include "ui/resource_loading.h"
#include "ui/track_overview.h"
#include "wizard/message_boxes.h"
#include "wizard/please_wait.h"
#include "wizard/wiz_tag_multiple.h"
#include "wizard/wiz_tag_multiple_more.h"
#include "wizard/wizard_page_set.h"

namespace orlaquin {
namespace {

QString g_folder;
int g_failures = 0;

void Save(const QImage& image, const QString& name) {
  const QString path = g_folder + '/' + name + ".png";
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ++g_failures;
  }
}

// The page as the screen shows it: what lies outside the window shape is transparent. The shape
// is in window coordinates; the image has the screen's pixels (QT_SCALE_FACTOR).
QImage WindowImage(QWidget* window, const QRegion& shape) {
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const qreal ratio = image.devicePixelRatio();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QPoint at(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
      if (!shape.contains(at)) image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  return image;
}

void StyleButton(CQvButton* button, int normal, int pressed, QColor color, bool toggle = false) {
  button->UseBoldFont();
  button->LoadImages(normal, pressed);
  button->SetTextColor(color);
  button->SetToggle(toggle);
}

// Lets the page's timers run until `condition` holds (at most five seconds).
void WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition() && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

// Shows `page` once, lets `prepare` fill it as a user would see it, photographs it, checks that
// its texts fit and ends it.
void Photograph(
    CWizardDlg& page, const QString& name, const std::function<void()>& prepare = [] {}) {
  QTimer::singleShot(0, &page, [&page, name, prepare] {
    prepare();
    Save(WindowImage(&page, CWizardDlg::PageRegion(page.size())), name);
    for (const QString& problem : test::TextsThatDoNotFit(page)) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(problem));
      ++g_failures;
    }
    page.done(static_cast<int>(PageOutcome::Close));
  });
  page.CWizardDlg::DoModal();
}

void TypeInto(CWizardDlg& page, int id, const QString& text) {
  page.Control<QLineEdit>(id)->setText(text);
}

// A side of a record as the review page shows it: five tracks (one fading out, the next starting
// quietly) between a lead-in and a run-out, with surface noise and crackle in the gaps; the
// boundaries where the detector would put them.
ReviewInput SideOfARecord() {
  const double trackSeconds[] = {252, 185, 340, 178, 271};
  constexpr double kGapSeconds = 3.0;
  ReviewInput input;
  std::uint32_t noise = 12345;
  const auto random = [&noise] {
    noise = noise * 1103515245u + 12345u;
    return (noise >> 16) % 1000;
  };
  const auto addSeconds = [&](double seconds, const std::function<std::uint16_t(double)>& peak) {
    const int count = static_cast<int>(seconds * 10);
    for (int i = 0; i < count; ++i) input.overviewPeaks.push_back(peak(i / 10.0 / seconds));
  };
  const auto groove = [&](double) {
    return static_cast<std::uint16_t>(random() < 20 ? 2500 + 3 * random() : 120 + random() / 4);
  };
  addSeconds(1.5, groove);
  for (int track = 0; track < 5; ++track) {
    addSeconds(trackSeconds[track], [&, track](double at) {
      // Phrases and swells, with every 100 ms's peak a few dB up or down.
      double db = -13.0 + 7.0 * std::sin(at * 9.0 + track) + 3.0 * std::sin(at * 61.0) +
                  (random() / 1000.0 - 0.5) * 12.0;
      if (track == 2 && at > 0.85) db -= 50.0 * (at - 0.85) / 0.15;  // a fade-out
      if (track == 3 && at < 0.08) db -= 30.0 * (0.08 - at) / 0.08;  // a quiet start
      return static_cast<std::uint16_t>(
          std::clamp(32768.0 * std::pow(10.0, std::min(db, 0.0) / 20.0), 150.0, 32767.0));
    });
    if (track < 4) {
      input.boundaries.push_back(input.overviewPeaks.size() * 4410 + 4410 * 12);
      addSeconds(kGapSeconds, groove);
    }
  }
  addSeconds(6, groove);
  input.frameCount = input.overviewPeaks.size() * 4410;
  // As a detector fooled by a quiet passage leaves it: the second gap missed, a cut inside the
  // third track instead.
  input.boundaries[1] = input.boundaries[1] + 44100 * 140;
  return input;
}

// Every page of the wizard as the program shows it, filled with what a user would see there.
void Pages() {
  test::Log log;
  test::RecordingRecorder recorder(log, {});
  recorder.levelsResult = S_OK;
  const QString folder = QStringLiteral("/home/listener/Music");
  {
    CWizConnectDlg page;
    Photograph(page, "page-203-connect");
  }
  {
    CWizSelectDeviceDlg page;
    Photograph(page, "page-203-select-device");
  }
  {
    CWizTapeSelectDlg page;
    Photograph(page, "page-205-tape",
               [&page] { page.Control<QAbstractButton>(CWizTapeSelectDlg::kChrome)->click(); });
  }
  {
    // The page as a sound server that runs at 44100 Hz leaves it, and with the note of one that
    // resamples.
    testing::ScopedFakeSoundServices sound;
    for (const bool resampling : {false, true}) {
      sound->serverInfo = resampling ? SoundServerInfo{"PulseAudio (on PipeWire 0.3.65)", 48000}
                                     : SoundServerInfo{"pulseaudio", 44100};
      CWizStartRecordDlg page;
      page.SetRecorder(&recorder);
      const float levels[] = {-9.5f, -12.0f, -4.2f, -6.8f};
      std::copy(std::begin(levels), std::end(levels), recorder.levels);
      Photograph(
          page, resampling ? "page-207-start-record-resampling" : "page-207-start-record", [&page] {
            WaitFor([&page] {
              return page.Control<CVuMeters>(CWizardDlg::kMeterWindowId)->Levels()[0] == -9.5f;
            });
          });
    }
  }
  {
    // A turntable's page, with the remove-clicks option ticked and focused.
    CWizStartRecordDlg page;
    page.SetRecorder(&recorder);
    page.SetTurntableSource(true);
    Photograph(page, "page-207-start-record-turntable", [&page] {
      auto* box = page.Control<QCheckBox>(CWizStartRecordDlg::kRemoveClicksBox);
      box->setChecked(true);
      box->setFocus();
      WaitFor([&page] { return page.Control<CVuMeters>(1017)->Levels()[0] == -9.5f; });
    });
  }
  {
    CWizRecordingDlg page;
    page.SetRecorder(&recorder);
    const float levels[] = {0.4f, -2.0f, 0.4f, -1.1f};
    std::copy(std::begin(levels), std::end(levels), recorder.levels);
    recorder.statusResult = S_OK;
    recorder.status.seconds = 754;
    recorder.status.recording = 1;
    recorder.status.splits = 2;
    Photograph(page, "page-206-recording", [&page] {
      WaitFor(
          [&page] { return page.Control<QLabel>(CWizRecordingDlg::kTrackText)->text() == "3"; });
    });
  }
  // The finished files' choices as a user who chose FLAC, numbered files and a cover sees them.
  {
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(QColor(200, 120, 40));
    const QString coverPath = QDir::homePath() + "/late-light-front-cover.jpg";
    cover.save(coverPath, "JPEG");
    SaveExportChoices({ExportFormat::Flac, false, true, false, coverPath});
  }
  {
    CWizReviewDlg page;
    ReviewInput input = SideOfARecord();
    input.findGaps = [](int, std::vector<std::uint64_t>*, QString*) { return false; };
    page.SetReview(input);
    Photograph(page, "page-203-review", [&page] {
      auto* overview = page.Control<CTrackOverview>(CWizReviewDlg::kOverview);
      overview->Select(2);
      overview->SetPlayMark(static_cast<std::int64_t>(overview->Boundaries()[2]) - 44100 * 2);
    });
    input.findGaps = [](int, std::vector<std::uint64_t>*, QString* error) {
      *error =
          "cannot read /home/listener/.local/state/orlaquin/recordings/2024-03-14-183012/"
          "recording.wav: No such file or directory";
      return false;
    };
    page.SetReview(input);
    Photograph(page, "page-203-review-error", [&page] {
      page.Control<QLineEdit>(CWizReviewDlg::kTrackCountField)->setText("6");
      page.Control<QAbstractButton>(CWizReviewDlg::kFindGapsButton)->click();
    });
  }
  {
    CWizTagSingle page;
    Photograph(page, "page-203-tag-single", [&] {
      page.Control<QLabel>(CWizTagSingle::kFolderText)->setText(folder);
      TypeInto(page, CWizTagSingle::kArtist, "The Quiet Rooms");
      TypeInto(page, CWizTagSingle::kAlbum, "Late Light");
      TypeInto(page, CWizTagSingle::kTitle, "Side A");
    });
  }
  {
    CWizTagMultiple page;
    page.SetTrackCount(3);
    Photograph(page, "page-203-tag-multiple", [&] {
      page.Control<QLabel>(CWizTagMultiple::kFolderText)->setText(folder);
      TypeInto(page, CWizTagTitlesDlg::kArtist, "The Quiet Rooms");
      TypeInto(page, CWizTagTitlesDlg::kAlbum, "Late Light");
      const char* titles[] = {"Dawn", "Noon", "Dusk"};
      for (int i = 0; i < 3; ++i) TypeInto(page, CWizTagTitlesDlg::kFirstTitle + i, titles[i]);
    });
  }
  {
    CWizTagMultipleMore page;
    page.SetTrackCount(23);
    page.SetFirstTrack(20);
    Photograph(page, "page-203-tag-more", [&page] {
      const char* titles[] = {"Coda", "Reprise", "Outro"};
      for (int i = 0; i < 3; ++i) TypeInto(page, CWizTagTitlesDlg::kFirstTitle + i, titles[i]);
    });
  }
  {
    CWizExportingDlg page;
    const auto status = ComPtr<CProgressStatus>::Adopt(new CProgressStatus);
    status->SetProgress(0.625f);
    page.SetProgressStatus(status.Get());
    Photograph(page, "page-203-exporting", [&page] {
      WaitFor([&page] {
        return page.Control<QProgressBar>(CWizExportingDlg::kProgressBar)->value() == 160;
      });
    });
  }
  {
    CWizFinishedDlg page;
    Photograph(page, "page-205-finished");
    page.SetTracksKeptIn("/home/listener/.local/state/orlaquin/recordings/2024-03-14-183012");
    Photograph(page, "page-205-finished-kept");
  }
}

// Every button pair side by side, normal above and pressed below, on the panel colour.
void Buttons() {
  const struct {
    int normal;
    int pressed;
    QColor color;
    QString caption;
    bool arrows;
  } pairs[] = {
      {ImageId::kNext, ImageId::kNextPressed, QColor(0, 127, 0),
       LoadDialogText(CWizConnectDlg::kTemplateId, CWizardDlg::kNextButtonId), true},
      {ImageId::kBack, ImageId::kBackPressed, QColor(159, 159, 0),
       LoadDialogText(CWizTapeSelectDlg::kTemplateId, CWizardDlg::kBackButtonId), true},
      {ImageId::kRecord, ImageId::kRecordPressed, QColor(127, 0, 0),
       LoadDialogText(CWizStartRecordDlg::kTemplateId, CWizardDlg::kNextButtonId), true},
      {ImageId::kTrack, ImageId::kTrackPressed, QColor(223, 0, 0),
       LoadDialogText(CWizRecordingDlg::kTemplateId, CWizRecordingDlg::kNewTrackButton), false},
      {ImageId::kToggle, ImageId::kToggleChecked, QColor(255, 0, 0),
       LoadDialogText(CWizTapeSelectDlg::kTemplateId, CWizTapeSelectDlg::kChrome), false},
      {ImageId::kWide, ImageId::kWidePressed, QColor(255, 0, 0),
       LoadDialogText(CWizFinishedDlg::kTemplateId, CWizFinishedDlg::kRecordAgain), false},
  };
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  QPalette panel = sheet.palette();
  panel.setColor(QPalette::Window, QColor(0xe6, 0xe4, 0xdf));
  sheet.setPalette(panel);
  int x = 12;
  for (const auto& pair : pairs) {
    int y = 12;
    for (bool pressed : {false, true}) {
      auto* button = new CQvButton(&sheet);
      StyleButton(button, pair.normal, pair.pressed, pair.color, true);
      button->setText(pair.caption);
      if (pair.arrows) button->SetTextRect(QRect(23, 35, 89, 22));
      button->SetChecked(pressed);
      button->setGeometry(QRect(QPoint(x, y), button->sizeHint()));
      y += button->height() + 12;
    }
    QImage normal;
    LoadPngResource(&normal, pair.normal);
    x += normal.width() + 12;
  }
  auto* close = new CQvBitmapButton(&sheet);
  close->LoadBitmaps(ImageId::kClose);
  close->setGeometry(x, 12, 39, 39);
  auto* closeDown = new CQvBitmapButton(&sheet);
  closeDown->LoadBitmaps(ImageId::kClosePressed);
  closeDown->setGeometry(x, 63, 39, 39);
  sheet.resize(x + 39 + 12, 12 + 68 + 12 + 68 + 12);
  Save(sheet.grab().toImage(), "buttons");
}

// The meters at several levels on the meter bay of the recording page's background.
void Meters() {
  QImage skin;
  LoadPngResource(&skin, ImageId::kPanelMeterBay);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float peak;
    float hold;
  } levels[] = {{-inf, -inf}, {-30, -24}, {-18, -12}, {-6, -3}, {-1, 0}, {3, 3}};
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  QPalette bay = sheet.palette();
  bay.setColor(QPalette::Window, skin.pixelColor(730, 240));
  sheet.setPalette(bay);
  int x = 8;
  for (const auto& level : levels) {
    auto* meters = new CVuMeters(&sheet);
    meters->setGeometry(x, 8, 54, 260);
    meters->SetClipIndication(true);
    meters->SetBackground(skin, QPoint(703, 112));
    meters->SetLevels(level.peak, level.peak - 2.5f, level.hold, level.hold - 1.5f);
    x += 54 + 8;
  }
  sheet.resize(x, 276);
  Save(sheet.grab().toImage(), "meters");
  // Twice the size, to check the details.
  const QImage sheetImage = sheet.grab().toImage();
  Save(sheetImage.scaled(sheetImage.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation),
       "meters-3x");
}

void PleaseWaitAndIcon() {
  g_lastPageRect = QRect(100, 100, 800, 500);
  CPleaseWait wait;
  wait.CreateAndShow();
  Save(wait.Window()->grab().toImage(), "please-wait");
  wait.Destroy();
  // Every size on a light and a dark desktop; below, the small ones four times enlarged.
  const QIcon icon = LoadAppIcon();
  const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  QImage sheet(8 + 8 * 8 + 16 + 22 + 24 + 32 + 48 + 64 + 128 + 256, 2 * 264 + 4 * 32 + 16,
               QImage::Format_ARGB32);
  sheet.fill(QColor(0xf4, 0xf4, 0xf4));
  QPainter painter(&sheet);
  painter.fillRect(0, 264, sheet.width(), 264, QColor(0x2b, 0x2d, 0x31));
  int x = 8;
  for (int size : sizes) {
    for (int row : {0, 1}) painter.drawPixmap(x, row * 264 + 4, icon.pixmap(size, size));
    x += size + 8;
  }
  x = 8;
  for (int size : {16, 22, 24, 32}) {
    const QImage small = icon.pixmap(size, size).toImage();
    painter.drawImage(QRect(x, 2 * 264 + 8, size * 4, size * 4), small);
    x += size * 4 + 8;
  }
  painter.end();
  Save(sheet, "icons");
}

void MessageBoxes() {
  const QString product = LoadString(StringId::kMessageCaption);
  MessageBoxRequest exportFailed{
      product,
      LoadString(StringId::kExportFailed) + "\n\n" +
          LoadString(StringId::kExportFailureCause)
              .replace("%1",
                       "move failed for \"/media/usb/Music/The Quiet Rooms Late Light/"
                       "Side A.wav\": No space left on device (errno 28)"),
      MessageIcon::Warning, MessageButtons::YesNo};
  exportFailed.otherButton = LoadString(StringId::kChooseAnotherFolder);
  MessageBoxRequest quitRecording{product, LoadString(StringId::kQuitRecording),
                                  MessageIcon::Question, MessageButtons::YesNo};
  quitRecording.yesDiscards = true;
  MessageBoxRequest discardRecording{product, LoadString(StringId::kDiscardRecording),
                                     MessageIcon::Question, MessageButtons::YesNo};
  discardRecording.yesDiscards = true;
  const struct {
    const char* name;
    MessageBoxRequest request;
  } boxes[] = {
      {"cannot-connect",
       {product, LoadString(StringId::kCannotConnect), MessageIcon::Warning, MessageButtons::Ok,
        false}},
      {"several-devices",
       {product, LoadString(StringId::kSeveralDevices), MessageIcon::Warning, MessageButtons::Ok,
        false}},
      {"invalid-configuration",
       {product, "Invalid device configuration detected.", MessageIcon::Warning, MessageButtons::Ok,
        false}},
      {"export-failed", exportFailed},
      {"quit-recording", quitRecording},
      {"discard-recording", discardRecording},
      {"mono-warning",
       {product, LoadString(StringId::kMonoWarning), MessageIcon::Warning, MessageButtons::YesNo,
        true}},
      {"unfinished-found",
       {product,
        LoadString(StringId::kUnfinishedFound)
            .replace("%1", "42:17")
            .replace("%2", QLocale().toString(QDateTime(QDate(2024, 3, 14), QTime(18, 30)),
                                              QStringLiteral("d MMMM HH:mm"))),
        MessageIcon::Question, MessageButtons::YesNo, false}},
      {"unfinished-not-saved",
       {product, LoadString(StringId::kUnfinishedNotSaved).replace("%1", "No space left on device"),
        MessageIcon::Warning, MessageButtons::Ok, false}},
      {"already-running",
       {product,
        LoadString(StringId::kAlreadyRunningNoAnswer)
            .replace("%1",
                     "Orlaquin is already running but does not answer at "
                     "/run/user/1000/orlaquin/wizard"),
        MessageIcon::Warning, MessageButtons::Ok, false}},
      {"lock-not-taken-over",
       {product,
        LoadString(StringId::kLockNotTakenOver)
            .replace("%1",
                     "the lock file cannot be taken over: replace failed for "
                     "\"/run/user/1000/orlaquin/wizard.lock\": Directory not empty (errno 39)"),
        MessageIcon::Warning, MessageButtons::Ok, false}},
      {"recording-stopped",
       {product,
        LoadString(StringId::kRecordingStoppedBy)
            .replace("%1",
                     "the capture device went away (the sound server removed the capture "
                     "device)"),
        MessageIcon::Warning, MessageButtons::Ok, false}},
  };
  for (const auto& box : boxes) {
    QMessageBox* shown = CreateMessageBox(nullptr, box.request);
    shown->show();
    QApplication::processEvents();
    Save(shown->grab().toImage(), QStringLiteral("message-%1").arg(box.name));
    delete shown;
  }
}

// Loads the bundle of `language` (its English name, as the folder in res/lang/) from the
// program's folder as the program does at start-up, Qt's own texts included.
bool UseLanguage(const QString& language) {
  for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
    const QLocale locale(static_cast<QLocale::Language>(l));
    if (QLocale::languageToString(locale.language()) != language) continue;
    if (LoadLanguageBundle(ORLAQUIN_PROGRAM_DIR, locale).isEmpty()) return false;
    InstallQtTranslations();
    QLocale::setDefault(locale);  // dates as a desktop in that language writes them
    return true;
  }
  return false;
}

}  // namespace
}  // namespace orlaquin

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: skin_screenshots FOLDER [LANGUAGE]\n");
    return 2;
  }
  if (argc == 3 && !orlaquin::UseLanguage(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "no language bundle for %s in %s\n", argv[2], ORLAQUIN_PROGRAM_DIR);
    return 1;
  }
  orlaquin::g_folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(orlaquin::g_folder)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  // The tag pages read, and may create, the export folder: keep that away from the user's own
  // settings and music folder.
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
  orlaquin::Pages();
  orlaquin::Buttons();
  orlaquin::Meters();
  orlaquin::PleaseWaitAndIcon();
  orlaquin::MessageBoxes();
  if (orlaquin::g_failures == 0) {
    std::printf("skin screenshots in %s\n", argv[1]);
  }
  return orlaquin::g_failures == 0 ? 0 : 1;
}
