// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

class QWidget;

namespace orlaquin {

// The mono check of the start-record page: when the selected capture device is set to one
// channel, warns (string 155) in a box that only its Yes and No buttons answer, owned by
// `parent`, and offers the product's support page. True only when the user answered Yes. Never
// fails: a check that cannot be made counts as stereo. UI thread.
bool WarnIfCaptureIsMono(QWidget* parent);

// The support page the warning offers: the configured address (LoadSupportPage) when it is an
// http or https address, else the product's own.
QUrl SupportPageUrl();

}  // namespace orlaquin
