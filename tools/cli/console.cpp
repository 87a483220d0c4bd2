// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/console.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdio>

#include "platform/process.h"

namespace orlaquin::cli {
namespace {

// The number of characters between the brackets of the bar.
constexpr int kBarWidth = 30;

}  // namespace

QString OneLine(const QString& text) {
  // Eats the whitespace around each run of CR and LF. Example: "a \r\n\n b" becomes "a b", and
  // trimmed then drops any leading or trailing space.
  static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
  QString line = text;
  line.replace(lineBreaks, QStringLiteral(" "));
  return line.trimmed();
}

void Message(const QString& text) {
  // Built as one buffer and written with a single fwrite, then flushed at once.
  const QByteArray line = "orlaquin-cli: " + text.toLocal8Bit() + "\n";
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

void PrintJson(const QJsonObject& document) {
  const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
  std::fflush(stdout);
}

void InstallInterruptHandlers() {
  CatchStopSignals();
  IgnoreFileSizeSignal();
}

bool Interrupted() { return StopRequested(); }

void ClearInterrupted() { ClearStopRequest(); }

ProgressBar::ProgressBar(QString label)
    : m_label(std::move(label)), m_enabled(StandardErrorIsTerminal()) {}

ProgressBar::~ProgressBar() {
  // A line end is written only when something was drawn, so a bar that stayed hidden adds no empty
  // line.
  if (m_drawn) std::fputs("\n", stderr);
}

void ProgressBar::Update(double fraction, const QString& detail) {
  if (!m_enabled) return;
  // Clamped to 0..1; the percent is truncated. Example: 0.999 shows 99.
  fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
  const int percent = static_cast<int>(fraction * 100);
  // Example: 0.5 fills 15 of the 30 places.
  const int filled = static_cast<int>(fraction * kBarWidth);
  const QString line = QStringLiteral("%1 [%2%3] %4%")
                           .arg(m_label, QString(filled, u'#'), QString(kBarWidth - filled, u' '))
                           .arg(percent, 3) +
                       (detail.isEmpty() ? QString() : QStringLiteral(" ") + detail);
  // Skips the redraw when neither the percent nor the text changed.
  if (percent == m_lastPercent && line == m_lastLine) return;
  m_lastPercent = percent;
  Draw(line);
}

void ProgressBar::Show(const QString& detail) {
  if (!m_enabled) return;
  Draw(m_label + QStringLiteral(" ") + detail);
}

void ProgressBar::Draw(const QString& line) {
  if (line == m_lastLine) return;
  m_lastLine = line;
  // Clear to the end of the line: the new text may be shorter than the old.
  const QByteArray text = "\r" + line.toLocal8Bit() + "\x1b[K";
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace orlaquin::cli
