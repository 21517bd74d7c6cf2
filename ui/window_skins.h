// SPDX-License-Identifier: GPL-3.0-or-later
// The skins of the program's windows; each window keeps its own here, the
// plain dialogs share g_commonSkin. The program releases them at its end.
#pragma once

#include "ui/skin/skin.h"

namespace tavik {

extern SkinHandle g_mainSkin;
extern SkinHandle g_listSkin;
extern SkinHandle g_guideSkin;
extern SkinHandle g_commonSkin;

}  // namespace tavik
