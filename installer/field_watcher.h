#pragma once

#include "field_editor/field_request.h"

// The form's four questions, in the order it asks them.
enum class FormField { kDirectory, kResolution, kPrinter, kConfirmation };

// Told by the form which field it is about to edit, with the request that
// says where the field stands: what asks the same questions another way
// follows the form without knowing its layout.
class FieldWatcher {
 public:
  virtual ~FieldWatcher() = default;
  virtual void Editing(FormField field, const FieldRequest& request) = 0;
};
