/*
 * Declares the screen width query and brings in installer/record_rules.h.
 */
#pragma once

#include "installer/record_rules.h"

int ScreenWidth();
