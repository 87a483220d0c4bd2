// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the texts of a window fit their controls, in whatever language is loaded: the GUI tests
// and the screenshots check every page with it. Header-only: it needs QtWidgets, which the test
// support library does not link.

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "ui/qv_button.h"
#include "ui/qv_rich_text.h"

namespace orlaquin::test {

// The ink of a rich text: the rectangle its glyphs cover, in the coordinates of its viewport as
// it is scrolled. Measured on the glyphs rather than on the line boxes, because the line box of
// a CJK face holds a deep descent that no Japanese glyph reaches. (A text taller than its
// control scrolls to its cursor: a single line then sits with its box's bottom on the control's.)
inline QRectF InkOf(const CQvRichText& text) {
  QTextDocument* document = text.document();
  document->size();  // lays the document out at the control's width
  const QPointF scrolled(text.horizontalScrollBar()->value(), text.verticalScrollBar()->value());
  QRectF ink;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      for (const QGlyphRun& run : layout->lineAt(i).glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
          ink |=
              run.rawFont().boundingRect(glyphs[g]).translated(positions[g] + layout->position());
        }
      }
    }
  }
  return ink.translated(-scrolled);
}

// One line for each visible text of `window` that does not fit its control: a rich text whose
// glyphs reach outside the control, a button caption wider than its caption rectangle, a label
// on one line wider than itself. Empty when every text fits.
inline QStringList TextsThatDoNotFit(const QWidget& window) {
  QStringList problems;
  const auto name = [](const QWidget& control, const QString& text) {
    return QStringLiteral("control %1 \"%2\"").arg(control.objectName(), text.simplified());
  };
  for (const CQvRichText* text : window.findChildren<CQvRichText*>()) {
    if (!text->isVisibleTo(&window) || text->toPlainText().trimmed().isEmpty()) continue;
    const QRectF ink = InkOf(*text);
    // Antialiasing may touch the pixel beside a glyph's box.
    const QRectF room = QRectF(text->viewport()->rect()).adjusted(-1, -1, 1, 1);
    if (!room.contains(ink)) {
      problems << QStringLiteral("%1: its glyphs cover x %2..%3, y %4..%5 of a %6 x %7 control")
                      .arg(name(*text, text->toPlainText()))
                      .arg(qFloor(ink.left()))
                      .arg(qCeil(ink.right()))
                      .arg(qFloor(ink.top()))
                      .arg(qCeil(ink.bottom()))
                      .arg(text->viewport()->width())
                      .arg(text->viewport()->height());
    }
  }
  const auto tooWide = [&](const QWidget& control, const QString& text, int room) {
    const int width = control.fontMetrics().horizontalAdvance(text);
    if (width > room) {
      problems << QStringLiteral("%1: %2 px wide in %3 px")
                      .arg(name(control, text))
                      .arg(width)
                      .arg(room);
    }
  };
  for (const CQvButton* button : window.findChildren<CQvButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    tooWide(*button, button->text(),
            (button->TextRect().isEmpty() ? button->rect() : button->TextRect()).width());
  }
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || label->wordWrap()) continue;
    tooWide(*label, label->text(), label->contentsRect().width());
  }
  return problems;
}

}  // namespace orlaquin::test
