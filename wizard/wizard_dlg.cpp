// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wizard_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollBar>
#include <QWindow>
#include <cmath>

#include "res/resource_ids.h"
#include "res/string_table.h"
#include "ui/draw_util.h"
#include "ui/resource_loading.h"
#include "wizard/message_boxes.h"

namespace orlaquin {

QRect g_lastPageRect;
QPointer<CWizardDlg> g_lastPage;

namespace {

// Caption area of the next and back buttons, in button pixels, below their arrows.
const QRect kArrowButtonTextRect(23, 35, 89, 22);
const QColor kNextTextColor(0, 127, 0);
const QColor kBackTextColor(159, 159, 0);

// Where the meters stand on the skin's meter bay, in design pixels.
constexpr QPoint kMeterTopLeft(703, 112);
constexpr QPoint kMeterBottomRight(757, 372);

// Corners of the window shape: circles of 87 pixels between the bounding boxes' edges.
constexpr int kCornerInset = 43;
constexpr int kCornerBox = 86;

// A group of radio buttons is entered at its checked button.
QWidget* CheckedButtonOfGroup(QWidget* first) {
  const auto* button = qobject_cast<QAbstractButton*>(first);
  if (!button || !button->autoExclusive() || !button->isCheckable() || button->isChecked()) {
    return first;
  }
  for (auto* sibling : first->parentWidget()->findChildren<QAbstractButton*>(
           QString(), Qt::FindDirectChildrenOnly)) {
    if (sibling->autoExclusive() && sibling->isChecked() && sibling->isEnabled()) return sibling;
  }
  return first;
}

int Scaled(int v, double factor) { return factor == 1.0 ? v : static_cast<int>(factor * v + 0.5); }

}  // namespace

CWizardDlg::CWizardDlg(int templateId, PageButtons buttons, QWidget* parent)
    : QDialog(parent), m_icon(LoadAppIcon()), m_templateId(templateId), m_buttons(buttons) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // The window's shape (setMask) cuts the rounded corners out on X11; a Wayland compositor takes
  // a shape only as the area that gets the mouse and shows the whole window, so there the page
  // is transparent and paints only inside its shape.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    setAttribute(Qt::WA_TranslucentBackground);
  }
  resize(kDesignWidth, kDesignHeight);
  // The layouts are measured in units of an 8-point dialog font; their controls use it.
  setFont(SkinPointFont(kSkinSansFamily, 80));
  // The standard controls on the page (fields, progress bar) highlight in the skin's accent.
  QPalette colours = palette();
  colours.setColor(QPalette::Highlight, SkinAccentColor());
  colours.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(colours);
  // The page draws the focus mark of some controls itself (see paintEvent).
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    connect(app, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
      if ((from && from->window() == this) || (to && to->window() == this)) update();
    });
  }
}

CWizardDlg::~CWizardDlg() = default;

PageOutcome CWizardDlg::OutcomeOf(int result) {
  switch (result) {
    case static_cast<int>(PageOutcome::Ok):
      return PageOutcome::Ok;
    case static_cast<int>(PageOutcome::Back):
      return PageOutcome::Back;
    case static_cast<int>(PageOutcome::Next):
      return PageOutcome::Next;
    default:
      return PageOutcome::Close;
  }
}

PageOutcome CWizardDlg::DoModal() {
  CreateWindowShape();
  CreateFrameButtons();
  OnInitDialog();
  FocusFirstTabStop();
  const int result = exec();
  g_lastPageRect = geometry();
  g_lastPage = this;
  OnDestroy();
  delete m_meters;
  m_dragging = false;
  return OutcomeOf(result);
}

void CWizardDlg::CreateWindowShape() {
  m_scaleX = SkinScale(width(), kDesignWidth);
  m_scaleY = SkinScale(height(), kDesignHeight);
  setMask(PageRegion(size()));
  if (m_backgroundId != 0 && !m_backgroundTried) {
    m_backgroundTried = true;  // a missing image is not looked for again
    m_background.Load(m_backgroundId);
  }
}

double CWizardDlg::SkinScale(int actual, int design) {
  return std::abs(actual - design) > 5 ? static_cast<double>(actual) / design : 1.0;
}

QRegion CWizardDlg::PageRegion(QSize size) {
  const int w = size.width() - 1;  // last column and row
  const int h = size.height() - 1;
  const auto box = [](int x1, int y1, int x2, int y2) {
    return QRect(QPoint(x1, y1), QPoint(x2, y2)).normalized();
  };
  QRegion region(box(kCornerInset, 0, w - kCornerInset, h));
  region += box(0, kCornerInset, w, h - kCornerInset);
  region += QRegion(box(-1, -1, kCornerBox, kCornerBox), QRegion::Ellipse);
  region += QRegion(box(w + 1, -1, w - kCornerBox, kCornerBox), QRegion::Ellipse);
  region += QRegion(box(-1, h + 1, kCornerBox, h - kCornerBox), QRegion::Ellipse);
  region += QRegion(box(w - kCornerBox, h - kCornerBox, w + 1, h + 1), QRegion::Ellipse);
  return region;
}

int CWizardDlg::ScaleX(int v) const { return Scaled(v, m_scaleX); }
int CWizardDlg::ScaleY(int v) const { return Scaled(v, m_scaleY); }

bool CWizardDlg::IsDragPoint(QPoint) const { return true; }

void CWizardDlg::OnInitDialog() {
  UpdateData(false);
  setWindowIcon(m_icon);
  setWindowTitle(LoadString(StringId::kProductName));
  if (!g_lastPageRect.isEmpty()) setGeometry(g_lastPageRect);
  m_closeButton->LoadBitmaps(ImageId::kClose, ImageId::kClosePressed);
  const struct {
    CQvButton* button;
    int normal;
    int pressed;
    QColor color;
  } arrows[] = {{m_nextButton, ImageId::kNext, ImageId::kNextPressed, kNextTextColor},
                {m_backButton, ImageId::kBack, ImageId::kBackPressed, kBackTextColor}};
  for (const auto& arrow : arrows) {
    if (!arrow.button) continue;
    arrow.button->UseBoldFont();
    arrow.button->LoadImages(arrow.normal, arrow.pressed);
    arrow.button->SetTextRect(kArrowButtonTextRect);
    arrow.button->SetTextColor(arrow.color);
  }
}

void CWizardDlg::DoDataExchange(bool) {}

void CWizardDlg::OnCancel() {
  if (MayLeave(PageOutcome::Close)) EndDialog(PageOutcome::Close);
}

bool CWizardDlg::MayLeave(PageOutcome) { return true; }

bool CWizardDlg::AskDiscard(const QString& text) {
  MessageBoxRequest request{LoadString(StringId::kMessageCaption), text, MessageIcon::Question,
                            MessageButtons::YesNo};
  request.yesDiscards = true;
  return CMessageBoxes(this).Show(request) == MessageAnswer::Yes;
}

void CWizardDlg::OnDestroy() {}

void CWizardDlg::OnOk() {
  UpdateData(true);
  EndDialog(PageOutcome::Ok);
}

void CWizardDlg::OnNext() {
  UpdateData(true);
  EndDialog(PageOutcome::Next);
}

void CWizardDlg::OnBack() {
  if (!MayLeave(PageOutcome::Back)) return;
  UpdateData(true);
  EndDialog(PageOutcome::Back);
}

void CWizardDlg::reject() { OnCancel(); }

void CWizardDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    OnOk();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: reject, which is OnCancel
}

bool CWizardDlg::LoadText(int controlId, int textId) {
  auto* text = Control<CQvRichText>(controlId);
  return text && LoadHtmlResource(text, textId);
}

QString CWizardDlg::DialogText(int controlId) const {
  return LoadDialogText(m_templateId, controlId);
}

QString CWizardDlg::PlainText(int controlId) const {
  const auto* text = Control<CQvRichText>(controlId);
  return text ? text->toPlainText().trimmed() : QString();
}

CVuMeters* CWizardDlg::CreateLevelMeters() {
  delete m_meters;
  auto* meters = new CVuMeters(this);
  meters->setObjectName(QString::number(kMeterWindowId));
  meters->setAccessibleName(LoadString(StringId::kLevelMetersName));
  const QPoint topLeft(Scaled(kMeterTopLeft.x(), m_scaleX), Scaled(kMeterTopLeft.y(), m_scaleY));
  const QPoint bottomRight(Scaled(kMeterBottomRight.x(), m_scaleX),
                           Scaled(kMeterBottomRight.y(), m_scaleY));
  meters->setGeometry(QRect(topLeft, bottomRight - QPoint(1, 1)));
  meters->SetClipIndication(true);
  meters->SetScale(m_scaleX, m_scaleY);
  m_background.ForRatio(devicePixelRatioF());  // rendered once, shared with the meters
  meters->SetBackground(m_background, kMeterTopLeft);
  meters->show();
  m_meters = meters;
  return meters;
}

bool CWizardDlg::ShowRecorderLevels(IRecorder& recorder) {
  float leftPeak = 0, rightPeak = 0, leftHold = 0, rightHold = 0;
  if (Failed(recorder.GetLevels(&leftPeak, &rightPeak, &leftHold, &rightHold, 1))) return false;
  if (m_meters) m_meters->SetLevels(leftPeak, rightPeak, leftHold, rightHold);
  return true;
}

// Made after the page's own controls, so that they come last in the tab order.
void CWizardDlg::CreateFrameButtons() {
  if (m_closeButton) return;
  if (m_buttons.next) {
    m_nextButton = AddControl<CQvButton>(kNextButtonId, 426, 248, 86, 42);
    connect(m_nextButton, &QAbstractButton::clicked, this, &CWizardDlg::OnNext);
  }
  if (m_buttons.back) {
    m_backButton = AddControl<CQvButton>(kBackButtonId, 334, 248, 86, 42);
    connect(m_backButton, &QAbstractButton::clicked, this, &CWizardDlg::OnBack);
  }
  m_closeButton = AddControl<CQvBitmapButton>(kCloseButtonId, 479, 23, 26, 24);
  m_closeButton->setText(DialogText(kCloseButtonId));
  connect(m_closeButton, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

void CWizardDlg::FocusFirstTabStop() {
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden() &&
        w->window() == this) {
      CheckedButtonOfGroup(w)->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void CWizardDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRegion(PageRegion(size()));
  PaintBackground(painter);
  // Standard controls that show no focus of their own on the skin (scroll bars, radio buttons
  // and check boxes whose caption is a text beside them) get the skin's mark around them.
  QWidget* focused = focusWidget();
  if (focused && focused != this && focused->isVisible() && DrawsNoFocusMark(focused)) {
    QPainterPath ring;
    ring.addRoundedRect(QRectF(focused->geometry()).adjusted(-3.5, -3.5, 3.5, 3.5), 4, 4);
    DrawFocusMark(painter, ring);
  }
}

bool CWizardDlg::DrawsNoFocusMark(const QWidget* control) {
  if (qobject_cast<const QScrollBar*>(control)) return true;
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  return button && button->text().isEmpty() &&
         (qobject_cast<const QRadioButton*>(control) || qobject_cast<const QCheckBox*>(control));
}

void CWizardDlg::PaintBackground(QPainter& painter) {
  if (m_backgroundId == 0 || m_background.IsNull()) return;
  const QImage& design = m_background.Design();
  // The skin's outermost pixels blend its rounded edge into the window shape's edge: lay the
  // skin over its own edge colour rather than the window colour.
  painter.fillRect(rect(), design.pixelColor(0, design.height() / 2));
  // Rendered for the screen's pixel ratio, it paints at its design size.
  const QImage& skin = m_background.ForRatio(devicePixelRatioF());
  if (m_scaleX == 1.0 && m_scaleY == 1.0) {
    painter.drawImage(QPoint(0, 0), skin);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, ScaleX(design.width()), ScaleY(design.height())), skin);
  }
}

void CWizardDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  setMask(PageRegion(size()));
}

void CWizardDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      IsDragPoint(global)) {
    // The window system moves the window where it can (X11 and Wayland); elsewhere the page
    // follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    m_dragging = true;
    m_dragOffset = global - pos();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CWizardDlg::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - m_dragOffset);
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CWizardDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (m_dragging && event->button() == Qt::LeftButton) {
    m_dragging = false;
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

}  // namespace orlaquin
