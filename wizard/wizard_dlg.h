// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The page base of the wizard: a frameless 800 x 500 window with rounded corners, the page's
// skin image as background, the close button, and the next and back buttons where the page has
// them. DoModal shows the page once and gives its PageOutcome.
//
// How to build a page
// -------------------
//   class CWizConnectDlg final : public CWizardDlg, public IConnectPage {
//    public:
//     explicit CWizConnectDlg(QWidget* parent = nullptr)
//         : CWizardDlg(kTemplateId, PageButtons{.next = true}, parent) {
//       m_backgroundId = ImageId::kPanel;  // res/resource_ids.h
//       AddControl<CQvRichText>(kHeading, 32, 24, 400, 20);  // id, x, y, width, height
//       AddControl<CQvRichText>(kIntro, 32, 60, 400, 60);
//     }
//     PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
//
//    protected:
//     void OnInitDialog() override {
//       CWizardDlg::OnInitDialog();  // first: values into controls, title, icon, place, buttons
//       LoadText(kIntro, RichTextId::kConnectIntro);
//       LoadText(kHeading, RichTextId::kStepConnect);
//     }
//   };
//
// - Every control id has a name, once, among the page class's constants (kTemplateId = 130,
//   kHeading = 1049, ...); the frame's own ids are the base's (kNextButtonId, ...). Images and
//   rich texts are named in res/resource_ids.h.
// - Make every control once, in the constructor, with AddControl<T>(id, x, y, w, h) in dialog
//   units (1.5 px across, 1.625 px down; 533 x 308 units are the page). Each keeps its id as
//   its object name: Control<T>(id) finds it, and so do tests. A control with a caption or an
//   initial text gets it from res/strings/dialogs.json under the page's layout number.
// - Each DoModal is one display: DoDataExchange(false), the rest of OnInitDialog, the modal
//   loop, then OnDestroy. The page object and its members live for the whole run, so values
//   survive from one display to the next.
// - DoDataExchange(save): false writes the members into the controls, true reads the controls
//   back. Next, back and the Enter key read back before ending the page; close never does.
// - Next ends with PageOutcome::Next, back with Back, Enter with Ok. The close button, Escape and
//   the window's own close (Alt+F4) call OnCancel, which ends with Close in the base.
//   EndDialog(outcome) ends the display from a handler or a timer.
// - A page that holds something not yet saved overrides MayLeave(outcome) to ask before back or
//   close throws it away (AskDiscard: a question whose default answer is No); on No the page
//   stays exactly as it was.
// - Start timers in OnInitDialog and stop them in OnDestroy. CreateLevelMeters() (in
//   OnInitDialog) places the meter window 1017 on the skin's meter bay for this display.
// - Texts: LoadText(controlId, textId) fills a CQvRichText; images: SkinImage and the
//   buttons' LoadImages (ui/). The frame's buttons (m_nextButton, m_backButton, m_closeButton)
//   are made at the first display, after the page's controls; restyle them in OnInitDialog,
//   after the base's.
// - A press on the page background, or on anything that does not take the mouse (the texts,
//   CQvStatic), drags the window. The next page opens where this one was closed.

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <type_traits>

#include "app/pages.h"
#include "ui/dialog_units.h"
#include "ui/qv_bitmap_button.h"
#include "ui/qv_button.h"
#include "ui/qv_rich_text.h"
#include "ui/vu_meters.h"

namespace orlaquin {

// The screen rectangle of the page window that closed last; empty until the first one closes.
// Every page opens there. UI thread only.
extern QRect g_lastPageRect;
class CWizardDlg;
// The page whose display ended last, while it lives: the page that asked, for the message
// boxes that follow from how it ended. UI thread only.
extern QPointer<CWizardDlg> g_lastPage;

struct PageButtons {
  bool next = false;
  bool back = false;
};

class CWizardDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDesignWidth = 800;
  static constexpr int kDesignHeight = 500;
  static constexpr int kCloseButtonId = 2;
  static constexpr int kBackButtonId = 1000;
  static constexpr int kNextButtonId = 1001;
  static constexpr int kMeterWindowId = 1017;

  // `templateId` names the page's layout (its captions in res/strings/dialogs.json).
  CWizardDlg(int templateId, PageButtons buttons, QWidget* parent = nullptr);
  ~CWizardDlg() override;

  // Shows the page modally, once, and returns how it ended.
  PageOutcome DoModal();
  // What a result of the modal loop means: 1, 2, 1000 and 1001 as such; anything else (a loop
  // ended without the page ending it) counts as close, never as next.
  static PageOutcome OutcomeOf(int result);

  // Whether a press at `globalPos` on the page's background starts dragging the window.
  virtual bool IsDragPoint(QPoint globalPos) const;

  // Skin coordinates (800 x 500 design pixels) to window pixels: unchanged at the design size,
  // else scaled and rounded.
  int ScaleX(int v) const;
  int ScaleY(int v) const;
  double SkinScaleX() const { return m_scaleX; }
  double SkinScaleY() const { return m_scaleY; }
  int TemplateId() const { return m_templateId; }

  // The window shape for a window of `size`: the rectangle with each corner rounded on a circle
  // of 87 pixels diameter (not scaled with the window).
  static QRegion PageRegion(QSize size);
  // The skin scale factor of one direction: 1.0 within 5 pixels of the design size.
  static double SkinScale(int actual, int design);

  template <class T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }

 protected:
  // Called at every display, before the page shows. Overrides call the base first.
  virtual void OnInitDialog();
  // save = false: members into controls; true: controls back into members.
  virtual void DoDataExchange(bool save);
  // The close button, Escape and the window's close. The base ends the page with Close when
  // MayLeave allows it.
  virtual void OnCancel();
  // Whether the page may end with Back or Close now. The base allows it; a page that would
  // throw away what the user has not saved asks first.
  virtual bool MayLeave(PageOutcome outcome);
  // Asks `text` in a question box owned by this page, captioned with the product name, with
  // Yes and No and No as the default answer. True when the user answered Yes.
  bool AskDiscard(const QString& text);
  // Called when a display has ended, after g_lastPageRect has been stored.
  virtual void OnDestroy();

  void UpdateData(bool save) { DoDataExchange(save); }
  void EndDialog(PageOutcome outcome) { done(static_cast<int>(outcome)); }

  // Creates control `id` at (x, y), w x h dialog units, with its caption from the layout texts.
  template <class T>
  T* AddControl(int id, int x, int y, int w, int h) {
    auto* control = new T(this);
    control->setObjectName(QString::number(id));
    control->setGeometry(DialogRect(x, y, w, h));
    if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLabel, T>) {
      const QString caption = DialogText(id);
      if (!caption.isEmpty()) control->setText(caption);
    }
    return control;
  }
  // Fills the CQvRichText `controlId` with rich text `textId`; false when either is missing.
  bool LoadText(int controlId, int textId);
  // The caption or initial text of control `controlId` in this page's layout.
  QString DialogText(int controlId) const;
  // The text of rich text `controlId` without its formatting, trimmed: the accessible name of
  // the control it labels.
  QString PlainText(int controlId) const;
  // The level meters for this display: child 1017 on the skin's meter bay (703,112)-(757,372),
  // scaled with the page, peaks at 0 dB marked, the page skin beneath. Removed when the
  // display ends.
  CVuMeters* CreateLevelMeters();
  // One reading of the recorder's levels (peak and hold of both channels) onto this display's
  // meters. False, and the meters left as they were, when the recorder could not give them.
  bool ShowRecorderLevels(IRecorder& recorder);

  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  int m_backgroundId = 0;  // skin image of the page (ImageId); 0 = none. Set by the page.
  SkinImage m_background;  // loaded at the first display
  double m_scaleX = 1.0;
  double m_scaleY = 1.0;
  QIcon m_icon;
  // The frame's buttons, made at the first display (after the page's own controls, so that
  // they come last in the tab order). Next and back stay null on a page without them.
  CQvBitmapButton* m_closeButton = nullptr;
  CQvButton* m_nextButton = nullptr;
  CQvButton* m_backButton = nullptr;

 private:
  void CreateWindowShape();
  void PaintBackground(QPainter& painter);
  static bool DrawsNoFocusMark(const QWidget* control);
  void CreateFrameButtons();
  void FocusFirstTabStop();
  void OnOk();
  void OnNext();
  void OnBack();

  const int m_templateId;
  const PageButtons m_buttons;
  bool m_backgroundTried = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
  QPointer<CVuMeters> m_meters;
};

}  // namespace orlaquin
