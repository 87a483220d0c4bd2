// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <cerrno>

#include "platform/file.h"
#include "platform/temp_folder.h"
#include "program/program_log.h"
#include "res/string_table.h"

namespace orlaquin {

namespace {

constexpr char kSocketName[] = "wizard";
constexpr char kLockName[] = "wizard.lock";
constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";
// How long a later start waits for the holder of the lock to answer: it may be starting up.
constexpr int kClaimMs = 10000;
constexpr int kTalkMs = 2000;

}  // namespace

CSingleInstance::CSingleInstance(QString folder) : m_folder(std::move(folder)) {
  if (m_folder.isEmpty()) m_folder = DefaultFolder();
  // The socket is reached through the private folder only; no other user can enter it.
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = m_server.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) return;
        const QByteArray request = peer->readLine(64);
        if (request == kRaise) {
          qCDebug(lcProgram, "another start asked to raise the window");
          emit RaiseRequested();
          peer->write(kRaised);
          peer->flush();
        }
        peer->disconnectFromServer();
      });
    }
  });
}

CSingleInstance::~CSingleInstance() {
  m_server.close();
  // The file stays: closing it releases the lock, and the next start takes it over. Deleting it
  // here could let a start that opened it meanwhile lock a file nobody else sees.
  m_lock.reset();
}

QString CSingleInstance::DefaultFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/orlaquin");
}

QString CSingleInstance::SocketPath() const { return m_folder + '/' + kSocketName; }

CSingleInstance::Claim CSingleInstance::ClaimInstance(QString* error) {
  QString why;
  if (m_folder.isEmpty()) {
    why = QStringLiteral("the user's runtime folder is unknown");
  } else if (!MakeOwnPrivateFolder(QFile::encodeName(m_folder).toStdString())) {
    why = QStringLiteral("%1 is not a folder of this user's own").arg(m_folder);
  }
  if (!why.isEmpty()) {
    if (error) *error = why;
    qCWarning(lcProgram, "running without the single-instance check: %s", qPrintable(why));
    return Claim::Unguarded;
  }

  const QString lockPath = m_folder + '/' + kLockName;
  // As QLockFile writes its files (process, program, host): earlier versions took the lock so.
  const QByteArray contents = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                              QCoreApplication::applicationName().toUtf8() + '\n' +
                              QSysInfo::machineHostName().toUtf8() + '\n';
  const QDeadlineTimer deadline(kClaimMs);
  while (true) {
    try {
      m_lock = std::make_unique<CFile>(
          TakeLockFile(QFile::encodeName(lockPath).toStdString(), contents.toStdString()));
      if (!Listen(&why)) {
        if (error) *error = why;
        qCWarning(lcProgram, "running without the single-instance check: %s", qPrintable(why));
        return Claim::Unguarded;
      }
      qCDebug(lcProgram, "listening on %s", qPrintable(SocketPath()));
      return Claim::First;
    } catch (const CFileError& failure) {
      if (failure.ErrorNumber() != EWOULDBLOCK) {
        why = QStringLiteral("the lock file cannot be taken over: %1")
                  .arg(QString::fromLocal8Bit(failure.what()));
        m_notice = LoadString(StringId::kLockNotTakenOver).replace(QStringLiteral("%1"), why);
        break;
      }
    }
    // A running program holds the lock.
    if (AskToRaise()) {
      qCInfo(lcProgram, "Orlaquin is already running; asked it to come to the front");
      if (error) error->clear();
      return Claim::AlreadyRunning;
    }
    if (deadline.hasExpired()) {
      why =
          QStringLiteral("Orlaquin is already running but does not answer at %1").arg(SocketPath());
      if (error) *error = why;
      m_notice = LoadString(StringId::kAlreadyRunningNoAnswer).replace(QStringLiteral("%1"), why);
      qCWarning(lcProgram, "%s", qPrintable(why));
      return Claim::AlreadyRunning;
    }
    QThread::msleep(50);  // the holder is still starting up
  }
  if (error) *error = why;
  qCWarning(lcProgram, "running without the single-instance check: %s", qPrintable(why));
  return Claim::Unguarded;
}

bool CSingleInstance::Listen(QString* error) {
  // Whatever socket is left here belongs to a program that no longer holds the lock.
  QLocalServer::removeServer(SocketPath());
  if (m_server.listen(SocketPath())) return true;
  *error = QStringLiteral("cannot listen on %1: %2").arg(SocketPath(), m_server.errorString());
  return false;
}

bool CSingleInstance::AskToRaise() {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(kTalkMs)) return false;
  socket.write(kRaise);
  if (!socket.waitForBytesWritten(kTalkMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kTalkMs)) return false;
  }
  return socket.readLine(64) == kRaised;
}

}  // namespace orlaquin
