// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/log_capture.h"

#include <QLoggingCategory>
#include <QString>
#include <atomic>

namespace orlaquin::testing {

namespace {
// The one live capture, read by Handler on whatever thread logs; atomic because it is read without
// the mutex.
std::atomic<LogCapture*> g_capture{nullptr};
}  // namespace

LogCapture::LogCapture(std::string category) : m_category(std::move(category)) {
  // Set before the handler goes in, so a message logged right away already finds this object.
  g_capture.store(this);
  m_previous = qInstallMessageHandler(&LogCapture::Handler);
  QLoggingCategory::setFilterRules(QString::fromStdString(m_category + ".debug=true"));
}

LogCapture::~LogCapture() {
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(m_previous);
  g_capture.store(nullptr);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

void LogCapture::Clear() {
  std::lock_guard lock(m_mutex);
  m_lines.clear();
}

void LogCapture::Handler(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  LogCapture* self = g_capture.load();
  // Only exact matches of the category name are kept; anything else falls through to the handler
  // that was there before.
  if (self && context.category && self->m_category == context.category) {
    std::lock_guard lock(self->m_mutex);
    self->m_lines.push_back(message.toStdString());
    return;
  }
  // With no capture set, the message is dropped.
  if (self && self->m_previous) self->m_previous(type, context, message);
}

}  // namespace orlaquin::testing
