/*
 * Looks up a field kind, bounds-checked.
 */
#include "field_editor/field_request.h"

const FieldKind& KindEntry(const FieldKindTable& table, int kind) {
  // Static because the caller receives a reference.
  static const FieldKind kEmpty;
  if (kind < 0 || kind >= kFieldKindCount) return kEmpty;
  return table[kind];
}
