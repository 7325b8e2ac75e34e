/*
 * Holds the width constant and passes field_editor/field_request.h on to includers.
 */
#pragma once

#include "field_editor/field_request.h"

inline constexpr int kDataPathWidth = 30;
