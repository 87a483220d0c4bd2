// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qv_rich_text.h"

#include <QTextBlock>
#include <QTextCursor>

namespace orlaquin {

CQvRichText::CQvRichText(QWidget* parent) : QTextBrowser(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  // A link click then only emits anchorClicked; the browser does not navigate.
  setOpenLinks(false);
  setUndoRedoEnabled(false);
  // With no margin the text starts at the widget's edges, as the page layout places it.
  document()->setDocumentMargin(0);
  // Transparent, and the same text colour whether enabled or not: a disabled text must not
  // look greyed out.
  QPalette colours = palette();
  // All three groups get the same colours, so disabling the control does not grey its text or fill
  // its background.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setBrush(group, QPalette::Base, Qt::transparent);
    colours.setColor(group, QPalette::Text, Qt::black);
  }
  setPalette(colours);
  setAutoFillBackground(false);
  // The viewport paints its own background, so it must stop filling too for the page to show
  // through.
  viewport()->setAutoFillBackground(false);
  SetInteractive(false);
}

void CQvRichText::SetInteractive(bool interactive) {
  // A disabled widget receives no mouse events, so the press falls through to its parent; enabling
  // is what makes links clickable.
  setEnabled(interactive);
  setTextInteractionFlags(interactive ? Qt::LinksAccessibleByMouse : Qt::NoTextInteraction);
}

void CQvRichText::SetParagraphAlignment(Qt::Alignment alignment) {
  // Selects the whole document and merges only the alignment, so margins and other block formats
  // stay. It applies to the paragraphs present now, so it is called after the text is loaded.
  QTextCursor cursor(document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(alignment);
  cursor.mergeBlockFormat(format);
}

}  // namespace orlaquin
