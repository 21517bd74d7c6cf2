// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_skins.h"

namespace tavik {

SkinHandle g_mainSkin;
SkinHandle g_listSkin;
SkinHandle g_guideSkin;
SkinHandle g_commonSkin;

}  // namespace tavik
