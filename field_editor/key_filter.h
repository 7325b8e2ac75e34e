#pragma once

#include "field_editor/field_request.h"

// Decides whether a field of the given kind takes the key held in the
// request's KeyText, KeyCode and KeyExtended. On acceptance a lower-case
// letter may be folded in KeyText; on refusal nothing changes and the caller
// sounds the beep.
bool FilterKey(const FieldKind& kind, FieldRequest& key);
