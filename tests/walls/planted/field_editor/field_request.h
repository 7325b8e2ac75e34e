/*
 * Declares the field width query and brings in protocol/key_decoder.h.
 */
#pragma once

#include "protocol/key_decoder.h"

int FieldWidth();
