#include "field_editor/field_request.h"

const FieldKind& KindEntry(const FieldKindTable& table, int kind) {
  static const FieldKind kEmpty;
  return kind >= 0 && kind < kFieldKindCount ? table[kind] : kEmpty;
}
