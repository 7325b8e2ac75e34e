/*
 * Gives the calling thread's current errno as the field width.
 */
#include "field_editor/field_request.h"

#include <cerrno>

int FieldWidth() {
  return errno;
}
