/*
 * Keeps the throw out of line for the inline checked operations.
 */
#include "checked.h"

#include "errors.h"

namespace skitterun {

void RaiseOverflow() {
  throw TOverflowError("Integer overflow");
}

}  // namespace skitterun
