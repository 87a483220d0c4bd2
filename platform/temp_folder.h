// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace orlaquin {

// The user's private folder for temporary recordings, inside the system temporary folder
// ($TMPDIR, else /tmp): "orlaquin-<uid>", created with mode 0700. An existing entry of that name
// is used only when it is a real directory (not a symbolic link) owned by this user; its group
// and other permission bits are then cleared. When the name is held by anything else, a fresh
// private folder with a random suffix is made for this process instead, so another local user
// can neither read the recordings nor redirect them. Returns an empty string when no private
// folder can be had. Not thread-safe on first call; the result is cached.
std::string PrivateTempFolder();

// The same check and creation for a given parent folder; for tests and for the cached default.
std::string MakePrivateTempFolder(const std::string& parent, const std::string& name);

// The user's folder for recordings in progress, on persistent storage, so that a crash or a
// power cut leaves what was recorded to recover: "$XDG_STATE_HOME/orlaquin/recordings" (an unset
// or relative XDG_STATE_HOME means "~/.local/state"), created with mode 0700 and checked as
// PrivateTempFolder checks its folder. Falls back to PrivateTempFolder() when it cannot be had;
// empty when neither can. Not thread-safe on first call; the result is cached.
std::string RecordingsFolder();

// "<stateHome>/orlaquin/recordings", made and checked as above; empty when it cannot be had.
std::string MakeRecordingsFolder(const std::string& stateHome);

// Makes `path` (its parent must exist) a folder only this user can enter: created with mode
// 0700 when missing; an existing one is taken only when it is a real directory (not a symbolic
// link) owned by this user, and its group and other permission bits are then cleared. False when
// the name is held by anything else or cannot be made; nothing is then changed.
bool MakeOwnPrivateFolder(const std::string& path);

// A new folder of its own for one recorder inside `parent`: "run-" and six random characters,
// mode 0700, created exclusively. Empty when it cannot be made.
std::string MakeRunFolder(const std::string& parent);

}  // namespace orlaquin
