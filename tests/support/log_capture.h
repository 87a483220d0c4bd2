// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Collects the messages of one Qt logging category, with its debug level switched on, for the
// life of the object. One at a time; the messages may come from any thread.

#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

namespace orlaquin::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string category);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages so far, oldest first, as written (without the line end Qt adds).
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

  const std::string m_category;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  QtMessageHandler m_previous = nullptr;
};

}  // namespace orlaquin::testing
