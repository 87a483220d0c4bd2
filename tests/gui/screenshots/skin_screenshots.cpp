// Writes PNGs of the skin into the folder given on the command line: every page background with
// its buttons and texts (laid out as the pages lay them out), the buttons in both states, the
// level meters at several levels, the please-wait window and every message box. With a language
// as second argument ("German"), in that language, from its bundle in the program's folder. Run
// through `cmake --build <build> --target screenshots` (or as the tests gui.screenshots and
// gui.screenshots.<Language>).

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "res/language_table.h"
#include "res/string_table.h"
#include "tests/support/text_fit.h"
#include "ui/draw_util.h"
#include "ui/qv_static.h"
#include "ui/resource_loading.h"
#include "wizard/message_boxes.h"
#include "wizard/please_wait.h"
#include "wizard/wizard_dlg.h"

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

// The page as the screen shows it: what lies outside the window shape is transparent.
QImage WindowImage(QWidget* window, const QRegion& shape) {
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!shape.contains(QPoint(x, y))) image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  return image;
}

// A page laid out by a list of steps, shown once through DoModal and photographed.
class DemoPage : public CWizardDlg {
 public:
  DemoPage(int templateId, unsigned background, PageButtons buttons)
      : CWizardDlg(templateId, buttons) {
    m_backgroundId = background;
  }

  CQvRichText* Text(int id, int textId, int x, int y, int w, int h,
                    Qt::Alignment alignment = Qt::AlignLeft) {
    auto* text = AddControl<CQvRichText>(id, x, y, w, h);
    m_texts.push_back({text, textId, alignment});
    return text;
  }
  template <class T>
  T* Add(int id, int x, int y, int w, int h) {
    return AddControl<T>(id, x, y, w, h);
  }
  std::function<void(DemoPage&)> onInit;

  void Photograph(const QString& name) {
    QTimer::singleShot(0, this, [this, name] {
      Save(WindowImage(this, PageRegion(size())), name);
      for (const QString& problem : test::TextsThatDoNotFit(*this)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(problem));
        ++g_failures;
      }
      EndDialog(PageOutcome::Close);
    });
    DoModal();
  }

  CVuMeters* Meters() { return CreateLevelMeters(); }
  CQvButton* Next() { return m_nextButton; }

 protected:
  void OnInitDialog() override {
    CWizardDlg::OnInitDialog();
    for (const auto& text : m_texts) {
      LoadText(text.control->objectName().toInt(), text.textId);
      text.control->SetParagraphAlignment(text.alignment);
    }
    if (onInit) onInit(*this);
  }

 private:
  struct PageText {
    CQvRichText* control;
    int textId;
    Qt::Alignment alignment;
  };
  std::vector<PageText> m_texts;
};

void StyleButton(CQvButton* button, int normal, int pressed, QColor color, bool toggle = false) {
  button->UseBoldFont();
  button->LoadImages(normal, pressed);
  button->SetTextColor(color);
  button->SetToggle(toggle);
}

void Pages() {
  {
    DemoPage page(130, 203, {.next = true});
    page.Text(1049, 219, 32, 24, 400, 20);
    page.Text(1050, 218, 36, 62, 420, 90);
    page.Photograph("page-203-connect");
  }
  {
    DemoPage page(174, 203, {.next = true});
    page.Text(1049, 219, 32, 24, 400, 20);
    page.Text(1066, 241, 36, 62, 420, 40);
    auto* turntable = page.Add<QRadioButton>(1039, 184, 142, 10, 10);
    page.Add<QRadioButton>(1041, 184, 168, 10, 10);
    turntable->setChecked(true);
    page.Text(1050, 242, 200, 141, 150, 14);
    page.Text(1051, 243, 200, 167, 150, 14);
    page.Photograph("page-203-select-device");
  }
  {
    DemoPage page(175, 205, {.next = true, .back = true});
    page.Text(1049, 219, 32, 24, 400, 20);
    page.Text(1067, 244, 36, 62, 440, 50);
    auto* normal = page.Add<CQvButton>(1041, 158, 152, 74, 26);
    auto* chrome = page.Add<CQvButton>(1040, 281, 152, 74, 26);
    page.onInit = [=](DemoPage&) {
      StyleButton(normal, 213, 212, QColor(255, 0, 0), true);
      StyleButton(chrome, 213, 212, QColor(255, 0, 0), true);
      chrome->SetChecked(true);
    };
    page.Photograph("page-205-tape");
  }
  {
    DemoPage page(132, 207, {.next = true, .back = true});
    page.Text(1050, 221, 32, 24, 400, 20);
    page.Text(1051, 222, 36, 62, 400, 60);
    auto* split = page.Add<QCheckBox>(1032, 31, 164, 8, 10);
    split->setChecked(true);
    page.Text(1052, 223, 44, 163, 200, 12);
    auto* gain = page.Add<QScrollBar>(1038, 449, 106, 10, 72);
    gain->setRange(-30, 90);
    gain->setValue(60);
    auto* db = page.Add<CQvStatic>(1037, 445, 186, 18, 11);
    db->setText("+0.0");
    db->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    db->setFrameShape(QFrame::Box);
    page.onInit = [](DemoPage& p) {
      StyleButton(p.Next(), 215, 214, QColor(127, 0, 0));
      p.Meters()->SetLevels(-9.5f, -12.0f, -4.2f, -6.8f);
    };
    page.Photograph("page-207-start-record");
  }
  {
    DemoPage page(133, 206, {.next = true, .back = true});
    page.Text(1051, 224, 32, 24, 400, 20);
    page.Text(1053, 225, 36, 62, 400, 28);
    page.Text(1052, 226, 36, 141, 120, 16);
    auto* time = page.Add<CQvStatic>(1013, 161, 142, 112, 12);
    page.Text(1054, 227, 36, 170, 120, 16);
    auto* track = page.Add<CQvStatic>(1014, 162, 171, 112, 12);
    auto* newTrack = page.Add<CQvButton>(1002, 298, 144, 120, 37);
    page.onInit = [=](DemoPage& p) {
      time->UseLargeFont(false);
      track->UseLargeFont(false);
      time->setText("00:12:34");
      track->setText("3");
      StyleButton(newTrack, 209, 208, QColor(223, 0, 0));
      p.Meters()->SetLevels(0.4f, -2.0f, 0.4f, -1.1f);
    };
    page.Photograph("page-206-recording");
  }
  {
    DemoPage page(134, 203, {.next = true, .back = true});
    page.Text(1052, 228, 32, 24, 400, 20);
    page.Text(1058, 231, 36, 61, 400, 28);
    page.Text(1086, 250, 34, 102, 85, 16, Qt::AlignRight);
    auto* browse = page.Add<QPushButton>(1084, 124, 95, 25, 25);
    browse->setFlat(true);
    browse->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    page.Add<QLabel>(1085, 154, 104, 354, 8)->setText("/home/listener/Music");
    page.Text(1054, 232, 61, 129, 56, 16, Qt::AlignRight);
    auto* number = page.Add<QLineEdit>(1005, 124, 129, 23, 14);
    number->setText("1");
    number->setReadOnly(true);
    page.Text(1055, 230, 57, 160, 60, 16, Qt::AlignRight);
    page.Add<QLineEdit>(1002, 124, 160, 293, 14)->setText("The Quiet Rooms");
    page.Text(1056, 229, 57, 194, 60, 16, Qt::AlignRight);
    page.Add<QLineEdit>(1004, 124, 194, 293, 14)->setText("Late Light");
    page.Text(1057, 233, 57, 225, 60, 16, Qt::AlignRight);
    page.Add<QLineEdit>(1003, 124, 225, 294, 14)->setText("Side A");
    page.Photograph("page-203-tag-single");
  }
  {
    DemoPage page(137, 203, {.next = true, .back = true});
    page.Text(1059, 234, 32, 24, 400, 20);
    page.Text(1060, 235, 36, 53, 400, 28);
    page.Text(1055, 230, 40, 86, 200, 12);
    page.Text(1056, 229, 309, 86, 200, 12);
    page.Add<QLineEdit>(1002, 38, 103, 209, 14);
    page.Add<QLineEdit>(1004, 307, 102, 209, 14);
    page.Text(1057, 233, 40, 131, 200, 12);
    page.Text(1082, 233, 309, 131, 200, 12);
    const int rows[] = {147, 166, 184, 203, 221};
    for (int i = 0; i < 5; ++i) {
      page.Add<CQvStatic>(1072 + i, 11, rows[i] + 2, 19, 10)->setAlignment(Qt::AlignRight);
      page.Add<QLineEdit>(1005 + i, 38, rows[i], 209, 14)->setEnabled(i < 3);
      page.Add<CQvStatic>(1077 + i, 280, rows[i] + 2, 19, 10)->setAlignment(Qt::AlignRight);
      page.Add<QLineEdit>(1010 + i, 307, rows[i], 209, 14)->setEnabled(false);
    }
    page.Text(1086, 250, 38, 244, 209, 16);
    auto* browse = page.Add<QPushButton>(1084, 38, 261, 25, 25);
    browse->setFlat(true);
    browse->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    page.Add<QLabel>(1085, 67, 270, 240, 8)->setText("/home/listener/Music");
    page.Photograph("page-203-tag-multiple");
  }
  {
    DemoPage page(135, 203, {});
    page.Text(1061, 237, 32, 24, 400, 20);
    page.Text(1062, 236, 36, 62, 420, 28);
    auto* bar = page.Add<QProgressBar>(1016, 62, 143, 408, 14);
    bar->setRange(0, 256);
    bar->setValue(160);
    bar->setTextVisible(false);
    page.Photograph("page-203-exporting");
  }
  {
    DemoPage page(138, 205, {});
    page.Text(1063, 240, 32, 24, 400, 20);
    page.Text(1065, 249, 37, 49, 400, 42)->SetInteractive(true);
    page.Text(1064, 239, 36, 120, 400, 16)->SetInteractive(true);
    std::vector<CQvButton*> buttons;
    for (auto [id, x] : {std::pair{1014, 36}, std::pair{1016, 193}, std::pair{1015, 350}}) {
      buttons.push_back(page.Add<CQvButton>(id, x, 154, 150, 20));
    }
    page.onInit = [=](DemoPage&) {
      for (CQvButton* button : buttons) StyleButton(button, 252, 251, QColor(255, 0, 0));
    };
    page.Photograph("page-205-finished");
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
      {211, 210, QColor(0, 127, 0), LoadDialogText(130, 1001), true},
      {200, 199, QColor(159, 159, 0), LoadDialogText(175, 1000), true},
      {215, 214, QColor(127, 0, 0), LoadDialogText(132, 1001), true},
      {209, 208, QColor(223, 0, 0), LoadDialogText(133, 1002), false},
      {213, 212, QColor(255, 0, 0), LoadDialogText(175, 1040), false},
      {252, 251, QColor(255, 0, 0), LoadDialogText(138, 1014), false},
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
  close->LoadBitmaps(216);
  close->setGeometry(x, 12, 39, 39);
  auto* closeDown = new CQvBitmapButton(&sheet);
  closeDown->LoadBitmaps(217);
  closeDown->setGeometry(x, 63, 39, 39);
  sheet.resize(x + 39 + 12, 12 + 68 + 12 + 68 + 12);
  Save(sheet.grab().toImage(), "buttons");
}

// The meters at several levels on the meter bay of image 206.
void Meters() {
  QImage skin;
  LoadPngResource(&skin, 206);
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
  const QString app = QStringLiteral("orlaquin");
  const QString product = LoadString(StringId::kMessageCaption);
  const struct {
    const char* name;
    MessageBoxRequest request;
  } boxes[] = {
      {"cannot-connect", {app, LoadString(142), MessageIcon::Warning, MessageButtons::Ok, false}},
      {"several-devices", {app, LoadString(146), MessageIcon::Warning, MessageButtons::Ok, false}},
      {"invalid-configuration",
       {app, "Invalid device configuration detected.", MessageIcon::Warning, MessageButtons::Ok,
        false}},
      {"export-failed", {app, LoadString(162), MessageIcon::Warning, MessageButtons::YesNo, false}},
      {"quit-recording",
       {product, LoadString(144), MessageIcon::Question, MessageButtons::YesNo, false}},
      {"mono-warning",
       {product, LoadString(155), MessageIcon::Warning, MessageButtons::YesNo, true}},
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
      {"tracks-kept",
       {app,
        LoadString(StringId::kTracksKept)
            .replace("%1", "/home/listener/.local/state/orlaquin/recordings/run-3"),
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
