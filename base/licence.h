// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace orlaquin {

// The one line both programs print under their version: the licence they are distributed under.
inline constexpr char kLicenceLine[] =
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>; "
    "there is NO WARRANTY, to the extent permitted by law.";

}  // namespace orlaquin
