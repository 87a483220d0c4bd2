// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTextBrowser>

namespace orlaquin {

// The control that shows a page's rich texts (fill it with LoadHtmlResource): read-only, no
// frame, no scroll bars, transparent over the page background, never focused. By default it is
// disabled, so it does not react to the mouse either and a press on it reaches the page (which
// drags the window); its text keeps its own colours. SetInteractive(true) enables it for a text
// with links (anchorClicked reports them; nothing is opened by the control itself).
class CQvRichText : public QTextBrowser {
  Q_OBJECT

 public:
  explicit CQvRichText(QWidget* parent = nullptr);

  void SetInteractive(bool interactive);
  // Aligns every paragraph (the pages right-align their field captions).
  void SetParagraphAlignment(Qt::Alignment alignment);
};

}  // namespace orlaquin
