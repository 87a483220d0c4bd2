// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/please_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "res/string_table.h"
#include "ui/dialog_units.h"
#include "ui/draw_util.h"
#include "ui/qv_static.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {
namespace {

// How long CreateAndShow waits at most for the window system to map the window before it
// paints; on a slow X server the notice may then appear only when the work is done.
constexpr int kMapWaitMs = 500;

// A small panel in the skin's colours: light face, dark outline, copper rule at the top.
class PleaseWaitPanel final : public QWidget {
 public:
  PleaseWaitPanel() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QString::number(CPleaseWait::kTemplateId));
    setWindowTitle(LoadString(StringId::kProductName));
    setFixedSize(DialogRect(0, 0, 164, 32).size());
    auto* text = new CQvStatic(LoadDialogText(CPleaseWait::kTemplateId, kStaticControlId), this);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(SkinPointFont(kSkinSansFamily, 110, QFont::Bold));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 7);
    layout->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xef, 0xed, 0xe9));
    painter.fillRect(QRect(0, 0, width(), 3), SkinAccentColor());
    painter.setPen(QColor(0x1a, 0x1b, 0x1e));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace

CPleaseWait::~CPleaseWait() { Destroy(); }

void CPleaseWait::CreateAndShow() {
  Destroy();
  auto* window = new PleaseWaitPanel;
  m_window = window;
  QRect area = g_lastPageRect;
  if (area.isEmpty()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  }
  if (!area.isEmpty()) window->move(area.center() - window->rect().center());
  window->show();
  // Painting needs a mapped window; wait for the window system to map it (it answers at once
  // on a local display), then paint and flush before the caller blocks the thread.
  const QDeadlineTimer deadline(kMapWaitMs);
  QTimer wake;  // ends each wait for events within 10 ms, so the deadline is kept
  wake.start(10);
  while (window->windowHandle() && !window->windowHandle()->isExposed() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  }
  window->repaint();
}

void CPleaseWait::Destroy() { delete m_window; }

}  // namespace orlaquin
