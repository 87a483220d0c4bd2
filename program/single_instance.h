// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

#include "platform/file.h"

namespace orlaquin {

// One running wizard per user. The first program to start holds a lock file and listens on a
// local socket, both in a folder of the user's runtime folder that only the user can enter
// ("$XDG_RUNTIME_DIR/orlaquin", mode 0700), so no other user can reach or block it. A later
// start connects, asks the running one to bring its window to the front, and exits. The lock is
// an flock() on the lock file, which only a running program holds: a lock file that no running
// program holds, whatever is left there (a crashed program's file, an empty or damaged one, a
// link, a FIFO, an empty folder), is taken over, and the socket is then replaced. UI thread only.
class CSingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    First,           // this program runs the wizard; RaiseRequested comes when another starts
    AlreadyRunning,  // another program runs it and was asked to come to the front
    Unguarded,       // the runtime folder cannot be had; the program runs without the rule
  };

  // `folder`: the private folder for the lock and the socket; empty means the user's own
  // (QStandardPaths' runtime location + "/orlaquin").
  explicit CSingleInstance(QString folder = {});
  ~CSingleInstance() override;

  // Takes the first place or asks the holder of it to raise its window. Waits at most a few
  // seconds for a holder that is still starting up. `error` tells why when not First.
  Claim ClaimInstance(QString* error = nullptr);
  // What the user is to be told of the claim, empty for nothing: the lock that could not be
  // taken over (the program runs without the rule), or a holder that does not answer (this
  // start ends). In the words of the string table, with the cause the system gave.
  const QString& Notice() const { return m_notice; }

  QString SocketPath() const;
  static QString DefaultFolder();

 signals:
  // Another start asked for the window to come to the front.
  void RaiseRequested();

 private:
  bool Listen(QString* error);
  bool AskToRaise();

  QString m_folder;
  std::unique_ptr<CFile> m_lock;
  QString m_notice;
  QLocalServer m_server;
};

}  // namespace orlaquin
