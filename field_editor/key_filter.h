#pragma once

#include <optional>

#include "field_editor/field_request.h"

// Decides whether a field of the given kind takes the key (a character
// code, or an extended key's scan code). On acceptance it answers the
// character the field shows for it, a lower-case letter folded where the
// kind says; on refusal nothing, and the caller sounds the beep.
std::optional<char> FilterKey(const FieldKind& kind, int code, bool extended);
