#include "tools/cli/console.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>

namespace orlaquin::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

constexpr int kBarWidth = 30;

}  // namespace

QString OneLine(const QString& text) {
  static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
  QString line = text;
  line.replace(lineBreaks, QStringLiteral(" "));
  return line.trimmed();
}

void Message(const QString& text) {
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
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Past a file-size limit a write then fails with EFBIG and is reported like a full disk,
  // instead of the signal killing the tool with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return g_interrupted != 0; }

ProgressBar::ProgressBar(QString label)
    : m_label(std::move(label)), m_enabled(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (m_drawn) std::fputs("\n", stderr);
}

void ProgressBar::Update(double fraction, const QString& detail) {
  if (!m_enabled) return;
  fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
  const int percent = static_cast<int>(fraction * 100);
  const int filled = static_cast<int>(fraction * kBarWidth);
  const QString line = QStringLiteral("%1 [%2%3] %4%")
                           .arg(m_label, QString(filled, u'#'), QString(kBarWidth - filled, u' '))
                           .arg(percent, 3) +
                       (detail.isEmpty() ? QString() : QStringLiteral(" ") + detail);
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
